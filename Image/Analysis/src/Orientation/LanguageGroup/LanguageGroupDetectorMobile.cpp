/*
 * Estimates the one or two most likely language groups of a page from a 3 x 3 division of it. Each
 * call loads the network, optionally crops and rectifies the page, cuts it into segments and runs
 * the network on them one after another. The segment outputs are collected in a member and then
 * summed, normalised and ranked into the result. The network, runner, outputs and result are
 * members rewritten by each call, so calls on one detector must not overlap.
 */
#include "LanguageGroupDetectorMobile.h"

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <Image/DocumentCrop.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>

namespace Image::LanguageGroup {

LOBJ_REGISTER_CLASS(CDetectorMobile, L"Image.Analysis.LanguageGroupDetectorMobile");

namespace {

// Nine segments, and so nine network runs, per page.
constexpr int segmentsPerSide = 3;
// Below this the first group is not clear enough and a second one is looked for.
constexpr float clearConfidence = 0.99f;

// The index of the largest value, the lowest on ties.
int largest(const std::array<float, MobileGroupCount>& values)
{
	return static_cast<int>(std::max_element(values.begin(), values.end()) - values.begin());
}

} // namespace

CDetectorMobile::CDetectorMobile() : result(new CDetectorResultsMobile) {}

LObj::CPtr<IDetectionResultMobile> CDetectorMobile::DetectLanguageGroup(const IImage* image,
                                                                        const CMobileDetectorParams& params)
{
	LOBJ_CHECK(image != nullptr);
	// The member keeps the network alive while the runner works with the plain pointer.
	net = getCnn(params.Mode);
	runner.SetCnn(net.Ptr());
	LObj::CArray<LObj::CPtr<const IImage>> segments;
	preprocessImage(image, params.CropDocument, segments);
	// Outputs of an earlier call would otherwise be added into this page's sums.
	outputs.DeleteAll();
	for (const LObj::CPtr<const IImage>& segment : segments) {
		runner.SetInput(segment.Ptr());
		runner.RunOnce(false);
		const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
		LOBJ_CHECK(output != nullptr);
		// The size is checked before copying, because the destination has room for exactly
		// MobileGroupCount floats.
		LOBJ_CHECK(output->GetDataSize() == MobileGroupCount);
		output->CopyTo(outputs.Append().data());
	}
	postProcessResults();
	// This is the detector's own result object, not a copy: the next call resets and refills it,
	// so callers must read what they need before then.
	return result.Ptr();
}

LObj::CPtr<Cnn::IStorage> CDetectorMobile::getCnn(TDetectionMode mode)
{
	// The model loaded below is for document segments, so no other mode is accepted.
	LOBJ_CHECK(mode == DM_A4DocumentSegments);
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	return patterns->LoadMutableExportedCnn(L"LanguageGroupDetectionForA4DocSegmentsModel.cnnmodel");
}

void CDetectorMobile::preprocessImage(const IImage* image, bool crop,
                                      LObj::CArray<LObj::CPtr<const IImage>>& segments)
{
	LOBJ_CHECK(image != nullptr);
	LObj::CPtr<const IImage> page = image;
	if (crop) {
		page = cropImage(image);
	}
	cutImage(page.Ptr(), segments);
	LOBJ_CHECK(!segments.IsEmpty());
}

LObj::CPtr<const IImage> CDetectorMobile::cropImage(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IFastCrop> crop = FacadesDetail::CreateByName<IFastCrop>(L"Image.FastCrop");
	const LObj::CPtr<IFastCropParams> cropParams =
	    FacadesDetail::CreateByName<IFastCropParams>(L"Image.FastCropParams");
	const LObj::CPtr<IFastCropResult> found = crop->Crop(image, cropParams.Ptr());
	LOBJ_CHECK(found != nullptr);
	const LObj::CPtr<IProjectiveTransformationParamsFactory> factory =
	    FacadesDetail::CreateByName<IProjectiveTransformationParamsFactory>(
	        L"Image.ProjectiveTransformationParamsFactory");
	// Zero stands for no known ratio and leaves the factory's setting as it is.
	if (found->GetValue() != 0) {
		factory->SetAspectRatio(found->GetValue());
	}
	LObj::CPoint corners[4];
	for (int i = 0; i < 4; i++) {
		corners[i] = found->GetPoint(i);
	}
	const IImageInfo* info = image->GetImageInfo();
	const LObj::CPtr<IAlgorithm> algorithm =
	    factory->CreateAlgorithm(LObj::CSize(info->GetWidth(), info->GetHeight()), corners, true);
	return IImageTransformer::TransformImage(image, algorithm.Ptr(), nullptr);
}

void CDetectorMobile::cutImage(const IImage* image, LObj::CArray<LObj::CPtr<const IImage>>& segments) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(segments.IsEmpty());
	// The last columns and rows beyond three whole segments are left out.
	const IImageInfo* info = image->GetImageInfo();
	// Integer division: a width of 1000 gives segments of 333 columns and leaves out column 999.
	const int width = info->GetWidth() / segmentsPerSide;
	const int height = info->GetHeight() / segmentsPerSide;
	for (int row = 0; row < segmentsPerSide; row++) {
		for (int column = 0; column < segmentsPerSide; column++) {
			const LObj::CRect rect(column * width, row * height, (column + 1) * width, (row + 1) * height);
			segments.Add(CutImage(image, rect, nullptr));
		}
	}
}

void CDetectorMobile::postProcessResults()
{
	// Also sets the second group to 4 with confidence 0, which is what remains when the first
	// group is clear or when group 4 comes second.
	result->Reset();
	std::array<float, MobileGroupCount> values{};
	for (const std::array<float, MobileGroupCount>& output : outputs) {
		for (int group = 0; group < MobileGroupCount; group++) {
			values[group] += output[group];
		}
	}
	float squares = 0;
	for (const float value : values) {
		squares += value * value;
	}
	// A sum of squares cannot be negative, so this check fails only when an output was NaN.
	LOBJ_CHECK(squares >= 0);
	// The small term keeps the division defined when all sums are zero. The values are scaled to
	// unit length, not to a sum of one: sums 3, 4, 0, 0, 0 become about 0.6, 0.8, 0, 0, 0, giving
	// first group 1 with 0.8 and second group 0 with 0.6.
	const float norm = std::sqrt(squares) + 1.1920929e-7f;
	for (float& value : values) {
		value /= norm;
	}
	result->FirstGroup = largest(values);
	result->FirstGroupConfidence = values[result->FirstGroup];
	// At 0.99 the other four values together have a length of at most about 0.14, as the squares
	// add up to one.
	if (result->FirstGroupConfidence >= clearConfidence) {
		return;
	}
	// Cleared so that the next search finds the runner-up; the first group's confidence is already
	// stored.
	values[result->FirstGroup] = 0;
	const int second = largest(values);
	// Group 4 stays the second group's default unless another outweighs it.
	if (second != MobileGroupCount - 1) {
		result->SecondGroup = second;
		result->SecondGroupConfidence = values[second];
	}
}

} // namespace Image::LanguageGroup
