// Permutation tests of an RDA, as vegan's anova() defines them: the whole
// model, each term given all the others (by margin), each term given the
// ones before it (by terms), or each axis given the axes before it (by
// axis). In a partial RDA the species table freed of the conditions is
// permuted, and each permuted table is freed of them again (vegan's
// reduced model).
//
// Every statistic of a permutation P is a function of the r x r matrix
// C(P) = (Q' P E)(Q' P E)' of the full model's basis Q (its rank r) and
// the table E freed of the conditions: the sum of squares of a model
// whose space lies in Q's is trace(R' C R) for R expressing its basis in
// Q's. C(P) comes by one of two routes:
//   - the product: Q' P E, r x p, every sum in site order, then its
//     cross-products species by species;
//   - the cross-products: S = E E' of the sites (n x n) once, each
//     element's sum in species order, then Q' P S P' Q.
// Each permuted statistic is the same bits for any thread count and CPU
// kernel; the two routes differ in their last bits only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace species_scores {

class PermutationDesign;

// The permutations of a test: drawn from the seed, or given (count rows of
// n values from 1, row by row), or those of a design: its complete list
// when the design says so for count, else its draws from the seed (set
// count from the design's test_count(), as design_permutations() does).
struct Permutations {
    std::int64_t count = 0;
    std::uint64_t seed = 1;
    const std::vector<std::int32_t>* given = nullptr;
    const PermutationDesign* design = nullptr; // when set and nothing is given
    // When set, permutation k is the design's listed permutation
    // sampled[k - 1]: a sample of its complete list, none twice.
    std::vector<std::uint64_t> sampled;
    // Permutation k, from 1.
    void fill(std::int64_t k, std::int32_t n, std::int32_t* permutation) const;
};

// A term of the model: a numeric variable, or a factor with its columns.
struct TestTerm {
    std::string name;
    std::vector<std::int32_t> columns; // of the design
};

// Which way C(P) is computed (see above).
enum class TestRoute {
    by_size,        // the cheaper by the sizes alone (test_route())
    product,        // Q' P E
    cross_products, // Q' P S P' Q
};

enum class TestBy {
    model,  // the constraints together
    margin, // each term given all the others: the model against the model without it
    terms,  // each term given the ones before it, in order
    axis,   // each axis given the ones before it: the first eigenvalue with them as conditions
};

struct PermutationTestInput {
    const double* y = nullptr; // the species table (after any transform), n x p, leading dimension ld
    std::int64_t ld = 0;
    std::int32_t n = 0, p = 0;
    const std::vector<double>* centred_x = nullptr; // the design's columns centred, n x q
    std::vector<std::int32_t> conditions; // the condition columns kept, in order
    std::vector<std::int32_t> used; // the full model's constraints, in order
    std::vector<TestTerm> terms; // for a test by margin or by terms, in order
    TestBy by = TestBy::model;
    // For a test by axis: the RDA's site scores (n x axes) and the p
    // value after which no later axis is tested.
    const std::vector<double>* site_scores = nullptr;
    std::int32_t axes = 0;
    double cutoff = 1.0;
    TestRoute route = TestRoute::by_size;
};

struct TestRow {
    std::string term; // "model", a term's name, "RDA1"..., or "Residual"
    std::int32_t df = 0;
    double variance = 0.0;
    // None for the residual and for an aliased term; no p for an axis
    // after the cutoff.
    std::optional<double> f, p;
};

struct PermutationTestResult {
    std::vector<TestRow> rows;
    std::vector<std::string> aliased; // terms that add nothing to the others (margin) or those before (terms)
};

// Why a test gives no table.
enum class NoTest {
    no_residual_df, // the model leaves no residual degree of freedom
    stopped,        // keep_going said no
};

// The test, or why there is none. keep_going, when given, is asked
// between batches of permutations.
std::variant<PermutationTestResult, NoTest> permutation_test(const PermutationTestInput& input,
                                                      const Permutations& permutations, int threads,
                                                      const std::function<bool()>& keep_going = {});

// The route by_size takes for n sites, p species, a full model of rank r
// and `count` permutations: the cross-products when computing S once and
// each permutation from it costs fewer multiply-adds than the products,
//     n^2 p / 2 + (count + 1) n^2 r  <  (count + 1) n p r,
// and S takes at most 2 GiB (n <= most_cross_product_sites); else the
// product. Sizes decide, never the processor or the thread count.
TestRoute test_route(std::int64_t n, std::int64_t p, std::int64_t r, std::int64_t count);

// The most sites whose cross-products S a test holds: 2 GiB of them.
constexpr std::int32_t most_cross_product_sites = 16384;

// The same tests from the sites' cross-products in place of the species
// table: s is n x n (column by column, leading dimension ld_s), symmetric,
// the cross-products of a centred table, or for a distance-based RDA
// Gower's centred matrix, whose traces are the analysis' sums of squares.
// input.y, input.ld, input.p and input.route are not read. A partial
// model's conditions are taken out of s (both sides) here. The variances
// are the traces divided by `divisor`: n - 1 for a table's cross-products
// (the variances an RDA reports), 1 for a Gower matrix.
std::variant<PermutationTestResult, NoTest> cross_product_test(const PermutationTestInput& input, const double* s,
                                                               std::int64_t ld_s, double divisor,
                                                               const Permutations& permutations, int threads,
                                                               const std::function<bool()>& keep_going = {});

// The sites' cross-products S = E E' of a table that comes a batch of
// species at a time (a genome scan's loci, chunk by chunk): each species
// centred and freed of the conditions of `in` (its n, centred_x and
// conditions are read; its species are not), where the caller's threads
// have it, then added to S. Each
// element of S is one chain of additions over the species in the order
// they are added, however they are batched and whatever the thread count:
// the same bits as the cross-products route takes of the whole table.
class SiteCrossProducts {
public:
    explicit SiteCrossProducts(const PermutationTestInput& in);
    ~SiteCrossProducts();
    SiteCrossProducts(const SiteCrossProducts&) = delete;
    SiteCrossProducts& operator=(const SiteCrossProducts&) = delete;

    // Species 0 ... count - 1 of y (n values each, leading dimension ld)
    // centred and freed of the conditions, into v (n values each): on any
    // thread, for add_residuals() to take in order.
    void residuals(const double* y, std::int64_t ld, std::int64_t count, double* v) const;
    // `count` species' residuals (n values each) added, in order.
    void add_residuals(const double* v, std::int64_t count, int threads);
    // Whatever of the species added is still waiting, added to S.
    void flush(int threads);

    struct State;
    const State& state() const { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// The test of `in` from the cross-products of every species added (the
// conditions of `in` must be those `s` was made with).
std::variant<PermutationTestResult, NoTest> cross_product_test(const PermutationTestInput& input,
                                                               SiteCrossProducts& s,
                                                               const Permutations& permutations, int threads,
                                                               const std::function<bool()>& keep_going = {});

} // namespace species_scores
