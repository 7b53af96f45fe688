// The Python package's way into the pipeline: NumPy buffers into its
// requests, its outcomes into arrays, lists and dicts that the Python code
// turns into pandas objects. A problem becomes a Python exception with the
// text the command line prints; the pipeline runs without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "job/rda_job.h"
#include "job/scores_job.h"
#include "job/seed.h"
#include "job/storage.h"
#include "report/biplot_geometry.h"
#include "report/rda_summary.h"
#include "system/available_cpus.h"
#include "system/parallel.h"
#include "table/site_names.h"

namespace py = pybind11;
using namespace species_scores;

namespace {

// Bad input is the caller's ValueError; memory that is short a
// MemoryError; anything else the run could not do a RuntimeError.
[[noreturn]] void raise(const Problem& problem)
{
    const std::string message = problem.message();
    if (problem.status == ExitStatus::bad_input)
        throw py::value_error(message);
    if (problem.text.rfind("not enough memory", 0) == 0) {
        PyErr_SetString(PyExc_MemoryError, message.c_str());
        throw py::error_already_set();
    }
    throw std::runtime_error(message);
}

template <class T> T take(std::variant<T, Problem> made)
{
    if (const auto* problem = std::get_if<Problem>(&made))
        raise(*problem);
    return std::move(std::get<T>(made));
}

// The pipeline's doubles are those of the default floating-point
// environment (rounding to nearest, no flush of subnormals to zero); a
// library loaded into this process may have changed it, so each run sets
// the default and gives the caller's back after.
class DefaultFloatingPoint {
public:
    DefaultFloatingPoint()
    {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
    }
    ~DefaultFloatingPoint() { std::fesetenv(&saved_); }
    DefaultFloatingPoint(const DefaultFloatingPoint&) = delete;
    DefaultFloatingPoint& operator=(const DefaultFloatingPoint&) = delete;

private:
    std::fenv_t saved_;
};

// A piece of a table as NumPy holds it: consecutive columns of it, of one
// dtype, at any strides (C or Fortran order, a slice of a larger array).
struct Piece {
    const char* data = nullptr;
    py::ssize_t rows = 0, columns = 0, row_stride = 0, column_stride = 0;
    char kind = 'f';
    py::ssize_t size = 8;
};

// The first value that is not a number, in reading order (row by row).
struct FirstFault {
    std::int64_t row = -1, column = -1;
    double value = 0.0;
    void note(std::int64_t r, std::int64_t c, double v)
    {
        if (row < 0 || r < row || (r == row && c < column))
            row = r, column = c, value = v;
    }
};

// Columns [begin, end) of the piece into column first + c of the matrix.
template <class T>
void copy_piece(const Piece& piece, py::ssize_t begin, py::ssize_t end, double* to, std::int64_t ld,
                std::int64_t first, FirstFault& fault)
{
    auto copy = [&](py::ssize_t r, py::ssize_t c) {
        T value;
        std::memcpy(&value, piece.data + r * piece.row_stride + c * piece.column_stride, sizeof value);
        double& out = to[(first + c) * ld + r];
        out = static_cast<double>(value);
        if constexpr (std::is_floating_point_v<T>)
            if (!std::isfinite(value))
                fault.note(r, first + c, out);
    };
    // Down each column where the piece holds its columns together (Fortran
    // order); else a few columns at a time across each row, so that the
    // reads of a row-major table go along its rows.
    if (std::abs(piece.row_stride) <= std::abs(piece.column_stride)) {
        for (py::ssize_t c = begin; c < end; ++c)
            for (py::ssize_t r = 0; r < piece.rows; ++r)
                copy(r, c);
        return;
    }
    constexpr py::ssize_t across = 32;
    for (py::ssize_t c0 = begin; c0 < end; c0 += across)
        for (py::ssize_t r = 0; r < piece.rows; ++r)
            for (py::ssize_t c = c0; c < std::min(end, c0 + across); ++c)
                copy(r, c);
}

void copy_any(const Piece& piece, py::ssize_t begin, py::ssize_t end, double* to, std::int64_t ld, std::int64_t first,
              FirstFault& fault)
{
#define SPECIES_SCORES_COPY(T) return copy_piece<T>(piece, begin, end, to, ld, first, fault)
    switch (piece.kind) {
    case 'f':
        if (piece.size == 8)
            SPECIES_SCORES_COPY(double);
        SPECIES_SCORES_COPY(float);
    case 'i':
        switch (piece.size) {
        case 1: SPECIES_SCORES_COPY(std::int8_t);
        case 2: SPECIES_SCORES_COPY(std::int16_t);
        case 4: SPECIES_SCORES_COPY(std::int32_t);
        default: SPECIES_SCORES_COPY(std::int64_t);
        }
    default:
        switch (piece.size) {
        case 1: SPECIES_SCORES_COPY(std::uint8_t);
        case 2: SPECIES_SCORES_COPY(std::uint16_t);
        case 4: SPECIES_SCORES_COPY(std::uint32_t);
        default: SPECIES_SCORES_COPY(std::uint64_t);
        }
    }
#undef SPECIES_SCORES_COPY
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The table's pieces into the storage's matrix, converted to double on the
// way: the one copy of the table this package makes. Its first value that
// is not a number is refused with its place.
void fill(const py::list& pieces, std::int64_t n, const std::vector<std::string>& names, double* to,
          std::int64_t ld, const std::string& what, int threads)
{
    std::vector<Piece> held;
    std::int64_t columns = 0;
    for (const py::handle item : pieces) {
        if (!py::isinstance<py::array>(item))
            throw py::value_error(what + ": a piece of the table that is not a NumPy array");
        const auto array = py::reinterpret_borrow<py::array>(item);
        const py::dtype dtype = array.dtype();
        Piece piece{static_cast<const char*>(array.data()), 0, 0, 0, 0, dtype.kind(), dtype.itemsize()};
        // Only numbers in this machine's byte order are read as they lie.
        const bool numeric = dtype.attr("isnative").cast<bool>() &&
                             ((piece.kind == 'f' && (piece.size == 8 || piece.size == 4)) ||
                              ((piece.kind == 'i' || piece.kind == 'u') &&
                               (piece.size == 1 || piece.size == 2 || piece.size == 4 || piece.size == 8)));
        if (array.ndim() != 2 || array.shape(0) != n || !numeric)
            throw py::value_error(what + ": a piece of the table that is not a 2-D array of " + std::to_string(n) +
                                  " rows of numbers");
        piece.rows = array.shape(0), piece.columns = array.shape(1);
        piece.row_stride = array.strides(0), piece.column_stride = array.strides(1);
        columns += piece.columns;
        held.push_back(piece);
    }
    if (columns != static_cast<std::int64_t>(names.size()))
        throw py::value_error(what + ": " + std::to_string(columns) + " columns of numbers for " +
                              std::to_string(names.size()) + " names");
    // Columns shared among the threads: the storage's pages are first
    // touched here, which costs more than the copying.
    FirstFault fault;
    {
        py::gil_scoped_release release;
        std::mutex merging;
        std::int64_t first = 0;
        for (const Piece& piece : held) {
            const int parts = threads_for(std::int64_t{piece.rows} * piece.columns, threads, std::int64_t{1} << 18);
            split_range(piece.columns, parts, 8, [&](std::int64_t begin, std::int64_t end) {
                FirstFault mine;
                copy_any(piece, begin, end, to, ld, first, mine);
                const std::lock_guard<std::mutex> lock(merging);
                if (mine.row >= 0)
                    fault.note(mine.row, mine.column, mine.value);
            });
            first += piece.columns;
        }
    }
    if (fault.row >= 0) {
        const char* kind = std::isnan(fault.value) ? "NaN" : fault.value > 0 ? "inf" : "-inf";
        throw py::value_error(what + ": row " + std::to_string(fault.row + 1) + ", column " +
                              quoted(names[static_cast<std::size_t>(fault.column)]) + ": " + kind +
                              " where a number belongs");
    }
}

std::int32_t count_of(std::int64_t count, const std::string& what)
{
    if (count > std::numeric_limits<std::int32_t>::max())
        throw py::value_error(what + ": " + std::to_string(count) + ", more than this program counts");
    return static_cast<std::int32_t>(count);
}

void check_species_count(std::int64_t p)
{
    if (p < 1)
        throw py::value_error("species has no column");
    if (p > most_species)
        throw py::value_error("species: " + std::to_string(p) + " species, more than the " +
                              std::to_string(most_species) + " that single precision counts exactly");
}

// A matrix of the storage (leading dimension ld) as a new array.
py::array_t<double> matrix_out(const double* from, std::int64_t ld, std::int64_t rows, std::int64_t columns)
{
    py::array_t<double, py::array::f_style> out({rows, columns});
    double* to = out.mutable_data();
    for (std::int64_t c = 0; c < columns; ++c)
        std::copy_n(from + c * ld, rows, to + c * rows);
    return out;
}

// Named scores as a matrix, a row each, and their names.
py::tuple named_scores(const std::vector<NamedScores>& rows, std::int64_t columns)
{
    py::array_t<double> out({static_cast<std::int64_t>(rows.size()), columns});
    auto at = out.mutable_unchecked<2>();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        names.push_back(rows[i].name);
        for (std::int64_t k = 0; k < columns; ++k)
            at(static_cast<py::ssize_t>(i), k) = rows[i].scores[static_cast<std::size_t>(k)];
    }
    return py::make_tuple(out, names);
}

int threads_of(int threads)
{
    if (threads < 0)
        throw py::value_error("threads: expected a whole number of at least 1, or None");
    return threads > 0 ? threads : available_cpus();
}

py::array_t<double> scores_of(const py::list& species, const py::list& fitted, std::int64_t sites,
                                   const std::vector<std::string>& species_names,
                                   const std::vector<std::string>& fitted_names, int source, int threads)
{
    check_species_count(static_cast<std::int64_t>(species_names.size()));
    const std::int32_t n = count_of(sites, "sites");
    const std::int32_t p = count_of(static_cast<std::int64_t>(species_names.size()), "species");
    const std::int32_t m = count_of(static_cast<std::int64_t>(fitted_names.size()), "fitted");
    if (m < 1)
        throw py::value_error("fitted has no fitted site score column");
    if (auto problem = check_site_count(n, "species", "fitted"))
        raise(*problem);
    auto w = take(storage_for(n, p, m));
    w->n = n, w->p = p, w->m = m;
    const int workers = threads_of(threads);
    fill(species, n, species_names, w->mat1, w->ld_sites, "species", workers);
    fill(fitted, n, fitted_names, w->mat2, w->ld_sites, "fitted", workers);
    ScoresRequest request;
    request.storage = w.get();
    request.source = static_cast<Source>(source);
    request.species.name = "species";
    request.fitted_name = "fitted";
    request.fitted_columns = fitted_names;
    request.threads = workers;
    std::variant<ScoresOutcome, Problem> made;
    {
        py::gil_scoped_release release;
        const DefaultFloatingPoint default_rounding;
        made = run_species_scores(request);
    }
    take(std::move(made));
    return matrix_out(w->corr, w->ld_species, p, m);
}

// The explanatory columns as the Python code hands them over: a tuple of
// the name, whether it is a factor, and its doubles or its texts.
std::vector<ExplanatoryColumn> columns_of(const py::list& env)
{
    std::vector<ExplanatoryColumn> columns;
    for (const py::handle item : env) {
        const auto t = py::reinterpret_borrow<py::tuple>(item);
        ExplanatoryColumn column;
        column.name = t[0].cast<std::string>();
        column.factor = t[1].cast<bool>();
        if (column.factor)
            column.texts = t[2].cast<std::vector<std::string>>();
        else
            column.values = t[2].cast<std::vector<double>>();
        columns.push_back(std::move(column));
    }
    return columns;
}

std::uint64_t seed_of(const std::string& text)
{
    const auto seed = seed_from_text(text);
    if (!seed)
        throw py::value_error("seed: expected a whole number from 0 to 18446744073709551615, found \"" + text + "\"");
    return *seed;
}

py::object optional_double(const std::optional<double>& value)
{
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// A column of codes (blocks, plots) as the Python code hands it over,
// as an explanatory column is, into the codes of the pipeline's one rule.
std::vector<std::int32_t> codes_from(const py::object& column)
{
    py::list one;
    one.append(column);
    return codes_of(columns_of(one).front());
}

// How the sites may be permuted: the codes of the blocks and plots, and
// how plots and the sites within them move, by the names rda() takes.
PermutationRestrictions restrictions_of(const py::dict& asked)
{
    PermutationRestrictions r;
    if (!asked["blocks"].is_none())
        r.blocks = codes_from(asked["blocks"]);
    if (!asked["plots"].is_none())
        r.plots = codes_from(asked["plots"]);
    const auto plots = asked["plots_type"].cast<std::string>();
    r.plots_type = plots == "free" ? PlotsType::free : plots == "series" ? PlotsType::series : PlotsType::none;
    const auto within = asked["within"].cast<std::string>();
    r.within = within == "series" ? WithinType::series
               : within == "grid" ? WithinType::grid
               : within == "none" ? WithinType::none
                                  : WithinType::free;
    r.rows = asked["rows"].cast<std::int32_t>();
    r.cols = asked["cols"].cast<std::int32_t>();
    r.mirror = asked["mirror"].cast<bool>();
    r.plots_mirror = asked["plots_mirror"].cast<bool>();
    return r;
}

TestBy test_by(const std::string& by)
{
    if (by == "margin")
        return TestBy::margin;
    if (by == "terms")
        return TestBy::terms;
    if (by == "axis")
        return TestBy::axis;
    return TestBy::model;
}

// A db-RDA's distances as the Python code hands them over: a method's
// name, or the n x n matrix given (checked there), and the options.
struct DistanceAsked {
    DistanceRequest request;
    std::vector<double> given;
};

std::optional<DistanceAsked> distance_of(const py::object& asked, std::int32_t n)
{
    if (asked.is_none())
        return std::nullopt;
    const auto d = asked.cast<py::dict>();
    DistanceAsked out;
    if (!d["method"].is_none()) {
        const auto method = distance_method_named(d["method"].cast<std::string>());
        if (!method)
            throw py::value_error("distance: no such method");
        out.request.method = *method;
    } else {
        const auto matrix = d["given"].cast<py::array_t<double, py::array::f_style | py::array::forcecast>>();
        if (matrix.ndim() != 2 || matrix.shape(0) != n || matrix.shape(1) != n)
            throw py::value_error("distances: expected " + std::to_string(n) + " x " + std::to_string(n) +
                                  " distances");
        out.given.assign(matrix.data(), matrix.data() + matrix.size());
    }
    out.request.binary = d["binary"].cast<bool>();
    out.request.square_root = d["square_root"].cast<bool>();
    const auto add = d["add"].cast<std::string>();
    out.request.add = add == "lingoes"    ? AdditiveConstant::lingoes
                      : add == "cailliez" ? AdditiveConstant::cailliez
                                          : AdditiveConstant::none;
    return out;
}

// The RDA, or with `distance` a db-RDA, of the species table on the
// explanatory columns in the order the model takes them: the first
// `conditions` of them partialled out (rda() has put them first, as the
// command line does).
py::dict rda_of(const py::list& species, std::int64_t sites, const std::vector<std::string>& species_names,
                const py::list& env, std::int64_t conditions, int transform, bool scale, std::int64_t permutations,
                const py::object& given, const std::string& by, double cutoff, const std::string& seed,
                const py::object& restrictions, const std::vector<std::int32_t>& flip, const py::object& distance,
                const std::vector<std::string>& site_names, int threads)
{
    const std::optional<DistanceAsked> distances = distance_of(distance, count_of(sites, "sites"));
    // A db-RDA of given distances may have no species table.
    if (!distances || !species_names.empty())
        check_species_count(static_cast<std::int64_t>(species_names.size()));
    const std::int32_t n = count_of(sites, "sites");
    const std::int32_t p = count_of(static_cast<std::int64_t>(species_names.size()), "species");
    const std::uint64_t drawn_from = seed_of(seed);
    if (auto problem = check_site_count(n, distances && p == 0 ? "distances" : "species", "env"))
        raise(*problem);
    const DesignMatrix design =
        take(design_from_columns(columns_of(env), n, "env", "; make it the index to read it as site names",
                                 static_cast<std::size_t>(conditions)));
    auto w = take(distances ? storage_for(n, p, most_distance_axes(design)) : rda_storage(n, p, design));
    w->n = n, w->p = p;
    const int workers = threads_of(threads);
    fill(species, n, species_names, w->mat1, w->ld_sites, "species", workers);

    RdaRequest request;
    request.storage = w.get();
    request.design = &design;
    request.transform = static_cast<Transform>(transform);
    request.scale = scale;
    request.species.name = "species";
    request.env_name = "env";
    request.flip = flip;
    request.threads = workers;
    if (distances) {
        request.distance = distances->request;
        if (!distances->request.method)
            request.distance->given = &distances->given;
        request.site_names = site_names;
    }
    if (permutations > 0) {
        request.test.count = permutations;
        request.test.seed = drawn_from;
        request.test.by = test_by(by);
        request.test.cutoff = cutoff;
        if (!restrictions.is_none())
            request.test.restrictions = restrictions_of(restrictions.cast<py::dict>());
        if (!given.is_none()) {
            const auto matrix = given.cast<py::array_t<std::int32_t, py::array::c_style>>();
            request.test.from_given = true;
            request.test.given_from = "permutations";
            request.test.given.assign(matrix.data(), matrix.data() + matrix.size());
        }
    }
    // Ctrl-C reaches Python's handler only when the main thread asks for
    // it: between batches of permutations, with the GIL taken back for
    // that moment. The KeyboardInterrupt it raises is kept and raised once
    // the run has stopped.
    std::optional<py::error_already_set> interrupted;
    request.keep_going = [&] {
        if (interrupted)
            return false;
        const py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0)
            interrupted.emplace();
        return !interrupted;
    };
    std::vector<std::string> notes;
    std::variant<RdaOutcome, Problem> made;
    {
        py::gil_scoped_release release;
        const DefaultFloatingPoint default_rounding;
        made = run_rda(request, notes);
    }
    if (interrupted)
        throw *interrupted;
    const RdaOutcome outcome = take(std::move(made));
    const RdaResult& fit = outcome.rda;
    const RdaSummary& summary = outcome.summary;

    py::dict result;
    result["sites"] = matrix_out(fit.site_scores.data(), n, n, w->m);
    result["species"] = matrix_out(w->corr, w->ld_species, p, w->m);
    result["eigenvalues"] = std::vector<double>(fit.eigenvalues.begin(), fit.eigenvalues.begin() + w->m);
    std::vector<std::string> axes = rda_axis_names(w->m);
    if (outcome.dbrda)
        for (std::string& name : axes)
            name = "db" + name;
    result["axes"] = axes;
    result["biplot"] = named_scores(outcome.column_biplot, w->m);
    result["numeric_variables"] = named_scores(summary.biplot, w->m)[1];
    result["centroids"] = named_scores(summary.centroids, w->m);
    result["total_variance"] = summary.total_variance;
    result["constrained_variance"] = summary.constrained_variance;
    result["r_squared"] = summary.r_squared;
    result["adjusted_r_squared"] = optional_double(summary.adjusted_r_squared);
    result["left_out"] = summary.left_out;
    result["notes"] = notes;
    result["summary_json"] = summary_json(summary);
    py::list test;
    if (summary.test)
        for (const TestRow& row : summary.test->rows)
            test.append(py::make_tuple(row.term, row.df, row.variance, optional_double(row.f), optional_double(row.p)));
    result["test"] = test;
    return result;
}

py::object site_mismatch(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    const auto mismatch = first_site_mismatch(a, b);
    if (!mismatch)
        return py::none();
    return py::make_tuple(mismatch->row, mismatch->same_names);
}

// Markers as columns: x, y, drawn, labelled, the label's x, y, anchor
// (0 start, 1 middle, 2 end), text and squeeze, and the head's corners.
py::dict markers_of(const std::vector<Marker>& markers)
{
    std::vector<double> x, y, label_x, label_y, squeeze;
    std::vector<bool> drawn, labelled, headed;
    std::vector<int> anchor;
    std::vector<std::string> text;
    std::vector<std::vector<double>> head;
    for (const Marker& m : markers) {
        x.push_back(m.x), y.push_back(m.y);
        drawn.push_back(m.drawn), labelled.push_back(m.labelled);
        label_x.push_back(m.label.x), label_y.push_back(m.label.y);
        anchor.push_back(static_cast<int>(m.label.anchor));
        text.push_back(m.label.text);
        squeeze.push_back(m.label.squeeze_to);
        headed.push_back(m.headed);
        head.push_back({m.head[0].x, m.head[0].y, m.head[1].x, m.head[1].y, m.head[2].x, m.head[2].y});
    }
    py::dict out;
    out["x"] = x, out["y"] = y, out["drawn"] = drawn, out["labelled"] = labelled;
    out["label_x"] = label_x, out["label_y"] = label_y, out["anchor"] = anchor, out["text"] = text;
    out["squeeze"] = squeeze, out["headed"] = headed, out["head"] = head;
    return out;
}

py::dict label_of(const Label& label)
{
    py::dict out;
    out["x"] = label.x, out["y"] = label.y, out["anchor"] = static_cast<int>(label.anchor), out["text"] = label.text;
    return out;
}

template <class T> std::vector<T> item(const py::dict& data, const char* key)
{
    return data[key].cast<std::vector<T>>();
}

// The biplot laid out as the command line's SVG lays it out, in the
// picture's units (600 x 600, y downwards), for matplotlib to draw.
py::dict biplot_layout(const py::dict& data)
{
    BiplotData d;
    d.species_x = item<double>(data, "species_x"), d.species_y = item<double>(data, "species_y");
    d.species_names = item<std::string>(data, "species_names");
    d.site_x = item<double>(data, "site_x"), d.site_y = item<double>(data, "site_y");
    d.site_names = item<std::string>(data, "site_names");
    d.variable_x = item<double>(data, "variable_x"), d.variable_y = item<double>(data, "variable_y");
    d.variable_names = item<std::string>(data, "variable_names");
    d.centroid_x = item<double>(data, "centroid_x"), d.centroid_y = item<double>(data, "centroid_y");
    d.centroid_names = item<std::string>(data, "centroid_names");
    d.x_title = data["x_title"].cast<std::string>();
    d.y_title = data["y_title"].cast<std::string>();
    d.title = data["title"].cast<std::string>();
    const BiplotGeometry g = lay_out_biplot(d);
    py::list ticks;
    for (const TickedSide& side : g.sides)
        for (const Tick& tick : side.ticks)
            ticks.append(py::make_tuple(static_cast<int>(side.side), tick.from.x, tick.from.y, tick.to.x, tick.to.y,
                                        label_of(tick.label)));
    py::dict out;
    out["frame"] = std::vector<double>{frame_left, frame_top, frame_right, frame_bottom};
    out["origin"] = std::vector<double>{g.origin_x, g.origin_y};
    out["species"] = markers_of(g.species);
    out["sites"] = markers_of(g.site_points);
    out["variables"] = markers_of(g.variables);
    out["centroids"] = markers_of(g.centroids);
    out["ticks"] = ticks;
    out["title"] = label_of(g.title);
    out["x_title"] = label_of(g.x_title);
    out["y_title"] = label_of(g.y_title);
    out["legend"] = label_of(g.legend);
    py::dict fonts;
    fonts["title"] = title_font, fonts["axis_title"] = axis_title_font, fonts["tick"] = tick_font;
    fonts["label"] = label_font, fonts["site"] = site_font, fonts["legend"] = legend_font;
    out["fonts"] = fonts;
    out["size"] = picture_size;
    return out;
}

} // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "The species-scores pipeline: species scores and redundancy analysis.";
    m.def("species_scores", &scores_of, py::arg("species"), py::arg("fitted"), py::arg("sites"),
          py::arg("species_names"), py::arg("fitted_names"), py::arg("source"), py::arg("threads"));
    m.def("rda", &rda_of, py::arg("species"), py::arg("sites"), py::arg("species_names"), py::arg("env"),
          py::arg("conditions"), py::arg("transform"), py::arg("scale"), py::arg("permutations"), py::arg("given"),
          py::arg("by"), py::arg("cutoff"), py::arg("seed"), py::arg("restrictions"), py::arg("flip"),
          py::arg("distance"), py::arg("site_names"), py::arg("threads"));
    m.def("site_mismatch", &site_mismatch, py::arg("a"), py::arg("b"));
    m.def("seed_from_text", &seed_from_text, py::arg("text"));
    m.def("biplot_layout", &biplot_layout, py::arg("data"));
    m.def("available_cpus", &available_cpus);
}
