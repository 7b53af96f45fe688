// The species scores of fitted site scores given with the species table:
// the checks the scores need, then standardization, correl and the
// scaling for the source, once for every front end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/source.h"
#include "core/work_storage.h"
#include "job/origin.h"
#include "rda/transform.h"
#include "system/problem.h"

namespace species_scores {

struct ScoresRequest {
    // The species table in mat1 and the fitted site scores in mat2, with
    // n, p and m set. The run standardizes both in place.
    WorkStorage* storage = nullptr;
    Source source = Source::rda;
    Transform transform = Transform::none; // of the species table, first
    TableOrigin species;
    std::string fitted_name; // the fitted table as messages name it
    std::vector<std::string> fitted_columns; // its column names, empty when it has none
    // Asked once the checks are passed, while mat2 still holds the fitted
    // site scores as given: a front end's refusal of what it cannot show,
    // or its copy of what it draws.
    std::function<std::optional<Problem>(std::int32_t columns)> before_scores;
    bool diagnostics = false; // the standard deviations and correlations, as the dialogue shows them
    int threads = 1;
};

struct ScoresOutcome {
    // The species scores are in the storage's corr, p x m.
    std::string diagnostics;
};

std::variant<ScoresOutcome, Problem> run_species_scores(const ScoresRequest& request);

// The species table in mat1 transformed, or the site it cannot take.
std::optional<Problem> transform_species(WorkStorage& w, Transform transform, const TableOrigin& species,
                                         int threads);

// The scores of a storage whose columns are already checked: standardize,
// correl, (diagnostics), scale. The RDA's run ends with it too.
void compute_species_scores(WorkStorage& w, Source source, std::string* diagnostics, int threads);

} // namespace species_scores
