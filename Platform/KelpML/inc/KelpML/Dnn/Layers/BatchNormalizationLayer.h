#pragma once
// Batch normalisation with trained statistics: per channel c,
// output = (input - mean[c]) / sqrt(variance[c] + epsilon) x scale[c] + bias[c].
// Each of the four parameter blobs holds one float per channel; as many outputs as inputs.

#include <KelpML/Dnn/BaseLayer.h>

namespace KelpML {

class CBatchNormalizationLayer : public CBaseLayer
{
public:
	explicit CBatchNormalizationLayer(IMathEngine& engine, const char* name = "CBatchNormalizationLayer");

	// The blobs held by the layer (read only: copies of a network may share them), or null; the
	// setters keep copies.
	LObj::CPtr<const CDnnBlob> GetScaleData() const { return getParam(ScaleParam); }
	void SetScaleData(const LObj::CPtr<CDnnBlob>& blob) { setVector(ScaleParam, blob); }
	LObj::CPtr<const CDnnBlob> GetBiasData() const { return getParam(BiasParam); }
	void SetBiasData(const LObj::CPtr<CDnnBlob>& blob) { setVector(BiasParam, blob); }
	LObj::CPtr<const CDnnBlob> GetMeanData() const { return getParam(MeanParam); }
	void SetMeanData(const LObj::CPtr<CDnnBlob>& blob) { setVector(MeanParam, blob); }
	LObj::CPtr<const CDnnBlob> GetVarianceData() const { return getParam(VarianceParam); }
	void SetVarianceData(const LObj::CPtr<CDnnBlob>& blob) { setVector(VarianceParam, blob); }
	float GetEpsilon() const { return epsilon; }
	void SetEpsilon(float value);

	int GetOutputCount() const override { return GetInputCount(); }
	void Serialize(LObj::CArchive& archive) override;

protected:
	void Reshape() override;
	void RunOnce() override;

private:
	static constexpr int ScaleParam = 0;
	static constexpr int BiasParam = 1;
	static constexpr int MeanParam = 2;
	static constexpr int VarianceParam = 3;

	float epsilon = 1e-5f;
	// The normalisation folded into one multiplier and one addend per channel.
	LObj::CArray<float> multipliers;
	LObj::CArray<float> addends;

	void setVector(int index, const LObj::CPtr<CDnnBlob>& blob);
};

} // namespace KelpML
