// The eigenvalues (and, when asked, the eigenvectors) of a symmetric
// matrix: Householder's reduction to a tridiagonal matrix, then the QL
// method with implicit shifts. Every loop is ours in a fixed order and no
// library function but the square root is called, so the results are the
// same bits on every machine; a library's solver would block its products
// by the processor's cache sizes.
#pragma once

#include <cstdint>
#include <vector>

namespace species_scores {

struct SymmetricEigen {
    bool converged = true; // false: a value that is not finite, or QL iterations that ran out
    std::vector<double> values; // decreasing, negative ones last
    std::vector<double> vectors; // side x side, column by column, when asked for; unit columns
};

// a is side x side, column by column; only its lower triangle is read.
// The reduction's large steps go to up to `threads` threads, with the same
// bits for any number and either CPU kernel.
SymmetricEigen symmetric_eigen(std::vector<double> a, std::int32_t side, bool vectors, int threads = 1);

} // namespace species_scores
