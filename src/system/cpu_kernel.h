// Which build of the inner loops this process runs. A loop that gains
// from wider vectors is compiled twice, side by side: once for any
// processor of the target and once for x86-64 processors with AVX2. Both
// do the same double operations in the same order (AVX2 brings no fused
// multiply-add), so the choice never shows in a result; it is only speed.
#pragma once

// Marks a loop's AVX2 build. On other targets it marks nothing: the loop
// is compiled a second time as it is, and cpu_kernel() never picks it.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SPECIES_SCORES_AVX2 __attribute__((target("avx2")))
#else
#define SPECIES_SCORES_AVX2
#endif

namespace species_scores {

enum class CpuKernel {
    baseline, // any processor of the target
    avx2,     // x86-64 with AVX2, and an operating system that saves its registers
};

// The kernel of this process, decided at the first call from the processor
// and SPECIES_SCORES_CPU_KERNEL (baseline: the loops for any processor),
// then the same at every call, from any thread.
CpuKernel cpu_kernel();

// The kernel a setting of SPECIES_SCORES_CPU_KERNEL (null when unset)
// gives on a processor with or without AVX2: never one the processor lacks.
CpuKernel kernel_for(const char* setting, bool processor_has_avx2);

// Runs `kernel` from now on where the processor has it, the baseline
// otherwise, and returns the kernel then in effect: for tests that compare
// the kernels' bits. Not to be called while other threads compute.
CpuKernel use_cpu_kernel(CpuKernel kernel);

} // namespace species_scores
