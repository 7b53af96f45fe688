/*
 * Splits the variance of the species table among two to four groups of explanatory variables, then
 * fits the RDA of all groups together. Unions and regions are bit masks, and the tables rank, r2
 * and adj are indexed by them. One decomposition per union fills these tables; the fractions are
 * then only sums and differences of their entries. The species table is prepared in place once,
 * before the first fit, and the closing RDA is told so. run_partition wraps the whole and turns
 * failures of memory and threads into problems.
 */
#include "job/partition_job.h"

#include <algorithm>
#include <bit>
#include <new>
#include <system_error>

#include "job/storage.h"
#include "rda/householder_qr.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

using Index = std::int64_t;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The rank of some centred columns and the sum of squares of the centred
// species table along them.
struct Fit {
    Index rank = 0;
    double explained = 0.0;
};

// Decomposes the chosen columns as QR and applies Q transposed to each species. The first rank
// elements of the result are the species' coordinates in the space of the columns, so their
// squares add up to the explained sum of squares. A species that becomes (3, 4, 0, 0, 0) at rank 2
// contributes 25.
Fit fit_of(const std::vector<double>& y, Index n, Index p, const std::vector<double>& centred_x,
           const std::vector<std::int32_t>& columns, int threads)
{
    std::vector<double> x;
    for (const std::int32_t c : columns)
        x.insert(x.end(), centred_x.begin() + c * n, centred_x.begin() + (c + 1) * n);
    const HouseholderQr qr = householder_qr(std::move(x), static_cast<std::int32_t>(n),
                                            static_cast<std::int32_t>(columns.size()), alias_tolerance);
    // One slot per species lets the threads write without sharing, and adding the slots in species
    // order afterwards gives the same bits for any number of threads.
    std::vector<double> squares(static_cast<std::size_t>(p), 0.0);
    split_range(p, threads, 1, [&](std::int64_t first, std::int64_t last) {
        std::vector<double> v(static_cast<std::size_t>(n));
        for (Index j = first; j < last; ++j) {
            std::copy_n(y.begin() + j * n, n, v.begin());
            apply_qt_column(qr, v.data());
            double sum = 0.0;
            for (Index k = 0; k < qr.rank; ++k)
                sum = sum + v[static_cast<std::size_t>(k)] * v[static_cast<std::size_t>(k)];
            squares[static_cast<std::size_t>(j)] = sum;
        }
    });
    Fit fit;
    fit.rank = qr.rank;
    for (const double s : squares)
        fit.explained = fit.explained + s;
    return fit;
}

int bits(unsigned mask) { return std::popcount(mask); }

// vegan's letter of each region of the diagram, by the groups that hold it
// (bit g for group g + 1); the residual's is the next letter.
char letter_of(int groups, unsigned region)
{
    // The position in the list gives the letter: with three groups, region 6 (groups 2 and 3) is
    // at index 4 and is called e.
    static const unsigned two[] = {1, 2, 3};
    static const unsigned three[] = {1, 2, 4, 3, 6, 5, 7};
    static const unsigned four[] = {1, 2, 4, 8, 3, 6, 5, 9, 10, 12, 11, 7, 14, 13, 15};
    const unsigned* order = groups == 2 ? two : groups == 3 ? three : four;
    const int count = (1 << groups) - 1;
    for (int i = 0; i < count; ++i)
        if (order[i] == region)
            return static_cast<char>('a' + i);
    // Reached for a mask that is not in the list, which is how region 0 gets the residual's
    // letter: d, h or p for two, three or four groups.
    return static_cast<char>('a' + count);
}

// The regions in letter order.
std::vector<unsigned> regions_in_order(int groups)
{
    std::vector<std::pair<char, unsigned>> all;
    for (unsigned s = 1; s < (1u << groups); ++s)
        all.push_back({letter_of(groups, s), s});
    std::sort(all.begin(), all.end());
    std::vector<unsigned> regions;
    for (const auto& [letter, s] : all)
        regions.push_back(s);
    return regions;
}

