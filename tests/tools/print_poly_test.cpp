// The diagnostics' polynomial printer: eleven entries in %f form.
#include <gtest/gtest.h>

#include <string>

#include "tools/tools.h"

namespace {

using namespace ostrel;

// Fills a polynomial with i - 2.5 and compares the captured output whole, so the signs, the
// separators and the space before the newline are all pinned.
TEST(PrintPoly, FirstElevenEntries) {
    poly p{};
    for (size_t i = 0; i < N; i++) p[i] = static_cast<double>(i) - 2.5;
    testing::internal::CaptureStdout();
    print_poly(p);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "-2.500000, -1.500000, -0.500000, 0.500000, 1.500000, 2.500000, 3.500000, "
              "4.500000, 5.500000, 6.500000, 7.500000 \n");
}

}  // namespace
