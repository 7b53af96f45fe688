// The work storage of a run, sized by its tables and, for an RDA, by its
// design; memory that is short is a problem to report, not a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "core/work_storage.h"
#include "system/problem.h"

namespace species_scores {

// Storage for n sites, p species and m site score columns.
std::variant<std::unique_ptr<WorkStorage>, Problem> storage_for(std::int32_t n, std::int32_t p, std::int32_t m);

// The one text of memory that ran out during a step of the pipeline.
Problem out_of_memory(const std::string& what);

// The threads for work of this many multiply-adds: one below about ten
// million, where starting threads costs more than it saves (the results
// are the same bits on any number); SPECIES_SCORES_SMALL_WORK sets
// another bound (tests set 0 to run every size on the threads asked for).
int threads_for_work(double work, int threads);

// The sites of two tables of a run: at least 2, or the problem that names
// both ("species.csv and env.csv have 1 site; ...").
std::optional<Problem> check_site_count(std::int32_t n, const std::string& first, const std::string& second);

} // namespace species_scores
