/*
 * Finds text areas in an image by running a SegLinks network on a resized copy. Initialize loads
 * the network with its metaparams and takes over the thresholds and options, which the find
 * methods then read. The find methods all end in findClassifiedText, which aligns the input size
 * to the last stride, runs the network, decodes its outputs into words, merges them as the options
 * ask, and scales the result back to the original image. Only then are the areas rectified, from
 * the original pixels. Calls without parameters need an earlier Initialize, and the output array
 * must be empty.
 */
#include "SegLinksTextDetector.h"

#include "SegLinksMergeWordsBasic.h"
#include "SegLinksPostProcess.h"
#include "TextLineCorrector.h"

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>
#include <LinearAlgebra.h>

#include <Image/ImageTransformationServices.h>
#include <Image/TransformerParams.h>

#include <KelpML/Dnn/Dnn.h>
#include <KelpML/Dnn/Layers/BaseConvLayer.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>

#include <LObj/Errors.h>
#include <LObj/Rational.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Image {

LOBJ_REGISTER_CLASS(CSegLinksDetector, L"Image.Analysis.SegLinks");

namespace {

using FacadesDetail::CreateByName;

// Halves rounded up: (value x numerator + denominator / 2) / denominator.
int scaleRoundingUp(int value, const LObj::rational& ratio)
{
	// The product is formed in 64 bits so that large sides do not overflow. For example, 5 at
	// ratio 1/2 gives (5 + 1) / 2 = 3.
	return static_cast<int>((int64_t{value} * ratio.numerator() + ratio.denominator() / 2) /
	                        ratio.denominator());
}

// The nearest multiple of the stride, halves rounded up.
int alignToStride(int side, int stride)
{
	// With stride 32, a side of 100 gives 116 - 20 = 96 and a side of 112 gives 128. Sides below
	// half a stride give 0, which getRescaledImageSize raises to one stride.
	const int sum = side < 1 ? side - stride / 2 : side + stride / 2;
	return sum - sum % stride;
}

// Clears the initialised flag when the call ends, by return or by exception.
class CInitializationScope
{
public:
	explicit CInitializationScope(bool& flag) : flag(flag) {}
	~CInitializationScope() { flag = false; }
	// A copy would clear the flag at its own end, while the first scope is still open.
	CInitializationScope(const CInitializationScope&) = delete;
	CInitializationScope& operator=(const CInitializationScope&) = delete;

private:
	bool& flag;
};

void clearRectification(CSegLinksTextArea& area)
{
	area.ToRectified = LObj::CMatrix<double, 3, 3>();
	area.FromRectified = LObj::CMatrix<double, 3, 3>();
	area.RectifiedImage = nullptr;
}

} // namespace

// Null parameters select the default parameter object. The members are assigned only after the
// network and its metaparams have passed the checks, so a failed load leaves the previous network
// in place.
void CSegLinksDetector::Initialize(const ISegLinksDetectorParams* params)
{
	LObj::CPtr<const ISegLinksDetectorParams> actual(params);
	if (actual == nullptr) {
		actual = CreateByName<ISegLinksDetectorParams>(L"Image.Analysis.SegLinksDetectorParams");
	}
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	const LObj::CUnicodeString fileName = NetNameEnum::GetFileName(actual->GetNetType());
	LObj::CPtr<Cnn::IStorage> loaded = patterns->LoadMutableExportedCnn(fileName);
	LOBJ_CHECK(loaded != nullptr);
	// The metaparams carry the strides and the input and output names, so a network with
	// metaparams of another type cannot be used here.
	const auto* loadedMetaparams = dynamic_cast<const CSeglinksMetaparams*>(loaded->GetMetaparamsObject());
	LOBJ_CHECK(loadedMetaparams != nullptr);

	network = std::move(loaded);
	metaparams = LObj::CPtr<const CSeglinksMetaparams>(loadedMetaparams);
	runner.SetCnn(network.Ptr());
	segmentThreshold = actual->GetSegmentScoreThreshold();
	linkThreshold = actual->GetLinksScoreThreshold();
	postProcessorOptions = actual->GetPostProcessorOptions();
	searchMode = actual->GetSearchMode();
	omitImages = actual->GetOmitImages();
	isInitialized = true;
}

