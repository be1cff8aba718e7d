#pragma once
// One-axis resampling of host data, shared by the engine and the upsampling layer.

#include <KelpML/Dnn/MathEngine.h>

namespace KelpML {

// The length of an axis of `size` samples resampled by `scale`: the product rounded down, where a
// product within 1e-3 of an integer counts as that integer (so that H / h x h gives H in float).
int ResampledSize(int size, float scale);

// source: objectCount x axis x objectSize; result: objectCount x ResampledSize(axis, scale) x objectSize.
void ResampleAxis(const float* source, float* result, TInterpolationCoords coords, TInterpolationRound round,
                  int objectCount, int axis, int objectSize, float scale);

} // namespace KelpML
