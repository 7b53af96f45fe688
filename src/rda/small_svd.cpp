#include "rda/small_svd.h"

#include <Eigen/SVD>

namespace species_scores {

SmallSvd small_svd(const std::vector<double>& m, std::int32_t side)
{
    const Eigen::Map<const Eigen::MatrixXd> matrix(m.data(), side, side);
    // A square matrix needs no QR preconditioning, whose products would
    // be blocked by the processor's cache sizes.
    const Eigen::JacobiSVD<Eigen::MatrixXd, Eigen::NoQRPreconditioner> svd(matrix, Eigen::ComputeFullV);
    SmallSvd result;
    result.values.assign(svd.singularValues().data(), svd.singularValues().data() + side);
    result.right.assign(svd.matrixV().data(), svd.matrixV().data() + static_cast<std::ptrdiff_t>(side) * side);
    return result;
}

} // namespace species_scores