// Loads the network for this one call. Afterwards the flag is cleared, so the overloads without
// parameters fail until Initialize is called again, even though the network itself stays in its
// member.
void CSegLinksDetector::FindText(const IImage* image, const ISegLinksDetectorParams* params,
                                 LObj::CArray<CSegLinksTextArea>& areas)
{
	LOBJ_CHECK(image != nullptr);
	Initialize(params);
	const CInitializationScope scope(isInitialized);
	findText(image, calcOptimalImageSize(image), areas);
}

void CSegLinksDetector::FindText(const IImage* image, LObj::CArray<CSegLinksTextArea>& areas)
{
	findText(image, calcOptimalImageSize(image), areas);
}

// The size is a wish for the network input: findClassifiedText still aligns it to the stride. The
// areas come back in pixels of the original image in any case.
void CSegLinksDetector::FindText(const IImage* image, const LObj::CSize& size,
                                 LObj::CArray<CSegLinksTextArea>& areas)
{
	findText(image, size, areas);
}

void CSegLinksDetector::FindClassifiedText(const IImage* image, LObj::CArray<CClassifiedTextArea>& areas)
{
	findClassifiedText(image, calcOptimalImageSize(image), areas);
}

// Read from the network's layers, so nothing has to be run. Each output must give the same class
// count, the first with 23 geometry channels and the others with 31.
int CSegLinksDetector::GetClassesCount() const
{
	const CSeglinksMetaparams& meta = checkedMetaparams();
	LOBJ_CHECK(meta.Strides.Size() == meta.OutputNames.Size());
	LOBJ_CHECK(!meta.OutputNames.IsEmpty());
	int classes = 0;
	for (int i = 0; i < meta.OutputNames.Size(); i++) {
		const int layerClasses =
		    CSegLinkPostProcess::GetClassCount(getSinkLayerChannelsCount(meta.OutputNames[i]), i);
		LOBJ_CHECK(i == 0 || layerClasses == classes);
		classes = layerClasses;
	}
	return classes;
}

int CSegLinksDetector::EvalMinDimensionSide() const
{
	const int side = checkedMetaparams().MinDimensionSide;
	switch (searchMode) {
	case ISegLinksDetectorParams::SM_Half:
		return side / 2;
	case ISegLinksDetectorParams::SM_AsStored:
		return side;
	case ISegLinksDetectorParams::SM_Double:
		return side * 2;
	default:
		LOBJ_CHECK(false);
	}
	// Not reached after the failed check; it only gives the function a value on every path.
	return side;
}

// A ratio and its inverse give the same size, with the longer side as the width. With a short side
// of 512, a last stride of 64 and a ratio of 1.3, the long side is 665.6, rounded to 666 and
// aligned to 640.
LObj::CSize CSegLinksDetector::EvalOptimalSizeForAspectRatio(double aspectRatio) const
{
	LOBJ_CHECK(aspectRatio > 0);
	const int shortSide = EvalMinDimensionSide();
	const int stride = lastStride();
	// The short side is returned as it is, so it must already be a multiple of the stride.
	LOBJ_CHECK(shortSide % stride == 0);
	const double ratio = aspectRatio < 1 ? 1 / aspectRatio : aspectRatio;
	const int longSide = static_cast<int>(std::lround(shortSide * ratio));
	return LObj::CSize(alignToStride(longSide, stride), shortSide);
}

