// Typed regions of a raw work buffer. Key generation lends one byte buffer to
// the modulo-Q inversion and to the NTRU solver, and the solver lays out
// words, doubles, signed words and bytes over the same bytes as its phases
// go by. Each region is started as an array of its own type, so nothing is
// ever read through a type other than the one it was written as, and the
// compiler's type-based alias analysis holds everywhere.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>

namespace ostrel {

// count elements of T at byte offset off of raw, holding the bytes that are
// there now: values written as T earlier (through any region) read back
// unchanged. Whatever objects of other types occupied these bytes end here,
// and so do arrays that only partly overlap them: pointers from an earlier
// region that overlaps this one must not be used afterwards, take a fresh
// region instead. Debug builds check the bounds and the alignment.
template <class T>
std::span<T> typed_region(std::span<std::byte> raw, size_t off, size_t count) {
    static_assert(std::is_arithmetic_v<T>, "regions hold plain numbers");
    assert(reinterpret_cast<uintptr_t>(raw.data()) % alignof(T) == 0);
    assert(off % alignof(T) == 0);
    assert(off <= raw.size() && count <= (raw.size() - off) / sizeof(T));
    std::byte* p = raw.data() + off;
    // memmove implicitly creates the objects its destination needs and gives
    // them the bytes copied in, here the bytes already present; compilers
    // drop a move onto itself, so this costs nothing.
    std::memmove(p, p, count * sizeof(T));
    // The optimiser must not move an access of the old type past the change
    // of type, or one of the new type before it.
    __asm__ __volatile__("" : : "r"(p) : "memory");
    return {std::launder(reinterpret_cast<T*>(p)), count};
}

}  // namespace ostrel
