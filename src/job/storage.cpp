/*
 * Gives a run its storage and the small decisions that go with size: how many threads a piece of
 * work deserves, whether there are enough sites, and how a lack of memory is worded.
 */
#include "job/storage.h"

#include <cstdlib>
#include <new>

namespace species_scores {

std::variant<std::unique_ptr<WorkStorage>, Problem> storage_for(std::int32_t n, std::int32_t p, std::int32_t m)
{
    const auto bytes = WorkStorage::bytes_for(n, p, m);
    try {
        // A size too large to count leaves bytes empty and skips the allocation; a failed
        // allocation falls through the empty handler. Both end at the one message below.
        if (bytes)
            return std::make_unique<WorkStorage>(n, p, m);
    } catch (const std::bad_alloc&) {
    }
    return run_failure({}, "not enough memory for " + std::to_string(n) + " sites, " + std::to_string(p) +
                               " species and " + std::to_string(m) + " fitted site score columns (" +
                               (bytes ? std::to_string(*bytes) : std::string("more than an address counts")) +
                               " bytes)");
}

int threads_for_work(double work, int threads)
{
    double bound = 1e7;
    if (const char* text = std::getenv("SPECIES_SCORES_SMALL_WORK")) {
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // The whole text must be a number of at least 0: "5e5" sets 500000, while "100k", an empty
        // text or "nan" keeps the default.
        if (end != text && *end == '\0' && value >= 0.0)
            bound = value;
    }
    return work < bound ? 1 : threads;
}

Problem out_of_memory(const std::string& what) { return run_failure({}, "not enough memory for " + what); }

std::optional<Problem> check_site_count(std::int32_t n, const std::string& first, const std::string& second)
{
    if (n >= 2)
        return std::nullopt;
    return bad_input(first + " and " + second + " have " + std::to_string(n) + " site; the scores need at least 2");
}

} // namespace species_scores
