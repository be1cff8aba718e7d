/*
 * Holds what convolution layers have in common: the filter size and count, strides, paddings,
 * dilations, and the filter and free term blobs. The size setters share one range check, and
 * Serialize applies the same limits to loaded values. Helpers give the output length along one
 * axis, the raw free terms and an estimate of the work.
 */
#include <KelpML/Dnn/Layers/BaseConvLayer.h>

#include "../ArchiveChecks.h"
#include "../CpuMemory.h"

namespace KelpML {

CBaseConvLayer::CBaseConvLayer(IMathEngine& engine, const char* name) : CBaseLayer(engine, name) {}

// The minimum is the caller's: 1 for sizes, counts, strides and dilations, but 0 for paddings. The
// check precedes the write, so a refused value does not reach the field.
void CBaseConvLayer::setPositive(int& field, int value, int minimum)
{
	LOBJ_CHECK(value >= minimum);
	field = value;
	ForceReshape();
}

void CBaseConvLayer::SetFilterHeight(int value)
{
	setPositive(filterHeight, value, 1);
}

void CBaseConvLayer::SetFilterWidth(int value)
{
	setPositive(filterWidth, value, 1);
}

void CBaseConvLayer::SetFilterCount(int value)
{
	setPositive(filterCount, value, 1);
}

void CBaseConvLayer::SetStrideHeight(int value)
{
	setPositive(strideHeight, value, 1);
}

void CBaseConvLayer::SetStrideWidth(int value)
{
	setPositive(strideWidth, value, 1);
}

void CBaseConvLayer::SetPaddingHeight(int value)
{
	setPositive(paddingHeight, value, 0);
}

void CBaseConvLayer::SetPaddingWidth(int value)
{
	setPositive(paddingWidth, value, 0);
}

void CBaseConvLayer::SetDilationHeight(int value)
{
	setPositive(dilationHeight, value, 1);
}

void CBaseConvLayer::SetDilationWidth(int value)
{
	setPositive(dilationWidth, value, 1);
}

LObj::CPtr<const CDnnBlob> CBaseConvLayer::GetFilterData() const
{
	return getParam(FilterParam);
}

void CBaseConvLayer::SetFilterData(const LObj::CPtr<CDnnBlob>& filter)
{
	LOBJ_CHECK(filter == nullptr || filter->GetDataType() == CT_Float);
	// The layer keeps its own copy, so later changes to the caller's blob do not reach it. Null is
	// stored as null, which stands for no filter.
	setParam(FilterParam, filter == nullptr ? nullptr : filter->GetCopy());
}

LObj::CPtr<const CDnnBlob> CBaseConvLayer::GetFreeTermData() const
{
	return getParam(FreeTermParam);
}

void CBaseConvLayer::SetFreeTermData(const LObj::CPtr<CDnnBlob>& freeTerms)
{
	LOBJ_CHECK(freeTerms == nullptr || freeTerms->GetDataType() == CT_Float);
	// The number of values is not compared with the filter count here, as the count may still
	// change; freeTermsOrNull compares them on use.
	setParam(FreeTermParam, freeTerms == nullptr ? nullptr : freeTerms->GetCopy());
}

int CBaseConvLayer::convOutputSize(int input, int filter, int stride, int padding, int dilation)
{
	// The span is the stretch of input covered by the dilated filter. Input 7, filter 3, dilation
	// 2, padding 1 and stride 2 give span 5, padded length 9 and size (9 - 5) / 2 + 1 = 3. The
	// arithmetic is 64-bit so that large settings do not overflow int.
	const long long span = static_cast<long long>(dilation) * (filter - 1) + 1;
	const long long padded = input + 2LL * padding;
	// A filter that does not fit into the padded input gives 0, not a negative size.
	const long long size = padded < span ? 0 : (padded - span) / stride + 1;
	// The value -1 tells the caller that the size does not fit into an int.
	return size > 0x7fffffff ? -1 : static_cast<int>(size);
}

const float* CBaseConvLayer::freeTermsOrNull() const
{
	const LObj::CPtr<const CDnnBlob> freeTerms = GetFreeTermData();
	if (freeTerms == nullptr) {
		return nullptr;
	}
	CheckShape(freeTerms->GetDataSize() == filterCount, L"the free terms do not match the filter count");
	// The raw pointer outlives the local reference, so it may be used only while the layer still
	// holds this blob.
	return CpuPtr(freeTerms->GetData<float>());
}

// A convolution multiplies each output element by a filter object; a transposed one each input element.
double CBaseConvLayer::GetMultiplyAdds() const
{
	// The stored filter: a layer that keeps its filter in another form answers for itself.
	const LObj::CPtr<CDnnBlob> filter = getParam(FilterParam);
	if (filter == nullptr) {
		return 0;
	}
	const LObj::CArray<CBlobDesc>& multiplied = IsFilterTransposed() ? inputDescs : outputDescs;
	double work = 0;
	for (const CBlobDesc& desc : multiplied) {
		// With 100 multiplied elements and a filter object of 27 values this adds 2700. The
		// product is taken in double, as it could exceed an int.
		work += static_cast<double>(desc.BlobSize()) * filter->GetObjectSize();
	}
	return work;
}

void CBaseConvLayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseLayer::Serialize(archive);
	// The order of this list is the order in the archive, so rearranging it would make stored
	// layers load with their sizes swapped.
	for (int* size : {&filterHeight, &filterWidth, &filterCount, &strideHeight, &strideWidth, &dilationHeight,
	                  &dilationWidth}) {
		SerializeAtLeast(archive, *size, 1);
	}
	SerializeAtLeast(archive, paddingHeight, 0);
	SerializeAtLeast(archive, paddingWidth, 0);
	LObj::CPtr<CDnnBlob> filter = getParam(FilterParam);
	LObj::CPtr<CDnnBlob> freeTerms = getParam(FreeTermParam);
	SerializeBlob(MathEngine(), archive, filter);
	SerializeBlob(MathEngine(), archive, freeTerms);
	if (archive.IsLoading()) {
		// Both blobs are read into locals and checked before either is set, so the layer never
		// takes a loaded blob of another data type.
		CheckArchive(archive, (filter == nullptr || filter->GetDataType() == CT_Float) &&
		                          (freeTerms == nullptr || freeTerms->GetDataType() == CT_Float));
		setParam(FilterParam, filter);
		setParam(FreeTermParam, freeTerms);
	}
}

} // namespace KelpML
