// On Linux: the affinity mask, and the control group's CPU quota.
#include "system/available_cpus.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

namespace species_scores {

namespace {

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

} // namespace

int available_cpus()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    int cpus = ::sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : available_cpus_of_machine();
    try {
        const double quota = cpu_quota();
        if (quota > 0)
            cpus = std::min(cpus, static_cast<int>(std::ceil(quota)));
    } catch (const std::exception&) {
        // An unreadable quota is no quota.
    }
    return std::max(1, cpus);
}

} // namespace species_scores
