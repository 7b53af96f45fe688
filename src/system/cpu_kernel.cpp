#include "system/cpu_kernel.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace species_scores {

namespace {

// The processor's features as the compiler's run-time reads them: AVX2
// only where the operating system also saves the wide registers.
bool processor_has_avx2()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// What the processor and the environment decide, once for the process.
CpuKernel decided()
{
    static const CpuKernel kernel = kernel_for(std::getenv("SPECIES_SCORES_CPU_KERNEL"), processor_has_avx2());
    return kernel;
}

// A kernel a test asked for, or -1: read at every call, so atomic.
std::atomic<int> chosen_by_test{-1};

} // namespace

CpuKernel kernel_for(const char* setting, bool processor_has_avx2)
{
    if (setting != nullptr && std::strcmp(setting, "baseline") == 0)
        return CpuKernel::baseline;
    return processor_has_avx2 ? CpuKernel::avx2 : CpuKernel::baseline;
}

CpuKernel cpu_kernel()
{
    const int by_test = chosen_by_test.load(std::memory_order_relaxed);
    return by_test >= 0 ? static_cast<CpuKernel>(by_test) : decided();
}

CpuKernel use_cpu_kernel(CpuKernel kernel)
{
    const CpuKernel in_effect = kernel == CpuKernel::avx2 && !processor_has_avx2() ? CpuKernel::baseline : kernel;
    chosen_by_test.store(static_cast<int>(in_effect), std::memory_order_relaxed);
    return in_effect;
}

} // namespace species_scores
