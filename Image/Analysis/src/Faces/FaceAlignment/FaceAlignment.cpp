#include "FaceAlignment.h"

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>
#include <OpenCVWrapper.h>

#include <LObj/Registry.h>

#include <algorithm>

namespace Image {

LOBJ_REGISTER_CLASS(CFaceAlignment, L"Image.Analysis.FaceAlignment");

namespace {

// The gray copy with every byte inverted (255 - v), as the library takes it.
CGrayContiguousImage invertedGray(const IImage* image)
{
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	CGrayImageWrapper inverted;
	inverted.SetImage(gray.Ptr());
	CGrayContiguousImage contiguous;
	contiguous.Width = inverted.GetWidth();
	contiguous.Height = inverted.GetHeight();
	contiguous.Pixels.SetSize(contiguous.Width * contiguous.Height);
	if (!contiguous.Pixels.IsEmpty()) {
		std::copy_n(inverted.GetImageView()->data, contiguous.Pixels.Size(), contiguous.Pixels.GetPtr());
	}
	return contiguous;
}

} // namespace

bool CFaceAlignment::FindStasmLandmarks(const IImage* image, LObj::CArray<CFPoint>& points)
{
	LOBJ_CHECK(image != nullptr);
	if (wrapper == nullptr) {
		// A wrapper that cannot be made is not kept: the next call tries again.
		wrapper = new CStasmWrapper();
		const LObj::CPtr<CImageAnalysisPatternsManager> patterns =
		    CImageAnalysisPatternsManager::GetObjectW();
		LOBJ_CHECK(patterns != nullptr);
		wrapper->Initialize(patterns->GetOpenCVHaarCascadesDirectory());
	}
	wrapper->OpenImage(invertedGray(image));
	return wrapper->Search(points);
}

} // namespace Image