void CSegLinksDetector::findText(const IImage* image, const LObj::CSize& size,
                                 LObj::CArray<CSegLinksTextArea>& areas)
{
	LOBJ_CHECK(areas.IsEmpty());
	LOBJ_CHECK(isInitialized);
	LObj::CArray<CClassifiedTextArea> classified;
	findClassifiedText(image, size, classified);
	areas.SetBufferSize(classified.Size());
	for (const CClassifiedTextArea& area : classified) {
		// Copies only the base part; the class probabilities and the segments are dropped.
		areas.Add(static_cast<const CSegLinksTextArea&>(area));
	}
}

void CSegLinksDetector::findClassifiedText(const IImage* image, const LObj::CSize& size,
                                           LObj::CArray<CClassifiedTextArea>& areas)
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(areas.IsEmpty());
	LOBJ_CHECK(isInitialized);
	const CSeglinksMetaparams& meta = checkedMetaparams();
	// From here on the aligned size counts, not the requested one: the decoded coordinates are
	// pixels of this input.
	const LObj::CSize input = getRescaledImageSize(size);
	const IImageInfo* info = image->GetImageInfo();
	const LObj::CSize imageSize(info->GetWidth(), info->GetHeight());
	// A single resolution is computed below and passed for both axes, so the two must be equal.
	LOBJ_CHECK(info->GetHorizontalResolution() == info->GetVerticalResolution());
	// The resolution shrinks with the width: 2000 pixels at 300 reduced to 1024 give 153.6 before
	// rounding. The product is formed in 64 bits.
	const int resolution =
	    LObj::rational(int64_t{input.cx} * info->GetHorizontalResolution(), imageSize.cx).Round();

	LObj::CPtr<const IImage> networkImage(image);
	if (input != imageSize) {
		networkImage = StretchImage(image, input, resolution, resolution, SM_Default, nullptr);
	}
	// Tested after the stretch, because the image that goes to the network is the one that has to
	// be in colour.
	if (networkImage->GetFormat() != IF_Color) {
		networkImage = ConvertToColorImage(networkImage.Ptr(), nullptr);
	}
	// Without input names the runner gets the image unnamed; otherwise each named input receives
	// the same image.
	if (meta.InputNames.IsEmpty()) {
		runner.SetInput(networkImage.Ptr());
	} else {
		for (const LObj::CUnicodeString& name : meta.InputNames) {
			runner.SetInput(networkImage.Ptr(), LObj::Utf8FromUnicode(name));
		}
	}
	runner.RunOnce(false);
	LObj::CArray<LObj::CPtr<const KelpML::CDnnBlob>> blobs;
	// The outputs are collected in the order of the names, which must match the order of the
	// strides, densest first.
	for (const LObj::CUnicodeString& name : meta.OutputNames) {
		blobs.Add(LObj::CPtr<const KelpML::CDnnBlob>(runner.GetOutputResult(LObj::Utf8FromUnicode(name))));
	}
	CSegLinkPostProcess postProcess(blobs, meta.Strides);
	postProcess.Process(segmentThreshold, linkThreshold, areas);

	// Merging and angle correction work in network pixels, so they get the network image and must
	// come before the scaling.
	mergeWordsAndCorrectResults(areas, networkImage.Ptr());
	scaleToOriginalSize(areas, input, imageSize);
	if (omitImages) {
		for (CClassifiedTextArea& area : areas) {
			clearRectification(area);
		}
	} else {
		// Rectification samples the original image, so the quadrangles must already be in its
		// coordinates.
		transformTextAreas(areas, image);
	}
}

// Brings the shorter side down to the network's minimum side and keeps the proportions. The ratio
// is capped at 1, so small images are not enlarged: with a minimum side of 512, 2000 x 1000
// becomes 1024 x 512 and 300 x 200 stays.
LObj::CSize CSegLinksDetector::calcOptimalImageSize(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	const IImageInfo* info = image->GetImageInfo();
	const int width = info->GetWidth();
	const int height = info->GetHeight();
	LObj::rational ratio(EvalMinDimensionSide(), std::min(width, height));
	ratio = std::min(ratio, LObj::rational(1));
	return LObj::CSize(scaleRoundingUp(width, ratio), scaleRoundingUp(height, ratio));
}

