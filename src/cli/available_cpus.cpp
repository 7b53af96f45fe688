#include "cli/available_cpus.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace species_scores {

namespace {

#if defined(__linux__)
// The quota of a control group, in CPUs: cgroup v2's cpu.max ("max" or
// "quota period"), else v1's cfs files; 0 when there is none.
double cpu_quota()
{
    std::ifstream v2("/sys/fs/cgroup/cpu.max");
    std::string quota;
    double period = 0;
    if (v2 >> quota >> period)
        return quota == "max" || period <= 0 ? 0.0 : std::stod(quota) / period;
    std::ifstream v1_quota("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    std::ifstream v1_period("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    double q = 0;
    if (v1_quota >> q && v1_period >> period && q > 0 && period > 0)
        return q / period;
    return 0.0;
}
#endif

} // namespace

int available_cpus()
{
    int cpus = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0)
        cpus = CPU_COUNT(&mask);
    try {
        const double quota = cpu_quota();
        if (quota > 0)
            cpus = std::min(cpus, static_cast<int>(std::ceil(quota)));
    } catch (const std::exception&) {
        // An unreadable quota is no quota.
    }
#endif
    return std::max(1, cpus);
}

} // namespace species_scores
