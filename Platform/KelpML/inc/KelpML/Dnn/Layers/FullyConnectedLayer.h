#pragma once
// Fully connected layer: each input object (all its elements) gives one object of element-count
// channels, output e = free term e + the dot product of weight object e with the input object. The
// weights blob holds element-count objects of the input object size. As many outputs as inputs.

#include <KelpML/Dnn/BaseLayer.h>

namespace KelpML {

class CFullyConnectedLayer : public CBaseLayer
{
public:
	explicit CFullyConnectedLayer(IMathEngine& engine, const char* name = "CFullyConnectedLayer");

	int GetNumberOfElements() const { return numberOfElements; }
	void SetNumberOfElements(int value);

	// The blobs held by the layer (read only: copies of a network may share them), or null; the
	// setters keep copies (null removes).
	LObj::CPtr<const CDnnBlob> GetWeightsData() const { return getParam(WeightsParam); }
	void SetWeightsData(const LObj::CPtr<CDnnBlob>& weights);
	LObj::CPtr<const CDnnBlob> GetFreeTermData() const { return getParam(FreeTermParam); }
	void SetFreeTermData(const LObj::CPtr<CDnnBlob>& freeTerms);

	int GetOutputCount() const override { return GetInputCount(); }
	double GetMultiplyAdds() const override;
	void Serialize(LObj::CArchive& archive) override;

protected:
	void Reshape() override;
	void RunOnce() override;

private:
	static constexpr int WeightsParam = 0;
	static constexpr int FreeTermParam = 1;

	int numberOfElements = 1;
};

} // namespace KelpML