// Each side is aligned on its own, so the proportions can shift slightly. At least one stride is
// kept, since a side of 0 would leave the network no input.
LObj::CSize CSegLinksDetector::getRescaledImageSize(const LObj::CSize& size) const
{
	const int stride = lastStride();
	return LObj::CSize(std::max(alignToStride(size.cx, stride), stride),
	                   std::max(alignToStride(size.cy, stride), stride));
}

// The sink itself only passes data on, so the count comes from the layer feeding it: the filters
// of a convolution or the elements of a fully connected layer. Any other source fails the check.
int CSegLinksDetector::getSinkLayerChannelsCount(const LObj::CUnicodeString& outputName) const
{
	LOBJ_CHECK(network != nullptr);
	const KelpML::CSinkLayer* sink = network->GetSinkLayer(LObj::Utf8FromUnicode(outputName));
	LOBJ_CHECK(sink != nullptr);
	LOBJ_CHECK(sink->GetInputCount() == 1);
	const LObj::CPtr<KelpML::CBaseLayer> source = network->GetDnn()->GetLayer(sink->GetInputName(0).Ptr());
	LOBJ_CHECK(source != nullptr);
	if (const auto* conv = dynamic_cast<const KelpML::CBaseConvLayer*>(source.Ptr())) {
		return conv->GetFilterCount();
	}
	if (const auto* fullyConnected = dynamic_cast<const KelpML::CFullyConnectedLayer*>(source.Ptr())) {
		return fullyConnected->GetNumberOfElements();
	}
	LOBJ_CHECK(false);
	return 0;
}

// The options are ordered steps, each including the ones before it: merge the words, correct the
// angles, then merge the lines and correct once more. The comparisons rely on that order of the
// enum values. With no words or PPO_None the areas stay as decoded.
void CSegLinksDetector::mergeWordsAndCorrectResults(LObj::CArray<CClassifiedTextArea>& areas,
                                                    const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	if (areas.IsEmpty() || postProcessorOptions == ISegLinksDetectorParams::PPO_None) {
		return;
	}
	LOBJ_CHECK(postProcessorOptions >= ISegLinksDetectorParams::PPO_MergeWords &&
	           postProcessorOptions <= ISegLinksDetectorParams::PPO_MergeLinesAndCorrectAgain);
	LObj::CArray<CClassifiedTextArea> lines;
	CSegLinkMergeWordsBasic().MergeWordsToLines(lines, areas, image);
	if (postProcessorOptions >= ISegLinksDetectorParams::PPO_MergeWordsAndCorrectAngles) {
		const CTextLineCorrector corrector;
		CTextLineCorrector::CPoints points;
		corrector.FindVanishPoints(image, lines, points);
		corrector.CorrectAngle(image, lines, points);
		if (postProcessorOptions == ISegLinksDetectorParams::PPO_MergeLinesAndCorrectAgain) {
			corrector.MergeObjectsToLines(image, lines, points);
			// The merge has changed the lines, so the vanishing points found for the old ones are
			// discarded and searched again before the second correction.
			points.DeleteAll();
			corrector.FindVanishPoints(image, lines, points);
			corrector.CorrectAngle(image, lines, points);
		}
	}
	areas = std::move(lines);
}

const CSeglinksMetaparams& CSegLinksDetector::checkedMetaparams() const
{
	LOBJ_CHECK(metaparams != nullptr);
	return *metaparams;
}

int CSegLinksDetector::lastStride() const
{
	const CSeglinksMetaparams& meta = checkedMetaparams();
	LOBJ_CHECK(!meta.Strides.IsEmpty());
	const int stride = meta.Strides.Last();
	LOBJ_CHECK(stride > 0);
	return stride;
}

