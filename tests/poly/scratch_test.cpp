// Typed regions of a work buffer: a region holds the bytes already there
// (the solver keeps its words alive across regions of doubles placed next to
// them), and debug builds refuse a region outside the buffer or misaligned.
#include "poly/scratch.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace {

using namespace ostrel;

// 64 bytes, 8-byte aligned, like the solver's scratch.
struct buffer {
    alignas(8) std::array<std::byte, 64> raw{};
    std::span<std::byte> bytes() { return raw; }
};

// Words written through one region read back through later ones, of the
// same or another type, exactly as their bytes: the words next to a double
// region are kept, the words over the double hold its encoding, and a double
// region taken again over the same bytes still holds the double.
TEST(TypedRegion, KeepsTheBytesAlreadyThere) {
    buffer b;
    uint32_t* w = typed_region<uint32_t>(b.bytes(), 0, 16).data();
    for (uint32_t i = 0; i < 16; i++) w[i] = 0x9E3779B9u * (i + 1);

    const double x = -0x1.23456789abcdep-700;
    typed_region<double>(b.bytes(), 24, 1)[0] = x;
    std::array<uint32_t, 2> x_words;
    std::memcpy(x_words.data(), &x, sizeof x);

    w = typed_region<uint32_t>(b.bytes(), 0, 16).data();
    for (uint32_t i = 0; i < 16; i++) {
        if (i == 6 || i == 7) {
            EXPECT_EQ(w[i], x_words[i - 6]) << i;
        } else {
            EXPECT_EQ(w[i], 0x9E3779B9u * (i + 1)) << i;
        }
    }
    EXPECT_EQ(std::bit_cast<uint64_t>(typed_region<double>(b.bytes(), 24, 1)[0]),
              std::bit_cast<uint64_t>(x));
}

// Regions that fit exactly are handed out; one element too many, an offset
// past the end or an offset off the element alignment stops a debug build.
TEST(TypedRegion, DebugBuildsCheckBoundsAndAlignment) {
    buffer b;
    EXPECT_EQ(typed_region<double>(b.bytes(), 0, 8).size(), 8u);
    EXPECT_EQ(typed_region<uint32_t>(b.bytes(), 60, 1).size(), 1u);
    EXPECT_EQ(typed_region<int8_t>(b.bytes(), 64, 0).size(), 0u);
#ifdef NDEBUG
    GTEST_SKIP() << "bounds are checked in debug builds only";
#else
    using carve = void (*)(std::span<std::byte>);
    const std::pair<const char*, carve> bad[] = {
        {"one double too many",
         [](std::span<std::byte> r) { (void)typed_region<double>(r, 8, 8); }},
        {"one word too many",
         [](std::span<std::byte> r) { (void)typed_region<uint32_t>(r, 0, 17); }},
        {"offset past the end",
         [](std::span<std::byte> r) { (void)typed_region<int8_t>(r, 65, 0); }},
        {"double off 8 bytes", [](std::span<std::byte> r) { (void)typed_region<double>(r, 4, 1); }},
        {"odd offset for 16 bits",
         [](std::span<std::byte> r) { (void)typed_region<uint16_t>(r, 3, 1); }},
        {"misaligned buffer",
         [](std::span<std::byte> r) { (void)typed_region<double>(r.subspan(4), 0, 1); }},
    };
    for (const auto& [what, f] : bad) {
        EXPECT_DEATH(f(b.bytes()), "Assertion") << what;
    }
#endif
}

}  // namespace
