// Opens the AVX2 region of a per-ISA source file: every function defined
// from here to base/target_end.h is compiled for AVX2 (with BMI1, BMI2,
// LZCNT and POPCNT, never FMA). Include it after all other headers. The
// inline functions and templates of those headers keep the baseline target,
// so the copies of them this file emits are safe for any caller the linker
// gives them to, which a file-wide -mavx2 would not guarantee.
// No include guard: a file may open and close several regions.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx,avx2,bmi,bmi2,lzcnt,popcnt"))), \
                             apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx,avx2,bmi,bmi2,lzcnt,popcnt")
#endif
