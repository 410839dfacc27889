// Opens the AVX-512 region of a per-ISA source file (F, VL, BW and DQ on top
// of the AVX2 set; no FMA is generated: contraction is off everywhere and
// the FMA check covers these objects). As base/target_avx2_begin.h: include
// it after all other headers and close it with base/target_end.h.
#if defined(__clang__)
#pragma clang attribute push(                                                                     \
    __attribute__((target("avx,avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512vl,avx512bw,avx512dq"))), \
    apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx,avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512vl,avx512bw,avx512dq")
#endif
