// The redundancy analysis, once for every front end: the species table
// transformed, the RDA of it on the design, the summary of the model, its
// permutation test, and the species scores of its fitted site scores. A
// front end builds the design (from its table or from R's model matrix),
// asks for storage sized by it, fills the species table in, and reads the
// outcome; the pipeline prints nothing and stops nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/work_storage.h"
#include "job/origin.h"
#include "job/vegan_scores.h"
#include "rda/dbrda.h"
#include "rda/design_matrix.h"
#include "rda/distances.h"
#include "rda/permutation_anova.h"
#include "rda/permutation_design.h"
#include "rda/rda.h"
#include "rda/transform.h"
#include "report/rda_summary.h"
#include "system/problem.h"
#include "table/explanatory_column.h"

namespace species_scores {

// The design of explanatory columns as a table gives them; `every_site_hint`
// is added to the refusal of a factor with a level for every site (the
// front end's way to read such a column as site names).
// The first `conditions` columns are partialled out.
std::variant<DesignMatrix, Problem> design_from_columns(const std::vector<ExplanatoryColumn>& columns,
                                                        std::int32_t n, const std::string& file,
                                                        const std::string& every_site_hint,
                                                        std::size_t conditions = 0);

// The codes of a column's values (a factor's texts, a variable's numbers)
// from 1, in the sorted order of the distinct values: blocks and plots,
// which messages name by these numbers.
std::vector<std::int32_t> codes_of(const ExplanatoryColumn& column);

// The most axes an RDA on this design can have: one a design column, and
// no more than the species or the sites less one.
std::int32_t most_axes(const DesignMatrix& design, std::int32_t p);

// A db-RDA's: one a design column, no more than the sites less one.
std::int32_t most_distance_axes(const DesignMatrix& design);

// Storage for the species table and the RDA's site scores, sized by the
// design, once.
std::variant<std::unique_ptr<WorkStorage>, Problem> rda_storage(std::int32_t n, std::int32_t p,
                                                                const DesignMatrix& design);

// How the permutation test of a run is to be made.
struct TestRequest {
    std::int64_t count = 0; // 0: no test
    std::uint64_t seed = 1;
    // Given permutations instead of the seed's: count rows of n values
    // from 1, row by row; `given_from` names where they came from.
    std::vector<std::int32_t> given;
    bool from_given = false;
    std::string given_from;
    TestBy by = TestBy::model;
    double cutoff = 1.0; // by axis: no p after the first axis whose p exceeds it
    // How the sites may be permuted (blocks, plots, series, grids); none:
    // freely. A design with few permutations is tested by every one.
    std::optional<PermutationRestrictions> restrictions;
    bool keep_permutations = false; // the permutations used, for saving
};

// A distance-based RDA (vegan's dbrda): of the species table's distances
// after the transform, or of distances given.
struct DistanceRequest {
    std::optional<DistanceMethod> method; // computed from the species table
    bool binary = false;
    const std::vector<double>* given = nullptr; // or n x n, column by column
    bool square_root = false;
    AdditiveConstant add = AdditiveConstant::none;
};

struct RdaRequest {
    WorkStorage* storage = nullptr; // the species table in mat1, n and p set; rda_storage() made it
    const DesignMatrix* design = nullptr;
    Transform transform = Transform::none;
    // After the transform, each species centred and scaled to unit
    // variance (a correlation RDA, vegan's scale = TRUE).
    bool scale = false;
    TableOrigin species;
    std::vector<std::string> species_names; // for messages; empty: numbered from 1
    std::string env_name; // the explanatory table as messages name it
    std::optional<DistanceRequest> distance; // set: a db-RDA; the species table may then be empty (p = 0)
    std::vector<std::string> site_names;     // for messages of the distances; empty: numbered
    TestRequest test;
    // The axes to turn round (from 1), so that a figure faces as another
    // program's does; every score of those axes changes its sign.
    std::vector<std::int32_t> flip;
    // vegan's scores of the constrained axes (lc, species, biplot,
    // centroids, and wa when asked for), in scaling 0 ...
    bool vegan_scores = false;
    bool weighted_sums = false;
    // ... and, when set, in this scaling (0 ... 3), which the summary's
    // biplot scores and centroids then take, with its constant.
    std::optional<std::int32_t> scaling;
    // Asked with the RDA's axis count after the fit, before the test and
    // the scores: a front end's refusal of what it cannot show.
    std::function<std::optional<Problem>(std::int32_t axes)> check_axes;
    // Asked between batches of permutations; false stops the run.
    std::function<bool()> keep_going;
    // The unconstrained axes: none set, every one when min(n, p) <= 1000,
    // where they are cheap, and none beyond; set, the first that many.
    std::optional<std::int32_t> unconstrained;
    bool diagnostics = false;
    int threads = 1;
    // The species table in the storage is already transformed and scaled
    // (prepare_species()): an analysis that fits several models of one
    // table transforms it once.
    bool species_prepared = false;
};

struct RdaOutcome {
    RdaResult rda;
    std::optional<DbrdaResult> dbrda; // a db-RDA's, whose `rda` is the one above
    std::vector<double> gower;        // its Gower matrix, n x n, which its tests permute
    // Sites, species, variables, variances, R squared, axes, biplot
    // scores of the numeric variables, centroids of every factor level,
    // and the test when one was asked for.
    RdaSummary summary;
    // The biplot scores of every design column used, factors' indicator
    // columns too, in the order used.
    std::vector<NamedScores> column_biplot;
    std::optional<VeganScores> vegan_unscaled; // scaling 0, when asked for
    std::optional<VeganScores> vegan;          // in the scaling asked for
    std::vector<std::int32_t> permutations_used; // when asked for: count rows of n, from 1
    std::string diagnostics; // when asked for
    // The fitted site scores are in the storage's mat2 (n x m, m the
    // axes) and the species scores in its corr (p x m).
};

// The species table in the request's storage transformed, and scaled when
// asked, in place: what run_rda() does first.
std::optional<Problem> prepare_species(const RdaRequest& request);

// Given permutations must each be a permutation of 1 ... n.
std::optional<Problem> check_given(const TestRequest& test, std::int32_t n);

// How a test is computed of the model's input (its species not set) and
// the permutations.
using RunTest = std::function<std::variant<PermutationTestResult, NoTest>(PermutationTestInput input,
                                                                         const Permutations& permutations)>;

// Why a model of n sites whose columns leave no residual degree of
// freedom has no test.
Problem untestable(const std::string& env_name, const RdaResult& rda, std::int32_t n);

// The permutation test `asked` of a fitted model of n sites, computed by
// `run`, into the summary's test (and the permutations used, when asked
// and given somewhere to go). The terms that add nothing go to `notes`.
std::optional<Problem> test_model(const TestRequest& asked, const DesignMatrix& design, const RdaResult& rda,
                                  std::int32_t n, const std::string& env_name, const RunTest& run,
                                  RdaSummary& summary, std::vector<std::int32_t>* permutations_used,
                                  std::vector<std::string>& notes);

// What a user is told beside the results, each a sentence (a column left
// out, a term with no test by margin), goes to `notes` as it is found, so
// that it is told also when a later step fails.
std::variant<RdaOutcome, Problem> run_rda(const RdaRequest& request, std::vector<std::string>& notes);

// The summary of a fitted RDA of p species: everything a front end shows
// of the model (no test).
RdaSummary summary_of(const DesignMatrix& design, const RdaResult& rda, std::int32_t n, std::int32_t p);

// RDA1 ... RDAk.
std::vector<std::string> rda_axis_names(std::int32_t k);

} // namespace species_scores