// The two scales differ when the sides were aligned separately: 1000 x 700 run at 736 x 512 gives
// about 1.359 and 1.367.
void CSegLinksDetector::scaleToOriginalSize(LObj::CArray<CClassifiedTextArea>& areas, const LObj::CSize& from,
                                            const LObj::CSize& to)
{
	if (from == to) {
		return;
	}
	LOBJ_CHECK(from.cx >= 1 && from.cy >= 1);
	const double scaleX = static_cast<double>(to.cx) / from.cx;
	const double scaleY = static_cast<double>(to.cy) / from.cy;
	for (CClassifiedTextArea& area : areas) {
		scaleToOriginalSize(area, scaleX, scaleY);
	}
}

void CSegLinksDetector::scaleToOriginalSize(CSegLinksTextArea& area, double scaleX, double scaleY)
{
	for (int i = 0; i < area.Quadrangle.Size(); i++) {
		area.Quadrangle[i].x *= scaleX;
		area.Quadrangle[i].y *= scaleY;
	}
	// Scales the direction vector and takes its angle again. With scales 2 and 1, a direction of
	// 45 degrees becomes about 26.6 degrees.
	area.Angle = std::atan2(scaleY * std::sin(area.Angle), scaleX * std::cos(area.Angle));
	const double c = std::cos(area.Angle);
	const double s = std::sin(area.Angle);
	const double along = std::hypot(scaleX * c, scaleY * s);
	const double across = std::hypot(scaleX * s, scaleY * c);
	area.Width *= along;
	area.Height *= across;
	area.SegmentHeight *= across;
}

void CSegLinksDetector::transformTextAreas(LObj::CArray<CClassifiedTextArea>& areas, const IImage* image)
{
	for (CClassifiedTextArea& area : areas) {
		transformTextArea(area, image);
	}
}

// Maps the quadrangle onto an upright rectangle of the area's width and height and stores the
// image with both matrices. The fields are cleared first, so each early return leaves an area
// without a rectified image instead of stale data.
void CSegLinksDetector::transformTextArea(CSegLinksTextArea& area, const IImage* image)
{
	clearRectification(area);
	const LObj::CSize outputSize(static_cast<int>(std::lround(area.Width)),
	                             static_cast<int>(std::lround(area.Height)));
	// Areas that round to zero pixels in either direction have no image to produce.
	if (outputSize.cx < 1 || outputSize.cy < 1) {
		return;
	}
	const CFPoint source[4] = {area.Quadrangle[0], area.Quadrangle[1], area.Quadrangle[2],
	                           area.Quadrangle[3]};
	// The corners must follow the order of the quadrangle: corner 0 goes to the origin, and the
	// side from 0 to 1 becomes the top edge along the width.
	const CFPoint target[4] = {CFPoint(0, 0), CFPoint(area.Width, 0), CFPoint(area.Width, area.Height),
	                           CFPoint(0, area.Height)};
	LObj::CMatrix<double, 3, 3> toRectified;
	// A degenerate quadrangle has no usable mapping. The singularity test also protects the
	// inversion at the end.
	if (!CreateByName<IImageTransformationServices>(L"Image.ImageTransformationServices")
	         ->GetProjectiveMatrix(source, target, toRectified.GetPtr()) ||
	    CLinearAlgebraMethods::Is3by3MatrixSingular(toRectified)) {
		return;
	}
	const LObj::CPtr<IProjectiveTransformationParams> params =
	    CreateByName<IProjectiveTransformationParams>(L"Image.ProjectiveTransformationParams");
	params->SetMatrix(toRectified.GetPtr());
	params->SetOutputSize(outputSize);
	area.RectifiedImage = PerformProjectiveTransformation(image, params.Ptr(), nullptr);
	area.ToRectified = toRectified;
	area.FromRectified = CLinearAlgebraMethods::Invert3by3Matrix(toRectified);
}

} // namespace Image
