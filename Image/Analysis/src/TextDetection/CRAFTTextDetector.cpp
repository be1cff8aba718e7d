/*
 * Turns an image into a list of text objects by way of a convolutional network. DetectText loads
 * the network, reads its metaparameters, brings the image to an aligned input size, runs the
 * network and hands the output to a post-processor. The converter recorded by the stretch is then
 * inverted to carry the objects back to the source image. Two clean-up passes come last, since
 * mapping back to whole pixels can make neighbouring corners or points coincide.
 */
#include "CRAFTTextDetector.h"

#include "CRAFTMetaparams.h"
#include "CRAFTPostprocess.h"
#include "DetectedCRAFTTextObject.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <algorithm>

namespace Image {

namespace {

// One preparation of the image and the post-processing of its network run.
struct CPostprocessInfo
{
	double Quality = 0;
	LObj::CPtr<CCRAFTPostProcessor> PostProcessor;
	// The whole preparation, and its stretch step.
	LObj::CPtr<ICompoundCoordinatesConverter> ImageConverter;
	LObj::CPtr<ICompoundCoordinatesConverter> StretchConverter;
};

bool hasZeroSide(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle)
{
	// Each pair names two neighbouring corners, so the four pairs cover the whole outline.
	// Coinciding opposite corners, such as 0 and 2, are not caught.
	static constexpr int sides[4][2] = {{3, 0}, {1, 2}, {0, 1}, {2, 3}};
	return std::any_of(std::begin(sides), std::end(sides),
	                   [&](const int* side) { return quadrangle[side[0]] == quadrangle[side[1]]; });
}

} // namespace

void CCRAFTDetector::removeDegenerateObjects(IDetectedObjects& objects)
{
	LObj::CArray<LObj::CPtr<IDetectedObject>>& entries = objects.AsArray();
	int kept = 0;
	for (int i = 0; i < entries.Size(); i++) {
		// Compacts in place: kept never passes i, so no unread entry is overwritten. With A, B, C
		// and a degenerate B, C moves to index 1 and the size becomes 2.
		if (!hasZeroSide(entries[i]->Quadrangle())) {
			entries[kept++] = entries[i];
		}
	}
	entries.SetSize(kept);
}

void CCRAFTDetector::cleanCentralLines(IDetectedObjects& objects)
{
	LObj::CArray<LObj::CPtr<IDetectedObject>>& entries = objects.AsArray();
	for (LObj::CPtr<IDetectedObject>& entry : entries) {
		const auto* object = dynamic_cast<const CCRAFTTextObject*>(entry.Ptr());
		LOBJ_CHECK(object != nullptr);
		const LObj::COptional<Cobalt::Geometry::CPolyline> central = object->CentralPolyline();
		LOBJ_CHECK(central.IsValid());
		Cobalt::Geometry::CPolyline line = central.Value();
		// Walks from the end so that a deletion does not shift the pairs still to be compared. P,
		// P, Q, Q loses index 3, then index 1, and leaves P, Q; a line of equal points keeps one,
		// and an empty line skips the loop.
		for (int i = line.Size() - 1; i >= 1; i--) {
			if (line[i] == line[i - 1]) {
				line.DeleteAt(i);
			}
		}
		if (line.Size() != central.Value().Size()) {
			entry = CreateCRAFTTextObject(object->Quadrangle(), line, object->Quality());
		}
	}
}

const wchar_t* const CCRAFTDetector::CRAFTPatternFilename = L"CRAFTdistilated.cnnmodel";

CCRAFTDetector::CCRAFTDetector(const CCRAFTDetectorParams& params) : params(params)
{
	LOBJ_CHECK(checkParams(params));
}

bool CCRAFTDetector::checkParams(const CCRAFTDetectorParams& checked) const
{
	// Both ends count as valid; not-a-number fails the comparison and so the check.
	const auto isShare = [](double value) { return value >= 0 && value <= 1; };
	return isShare(checked.AffinityThreshold) && isShare(checked.RegionThreshold) &&
	       isShare(checked.MinTextScore) && checked.MinWordArea >= 0;
}

LObj::CSize CCRAFTDetector::calcImageSize(LObj::CSize imageSize, const CCRAFTMetaparams* metaparams,
                                          LObj::rational scale) const
{
	LOBJ_CHECK(metaparams != nullptr && metaparams->SizeAlignment > 0);
	const int32_t alignment = metaparams->SizeAlignment;
	const auto align = [&](int32_t side) {
		// The side is capped before half the alignment is added, then cut down to a multiple. With
		// an alignment of 32, 100 gives 116 and then 96, while 112 gives 128; 15 ends at 0 and
		// fails the check below.
		side = side >= 1 ? std::min(side, MaxInputSide) + alignment / 2 : side - alignment / 2;
		side -= side % alignment;
		// Rounding up can pass the cap when the cap is no multiple of the alignment: at 1000,
		// 32512 becomes 33012, then 33000, and is brought down to 32000.
		if (side > MaxInputSide) {
			side = MaxInputSide - MaxInputSide % alignment;
		}
		LOBJ_CHECK(side > 0 && side <= MaxInputSide);
		return side;
	};
	const LObj::CSize scaled = imageSize * scale;
	return LObj::CSize(align(scaled.cx), align(scaled.cy));
}

LObj::CPtr<IDetectedObjects> CCRAFTDetector::DetectText(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	const LObj::CPtr<Cnn::IStorage> network = patterns->LoadMutableExportedCnn(CRAFTPatternFilename);
	Cnn::CImageRunner runner(network.Ptr());
	const CCRAFTMetaparams metaparams = GetMetaparams(network.Ptr());

	const IImageInfo* info = image->GetImageInfo();
	// The alignment comes from the network, which is why the network is loaded even for an image
	// that is too small.
	if (info->GetWidth() < metaparams.SizeAlignment || info->GetHeight() < metaparams.SizeAlignment) {
		return CreateDetectedObjects();
	}
	CPostprocessInfo run;
	run.ImageConverter = CreateConverter();
	LObj::CPtr<const IImage> prepared(image);
	if (image->GetFormat() == IF_BlackAndWhite) {
		prepared = ConvertToGrayImage(image, nullptr);
	}
	const LObj::CSize imageSize(prepared->GetImageInfo()->GetWidth(), prepared->GetImageInfo()->GetHeight());
	const LObj::CSize inputSize = calcImageSize(imageSize, &metaparams, params.SourceScale);
	run.StretchConverter = CreateConverter();
	LObj::CPtr<const IImage> input = prepared;
	if (inputSize != imageSize) {
		input = StretchImage(prepared.Ptr(), inputSize, 300, 300, SM_Default, run.StretchConverter.Ptr());
	}

	runner.SetInput(input.Ptr());
	runner.RunOnce(true);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();

	CCRAFTPostProccessorParams postprocessParams(params, imageSize, inputSize, metaparams.MapScale);
	postprocessParams.QuadrangleQualityLimit = 0.7;
	run.PostProcessor = new CCRAFTPostProcessor(postprocessParams);
	LObj::CArray<Cobalt::Geometry::CFixedPolygon<4>> unusedQuadrangles;
	run.Quality = run.PostProcessor->PreProcess(output.Ptr(), unusedQuadrangles);

	const LObj::CPtr<IDetectedObjects> objects = run.PostProcessor->Process();
	if (run.StretchConverter->GetStepCount() > 0) {
		run.ImageConverter->Append(run.StretchConverter.Ptr());
	}
	if (run.ImageConverter->GetStepCount() > 0) {
		const LObj::CPtr<ICoordinatesConverter> inverse =
		    CreateConvertersCreator()->CreateInverseConverter(run.ImageConverter.Ptr());
		objects->ApplyConverter(inverse.Ptr(), true);
	}
	removeDegenerateObjects(*objects);
	cleanCentralLines(*objects);
	return objects;
}

} // namespace Image
