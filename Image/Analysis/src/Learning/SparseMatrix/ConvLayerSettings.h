#pragma once
// What the module's convolution layers take over from the library's layer they are made from.

#include <KelpML/Dnn/Layers/BaseConvLayer.h>

namespace Image {

// Filter sizes and count, free terms, strides, paddings and the name (not the dilation).
inline void CopyConvLayerSettings(const KelpML::CBaseConvLayer& from, KelpML::CBaseConvLayer& to)
{
	to.SetFilterHeight(from.GetFilterHeight());
	to.SetFilterWidth(from.GetFilterWidth());
	to.SetFilterCount(from.GetFilterCount());
	const LObj::CPtr<const KelpML::CDnnBlob> freeTerms = from.GetFreeTermData();
	to.SetFreeTermData(freeTerms == nullptr ? nullptr : freeTerms->GetCopy());
	to.SetStrideWidth(from.GetStrideWidth());
	to.SetStrideHeight(from.GetStrideHeight());
	to.SetPaddingHeight(from.GetPaddingHeight());
	to.SetPaddingWidth(from.GetPaddingWidth());
	to.SetName(from.GetName().Ptr());
}

} // namespace Image
