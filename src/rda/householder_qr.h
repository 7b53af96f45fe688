// A QR decomposition by Householder reflections that keeps the columns in
// their order, as LINPACK's limited pivoting does: a column whose norm,
// once the columns before it are taken out, falls below `tolerance` of its
// own norm is moved to the end and not used. The columns before it are
// the rank; the moved ones are linear combinations of them.
#pragma once

#include <cstdint>
#include <vector>

namespace species_scores {

struct HouseholderQr {
    std::int32_t rows = 0, columns = 0;
    std::int32_t rank = 0;
    // rows x columns, column by column: R on and above the diagonal, the
    // reflectors below it (their first elements in qraux).
    std::vector<double> x;
    std::vector<double> qraux;
    // order[j]: the given column now at position j, from 0.
    std::vector<std::int32_t> order;
};

// Decomposes the rows x columns matrix x (column by column, leading
// dimension rows).
HouseholderQr householder_qr(std::vector<double> x, std::int32_t rows, std::int32_t columns, double tolerance);

// Applies Q transposed (the rank reflectors in order) to one column of
// rows values: its first rank values then hold Q1' y.
void apply_qt_column(const HouseholderQr& qr, double* y);

// The same for four columns at once, each with exactly the arithmetic of
// apply_qt_column: their sums run side by side, each in index order.
void apply_qt_four_columns(const HouseholderQr& qr, double* const y[4]);

// Applies Q (the reflectors in reverse order) to each column of y.
void apply_q(const HouseholderQr& qr, double* y, std::int64_t ld, std::int32_t count, int threads);

// The Euclidean norm of n values, scaled so that no square overflows or
// underflows; the values are taken in order.
double norm2(const double* v, std::int64_t n);

} // namespace species_scores
