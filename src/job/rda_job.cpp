#include "job/rda_job.h"

#include <algorithm>

namespace species_scores {

std::optional<TransformFailure> transform_species(WorkStorage& w, Transform transform, int threads)
{
    return transform_rows(w.mat1, w.ld_sites, w.n, w.p, transform, threads);
}

RdaResult fit_rda(WorkStorage& w, const DesignMatrix& design, std::int32_t room_columns, int threads)
{
    RdaInput input;
    input.y = w.mat1;
    input.ld = w.ld_sites;
    input.n = w.n;
    input.p = w.p;
    input.x = design.x;
    input.q = design.q;
    RdaResult rda = compute_rda(input, threads);
    w.m = std::min(rda.axes, room_columns);
    for (std::int32_t c = 1; c <= w.m; ++c)
        std::copy_n(rda.site_scores.data() + at(1, c, w.n), w.n, w.mat2 + at(1, c, w.ld_sites));
    return rda;
}

PermutationTestInput permutation_input(const WorkStorage& w, const DesignMatrix& design, const RdaResult& rda,
                                       bool by_margin)
{
    PermutationTestInput input;
    input.y = w.mat1;
    input.ld = w.ld_sites;
    input.n = w.n;
    input.p = w.p;
    input.centred_x = &rda.centred_x;
    input.used = rda.used;
    input.by_margin = by_margin;
    for (const Term& term : design.terms) {
        TestTerm tested{term.name, {}};
        for (const std::int32_t c : term.columns)
            if (std::find(rda.used.begin(), rda.used.end(), c) != rda.used.end())
                tested.columns.push_back(c);
        input.terms.push_back(tested);
    }
    return input;
}

} // namespace species_scores
