#pragma once
// Eigen views of host float data used by the layers.

#include <Eigen/Core>

namespace KelpML {

using CRowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using CRowMatrixMap = Eigen::Map<CRowMatrix>;
using CConstRowMatrixMap = Eigen::Map<const CRowMatrix>;
using CArrayMap = Eigen::Map<Eigen::ArrayXf>;
using CConstArrayMap = Eigen::Map<const Eigen::ArrayXf>;

} // namespace KelpML