// The unions of groups as vegan lists them: by their number of groups,
// then in the order of their groups (X1+X2, X1+X3, X1+X4, X2+X3, ...).
std::vector<unsigned> unions_in_order(int groups)
{
    std::vector<unsigned> all;
    for (unsigned mask = 1; mask < (1u << groups); ++mask)
        all.push_back(mask);
    // The groups of a mask as a word of their numbers: "12" before "13".
    auto word = [](unsigned mask) {
        std::string w;
        for (int g = 0; g < 4; ++g)
            if ((mask & (1u << g)) != 0)
                w.push_back(static_cast<char>('1' + g));
        return w;
    };
    // Plain numeric order would not do: mask 6 (X2+X3) is less than mask 9 (X1+X4), but the words
    // 23 and 14 put X1+X4 first.
    std::stable_sort(all.begin(), all.end(), [&](unsigned a, unsigned b) {
        return bits(a) != bits(b) ? bits(a) < bits(b) : word(a) < word(b);
    });
    return all;
}

// The bracket name of the regions of the union `of` that lie outside `given`.
std::string bracket(int groups, unsigned of, unsigned given)
{
    // A region counts when it holds some group of the union and none of the given ones. With three
    // groups, union 1 given nothing collects regions 1, 3, 5 and 7, which makes [a+d+f+g]; given
    // mask 2 it is [a+f].
    std::string letters;
    for (const unsigned s : regions_in_order(groups))
        if ((s & of) != 0 && (s & given) == 0)
            letters.push_back(letter_of(groups, s));
    std::string name = "[";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (i > 0 && groups < 4)
            name.push_back('+');
        name.push_back(letters[i]);
    }
    return name + "]";
}

// vegan's name of a group, X1 ...
std::string group_name(int g)
{
    std::string name(1, 'X');
    name.append(std::to_string(g + 1));
    return name;
}

// Joins the names of the groups in a mask, so mask 5 becomes X1+X3. The full mask reads All only
// with more than two groups; with two it stays X1+X2.
std::string union_label(int groups, unsigned mask)
{
    if (groups > 2 && mask == (1u << groups) - 1)
        return "All";
    std::string label;
    for (int g = 0; g < groups; ++g)
        if ((mask & (1u << g)) != 0) {
            if (!label.empty())
                label.push_back('+');
            label.append(group_name(g));
        }
    return label;
}

// Passes 4 to union_label whatever the number of groups, so that All could only come from mask 15,
// which a given set without group g never is. The first of three groups given mask 6 therefore
// reads X1 | X2+X3.
std::string given_label(int groups, int g, unsigned given)
{
    std::string label = group_name(g);
    label.append(groups == 2 ? "|" : " | ").append(union_label(4, given));
    return label;
}

