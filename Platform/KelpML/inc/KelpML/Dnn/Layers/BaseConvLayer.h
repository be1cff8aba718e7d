#pragma once
// The base of convolution layers: filter sizes and count, strides, paddings, dilations, the filter
// blob and the free terms (one per filter; none means zero). A convolution layer has as many
// outputs as inputs and treats each input alike.

#include <KelpML/Dnn/BaseLayer.h>

namespace KelpML {

class CBaseConvLayer : public CBaseLayer
{
public:
	int GetFilterHeight() const { return filterHeight; }
	void SetFilterHeight(int value);
	int GetFilterWidth() const { return filterWidth; }
	void SetFilterWidth(int value);
	int GetFilterCount() const { return filterCount; }
	void SetFilterCount(int value);
	int GetStrideHeight() const { return strideHeight; }
	void SetStrideHeight(int value);
	int GetStrideWidth() const { return strideWidth; }
	void SetStrideWidth(int value);
	int GetPaddingHeight() const { return paddingHeight; }
	void SetPaddingHeight(int value);
	int GetPaddingWidth() const { return paddingWidth; }
	void SetPaddingWidth(int value);
	int GetDilationHeight() const { return dilationHeight; }
	void SetDilationHeight(int value);
	int GetDilationWidth() const { return dilationWidth; }
	void SetDilationWidth(int value);

	// The filter blob held by the layer (read only: copies of a network may share it), or null.
	virtual LObj::CPtr<const CDnnBlob> GetFilterData() const;
	// Keeps a copy of the blob (null removes the filter).
	virtual void SetFilterData(const LObj::CPtr<CDnnBlob>& filter);
	// The free terms held by the layer (a vector of filter-count floats), or null.
	virtual LObj::CPtr<const CDnnBlob> GetFreeTermData() const;
	virtual void SetFreeTermData(const LObj::CPtr<CDnnBlob>& freeTerms);
	// Whether the filter is laid out input channel first (transposed convolution).
	virtual bool IsFilterTransposed() const { return false; }

	int GetOutputCount() const override { return GetInputCount(); }
	double GetMultiplyAdds() const override;
	// Version, the base part, sizes, strides, paddings, dilations, the filter and the free terms.
	void Serialize(LObj::CArchive& archive) override;

protected:
	static constexpr int FilterParam = 0;
	static constexpr int FreeTermParam = 1;

	CBaseConvLayer(IMathEngine& engine, const char* name);

	// Output side of a convolution over an input side: 0 when the filter does not fit, -1 when the
	// side would not fit in an int.
	static int convOutputSize(int input, int filter, int stride, int padding, int dilation);
	// The free terms as filter-count floats, or null when the layer has none; checks their size.
	const float* freeTermsOrNull() const;

private:
	int filterHeight = 1;
	int filterWidth = 1;
	int filterCount = 1;
	int strideHeight = 1;
	int strideWidth = 1;
	int paddingHeight = 0;
	int paddingWidth = 0;
	int dilationHeight = 1;
	int dilationWidth = 1;

	void setPositive(int& field, int value, int minimum);
};

} // namespace KelpML
