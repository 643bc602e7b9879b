// Which vector instructions the processor running the solver offers, read once: the kernels that
// use them are compiled for them alone and chosen at run time.
#pragma once

namespace talvorn::detail {

/// 256-bit vector registers.
inline bool have_avx() {
#if defined(__x86_64__)
  static const bool yes = __builtin_cpu_supports("avx");
  return yes;
#else
  return false;
#endif
}

/// 256-bit integer and floating-point vectors with fused multiply-add.
inline bool have_avx2_fma() {
#if defined(__x86_64__)
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
#else
  return false;
#endif
}

}  // namespace talvorn::detail
