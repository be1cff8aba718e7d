#pragma once
// Random Fourier features that approximate an RBF kernel exp(-gamma ‖x - y‖²): m = trunc(n x scale)
// outputs sqrt(2 / m) cos(w_j · x + b_j), with w_j drawn from N(0, 2 gamma) per feature and b_j
// uniform in [0, 2π). The generator is seeded afresh at every Initialize, so equal settings on
// problems of one feature count draw equal features.

#include "FeaturesTransformer.h"

#include <limits>

namespace Image {

class CRBFSamplerFeaturesTransformer : public CBaseFeaturesTransformer
{
public:
	using CBaseFeaturesTransformer::Transform;

	// The scale must have been set.
	void Initialize(const KelpML::IProblem* problem) override;
	// The offsets stay until the next Initialize.
	void Deinitialize() override;
	KelpML::CSparseFloatVector Transform(const KelpML::CSparseFloatVector& vector) const override;

	// Each the internal error once initialised.
	void SetScale(float newScale);
	void SetGamma(float newGamma);

	// The weight vectors and the offsets as float vectors: a small-value element count (-1 for
	// none), then each element as a double.
	void Serialize(LObj::CArchive& archive) override;

private:
	static constexpr unsigned int seed = 195948557;

	// No default: NaN until set.
	float scale = std::numeric_limits<float>::quiet_NaN();
	float gamma = 1.f;
	// The weight vectors (floats, held widened) feature by feature, in rows padded with zeros to
	// whole blocks of outputs: element f of output j's vector is weights[f x stride + j], so that
	// a transform reads each stored input element's row once per block.
	LObj::CArray<double> weights;
	LObj::CArray<float> offsets;
};

} // namespace Image
