// Forward selection of the terms of an RDA by adjusted R squared
// (Blanchet, Legendre & Borcard 2008, as vegan's ordiR2step): from the
// model of the conditions alone, each step tries the candidate that gives
// the largest adjusted R squared, and adds it unless that passes the
// adjusted R squared of the model with every candidate, raises nothing,
// or its permutation test (the term given the conditions and the terms
// already in) gives p > pin. The RDA of the model chosen is then run as
// any other.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "job/rda_job.h"
#include "report/analysis_summary.h"

namespace species_scores {

struct SelectionRequest {
    // The species table and the design of the conditions and every
    // candidate, with what the RDA of the model chosen is to give (its
    // own test among them). The design must outlive the call.
    RdaRequest rda;
    // The candidates by name, in the design's order of terms; empty: every
    // term that is not a condition.
    std::vector<std::string> scope;
    double pin = 0.05;
    // The tests of the steps: count permutations a step, step k's drawn
    // from its own stream of the seed and k; or given ones, the same for
    // every step; the design's restrictions apply to either.
    TestRequest steps;
};

struct SelectionOutcome {
    DesignMatrix design; // the conditions and the terms chosen, in the order chosen
    RdaOutcome rda; // its summary holds the selection
};

// The seed of step k's permutations (from 1).
std::uint64_t step_seed(std::uint64_t seed, std::int32_t step);

std::variant<SelectionOutcome, Problem> run_selection(const SelectionRequest& request, std::vector<std::string>& notes);

} // namespace species_scores
