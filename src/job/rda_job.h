// The RDA's part of a job: the species table transformed, the analysis
// of it on the explanatory variables, and its fitted site scores put in
// the work storage for the species scores, which the job then computes
// as for fitted site scores read from a file.
#pragma once

#include <optional>

#include "core/work_storage.h"
#include "rda/design_matrix.h"
#include "rda/permutation_anova.h"
#include "rda/rda.h"
#include "rda/transform.h"

namespace species_scores {

// Transforms the species table in mat1 (n x p).
std::optional<TransformFailure> transform_species(WorkStorage& w, Transform transform, int threads);

// The RDA of mat1 on the design; its site scores go to mat2 and their
// count to w.m (the storage has room for at least that many columns).
RdaResult fit_rda(WorkStorage& w, const DesignMatrix& design, std::int32_t room_columns, int threads);

// What a permutation test of the fitted RDA takes: the species table in
// mat1 as the RDA had it (before the job standardizes it), the design's
// centred columns, the model's columns, and each term's among them.
PermutationTestInput permutation_input(const WorkStorage& w, const DesignMatrix& design, const RdaResult& rda,
                                       bool by_margin);

} // namespace species_scores