// The steps depend on their order: checks of the request, the tables per union, the fractions read
// from them, the tests, the final RDA. A problem returned after prepare_species may leave the
// species table in the storage already changed.
std::variant<RdaOutcome, Problem> partition_and_fit(const PartitionRequest& request, std::vector<std::string>& notes)
{
    const RdaRequest& rda = request.rda;
    const DesignMatrix& design = *rda.design;
    WorkStorage& w = *rda.storage;
    const Index n = w.n, p = w.p;
    const int threads = rda.threads;
    const int groups = static_cast<int>(request.groups.size());
    if (groups < 2 || groups > 4)
        return bad_input(rda.env_name, "a partition takes two to four groups of variables, not " +
                                           std::to_string(groups));
    std::vector<std::vector<std::int32_t>> columns(static_cast<std::size_t>(groups));
    // The owner of each term, -1 while unclaimed. A term met a second time is refused, even within
    // one group, because its columns would be gathered twice.
    std::vector<int> group_of(design.terms.size(), -1);
    for (int g = 0; g < groups; ++g)
        for (const std::int32_t t : request.groups[static_cast<std::size_t>(g)]) {
            int& owner = group_of[static_cast<std::size_t>(t)];
            if (owner >= 0)
                return bad_input(rda.env_name, quoted(design.terms[static_cast<std::size_t>(t)].name) +
                                                   " is in group " + std::to_string(owner + 1) + " and in group " +
                                                   std::to_string(g + 1) + "; a variable is in one group");
            owner = g;
            const auto& c = design.terms[static_cast<std::size_t>(t)].columns;
            columns[static_cast<std::size_t>(g)].insert(columns[static_cast<std::size_t>(g)].end(), c.begin(),
                                                        c.end());
        }
    // The final RDA runs on a copy of this request, so a count in it would add a test of the whole
    // model. The tests of the fractions are asked for in request.test.
    if (rda.test.count > 0)
        return run_failure({}, "the partition's RDA takes no test of its own");
    // Checked before the species table is touched and before the fits, so a bad list is refused
    // early.
    if (request.test.from_given)
        if (auto problem = check_given(request.test, w.n))
            return *problem;

    // 1. Every union of groups: its rank and adjusted R squared.
    if (auto problem = prepare_species(rda))
        return *problem;
    // Centred once and shared: fit_of picks its columns from here for each union, and the tests
    // read it through a pointer, so it has to live until they are done.
    std::vector<double> centred_x(static_cast<std::size_t>(n * design.q));
    centre_columns(design.x.data(), n, centred_x.data(), n, design.q, nullptr, 1);
    std::vector<double> y(static_cast<std::size_t>(n * p));
    std::vector<double> squares(static_cast<std::size_t>(p));
    centre_columns(w.mat1, w.ld_sites, y.data(), n, p, squares.data(), threads);
    double total_ss = 0.0;
    for (const double s : squares)
        total_ss = total_ss + s;
    // Written as a negation so that NaN is refused as well as zero. Each R squared below divides
    // by this total.
    if (!(total_ss > 0.0))
        return bad_input(rda.species.name, "the species table has no variance to partition");
    const unsigned full = (1u << groups) - 1;
    auto union_columns = [&](unsigned mask) {
        std::vector<std::int32_t> all;
        for (int g = 0; g < groups; ++g)
            if ((mask & (1u << g)) != 0)
                all.insert(all.end(), columns[static_cast<std::size_t>(g)].begin(),
                           columns[static_cast<std::size_t>(g)].end());
        return all;
    };
    // Indexed by mask from 0 to full, so three groups take 8 entries. Entry 0, the union of no
    // groups, stays at zero.
    std::vector<Index> rank(full + 1, 0);
    std::vector<double> r2(full + 1, 0.0), adj(full + 1, 0.0);
    for (unsigned mask = 1; mask <= full; ++mask) {
        const Fit fit = fit_of(y, n, p, centred_x, union_columns(mask), threads);
        // One degree of freedom goes to the mean and fit.rank to the columns. With n = 21, rank 4
        // and R squared 0.4 the residual has 16, and the adjusted value is 1 - 0.6 * 20 / 16 =
        // 0.25. With none left the formula would divide by zero.
        const Index residual_df = n - 1 - fit.rank;
        if (residual_df <= 0)
            return bad_input(rda.env_name, "the groups " + union_label(groups, mask) + " have " +
                                               std::to_string(fit.rank) + " explanatory columns for " +
                                               std::to_string(n) + " sites, which leaves no adjusted R squared");
        rank[mask] = fit.rank;
        r2[mask] = fit.explained / total_ss;
        adj[mask] = 1.0 - (1.0 - r2[mask]) * static_cast<double>(n - 1) / static_cast<double>(residual_df);
    }
    // A group whose removal keeps the full rank is spanned by the others. Its own fraction would
    // have 0 degrees of freedom, so the partition stops here.
    for (int g = 0; g < groups; ++g)
        if (rank[full] == rank[full & ~(1u << g)])
            return bad_input(rda.env_name, "every column of group " + std::to_string(g + 1) + " (" +
                                               request.names[static_cast<std::size_t>(g)] +
                                               ") is left out: it adds nothing to the other groups");

    PartitionSummary summary;
    summary.groups = request.names;
    summary.sites = n;
    summary.total_ss = total_ss;
    summary.total_variance = total_ss / static_cast<double>(n - 1);
    // 2. The unions, by their number of groups, then in order.
    for (const unsigned mask : unions_in_order(groups))
                summary.fractions.push_back({bracket(groups, mask, 0), union_label(groups, mask),
                                             static_cast<std::int32_t>(rank[mask]), r2[mask], adj[mask], true,
                                             std::nullopt, std::nullopt});
    // 3. Each region: what the groups in it explain beyond the others,
    // V(T) = U(all) - U(all less T), turned into the regions by inclusion
    // and exclusion over the subsets of T.
    auto v = [&](unsigned t) { return t == 0 ? 0.0 : adj[full] - (t == full ? 0.0 : adj[full & ~t]); };
    // For two groups with adjusted values 0.3 and 0.4 alone and 0.5 together, v(1) = 0.1, v(2) =
    // 0.2 and v(3) = 0.5. Regions 1 and 2 get 0.1 and 0.2, and region 3 gets 0.5 - 0.2 - 0.1 =
    // 0.2. A region's value can be negative.
    for (const unsigned s : regions_in_order(groups)) {
        double value = 0.0;
        // Steps down through the subsets of s: 5 gives 5, 4, 1, 0. The loop must break at 0 by
        // itself, since (0 - 1) & s would start again at s. A subset lacking an even number of the
        // groups of s is added, any other subtracted.
        for (unsigned t = s;; t = (t - 1) & s) {
            const double term = v(t);
            value = ((bits(s) - bits(t)) % 2 == 0) ? value + term : value - term;
            if (t == 0)
                break;
        }
        PartitionRow row{std::string("[") + letter_of(groups, s) + "]", {}, 0, std::nullopt, value, false, std::nullopt,
                         std::nullopt};
        // Only a region of one group is the gain of the full model over a smaller one, so only it
        // gets degrees of freedom and can be tested.
        if (bits(s) == 1) {
            const int g = std::countr_zero(s);
            row.label = given_label(groups, g, full & ~s);
            row.df = static_cast<std::int32_t>(rank[full] - rank[full & ~s]);
            row.testable = true;
        }
        summary.individual.push_back(row);
    }
    // vegan gives the residual of four groups 0 degrees of freedom, of fewer none.
    summary.individual.push_back({std::string("[") + letter_of(groups, 0) + "]", "Residuals",
                                  groups == 4 ? std::optional<std::int32_t>(0) : std::nullopt,
                                  std::nullopt, 1.0 - adj[full], false, std::nullopt, std::nullopt});
    // 4. One group given others: given one other group (four groups: each
    // in order), then given all the others but one (by the one left out).
    auto controlled = [&](int g, unsigned given) {
        // The model with the group less the model of the given ones alone, both read from the
        // tables. The given mask must not contain g, or both would be the same model.
        const unsigned both = given | (1u << g);
        return PartitionRow{bracket(groups, 1u << g, given), given_label(groups, g, given),
                            static_cast<std::int32_t>(rank[both] - rank[given]), std::nullopt,
                            adj[both] - adj[given], true, std::nullopt, std::nullopt};
    };
    if (groups == 4)
        for (int g = 0; g < groups; ++g)
            for (int other = 0; other < groups; ++other)
                if (other != g)
                    summary.controlling.push_back(controlled(g, 1u << other));
    // vegan's order of the rows given all the others but one.
    static const std::pair<int, unsigned> given_two_of_three[] = {{0, 4}, {0, 2}, {1, 4}, {1, 1}, {2, 1}, {2, 2}};
    // Each pair is a group's index and the mask of the given groups: {0, 12} is X1 given X3+X4,
    // and {3, 3} is X4 given X1+X2.
    static const std::pair<int, unsigned> given_two_of_four[] = {{0, 12}, {0, 10}, {0, 6}, {1, 12}, {1, 9}, {1, 5},
                                                                 {2, 9},  {2, 10}, {2, 3}, {3, 6},  {3, 5}, {3, 3}};
    if (groups == 3)
        for (const auto& [g, given] : given_two_of_three)
            summary.controlling.push_back(controlled(g, given));
    if (groups == 4)
        for (const auto& [g, given] : given_two_of_four)
            summary.controlling.push_back(controlled(g, given));

    // 5. The tests of each group given all the others.
    if (request.test.count > 0) {
        const TestRequest& asked = request.test;
        // Without restrictions the default ones are used, so free permutations take the same path
        // as restricted ones.
        auto made = PermutationDesign::make(asked.restrictions ? *asked.restrictions : PermutationRestrictions{}, w.n);
        if (const auto* why = std::get_if<std::string>(&made))
            return bad_input(rda.env_name, "the permutation design: " + *why);
        const PermutationDesign permutation_design = std::move(std::get<PermutationDesign>(made));
        Permutations permutations;
        if (asked.from_given) {
            permutations.count = asked.count;
            permutations.given = &asked.given;
            summary.file = asked.given_from;
        } else {
            permutations = design_permutations(permutation_design, asked.count, asked.seed);
            if (permutations.count == 0)
                return bad_input(rda.env_name, "the permutation design leaves the sites nothing to permute");
            summary.seed = asked.seed;
        }
        // Taken from the permutations themselves, not from the number asked for.
        summary.permutations = permutations.count;
        for (int g = 0; g < groups; ++g) {
            PermutationTestInput input;
            input.y = w.mat1;
            input.ld = w.ld_sites;
            input.n = w.n;
            input.p = w.p;
            input.centred_x = &centred_x;
            // The other groups act as conditions and the group's own columns as constraints, so
            // the test asks what the group adds to the rest.
            input.conditions = union_columns(full & ~(1u << g));
            input.used = columns[static_cast<std::size_t>(g)];
            input.by = TestBy::model;
            const auto tested = permutation_test(input, permutations, threads, rda.keep_going);
            if (const auto* why = std::get_if<NoTest>(&tested)) {
                if (*why == NoTest::stopped)
                    return run_failure({}, "stopped before the tests of the fractions were done");
                return bad_input(rda.env_name, "the groups together leave no residual degree of freedom to test "
                                               "a fraction against");
            }
            const TestRow& row = std::get<PermutationTestResult>(tested).rows.front();
            // The row is found by its label, built by the same call as when the row was made.
            // Labels of testable rows differ, as each starts with its own group.
            for (PartitionRow& fraction : summary.individual)
                if (fraction.testable && fraction.label == given_label(groups, g, full & ~(1u << g))) {
                    fraction.f = row.f;
                    fraction.p = row.p;
                }
        }
    }

    // 6. The RDA of every group together.
    RdaRequest fit = rda;
    // The table in the shared storage is already transformed and scaled as asked; without this
    // flag run_rda would do it a second time.
    fit.species_prepared = true;
    auto fitted = run_rda(fit, notes);
    if (auto* problem = std::get_if<Problem>(&fitted))
        return *problem;
    RdaOutcome outcome = std::move(std::get<RdaOutcome>(fitted));
    // Attached last, because run_rda builds the summary that holds it.
    outcome.summary.partition = std::move(summary);
    return outcome;
}

} // namespace

// Turns a failed allocation and a thread that cannot start into problems; other exceptions pass on
// to the caller. The storage and the design must be set, as they are used without a test.
std::variant<RdaOutcome, Problem> run_partition(const PartitionRequest& request, std::vector<std::string>& notes)
{
    const WorkStorage& w = *request.rda.storage;
    try {
        return partition_and_fit(request, notes);
    } catch (const std::bad_alloc&) {
        return out_of_memory("the partition of " + std::to_string(w.n) + " sites and " + std::to_string(w.p) +
                             " species");
    } catch (const std::system_error& e) {
        return run_failure({}, std::string("cannot start a thread: ") + e.what());
    }
}

} // namespace species_scores
