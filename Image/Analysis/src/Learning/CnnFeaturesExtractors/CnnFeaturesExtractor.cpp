/*
 * Runs an image through a named network and returns the network's output as a feature vector.
 * Initialize comes first, directly or through a loading Serialize: it fetches the network, runs it
 * once on a blank input and takes the input and output sizes from the resulting blobs. The three
 * extraction methods then share run, which converts and stretches the image, cuts it into crops if
 * the extractor type asks for them, and checks the output length. They differ only in the
 * container they fill.
 */
#include "CnnFeaturesExtractor.h"

#include <CnnRunner.h>
#include <ImageAnalysis.CnnArchitectures.h>
#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <LObj/Registry.h>

#include <cmath>

namespace Image {

LOBJ_REGISTER_CLASS(CCnnFeaturesExtractor, L"Image.Analysis.CnnFeaturesExtractorClass");

// The entry with the null name ends the search in Initialize(TCnnName), so it must stay last. The
// table holds addresses, so it does not need the name strings to be constructed before it.
const CCnnNameEnumEntry CnnNameEnum[] = {
    {CN_FastConvolutionalNet, &FastConvolutionalNet}, {CN_ResNet18, &ResNet18},
    {CN_ResNet50Compressed, &ResNet50Compressed},     {CN_MobileNetV3ImageNet, &MobileNetV3ImageNet},
    {CN_MobileNetV3Docs, &MobileNetV3Docs},           {0, nullptr},
};

namespace {

struct CInputBlobDimensions
{
	int32_t Height;
	int32_t Width;
	int32_t Channels;
};

// What each architecture's network takes.
const CInputBlobDimensions* findInputDimensions(const LObj::CUnicodeString& architecture)
{
	static const struct
	{
		const LObj::CUnicodeString& Architecture;
		CInputBlobDimensions Dimensions;
	} inputs[] = {
	    {FastConvolutionalNet, {227, 227, 1}}, {ResNet50Compressed, {225, 225, 3}}, {ResNet18, {256, 256, 1}},
	    {MobileNetV3ImageNet, {224, 224, 3}},  {MobileNetV3Docs, {224, 224, 3}},
	};
	for (const auto& input : inputs) {
		if (input.Architecture == architecture) {
			return &input.Dimensions;
		}
	}
	return nullptr;
}

enum TInternalImageFormat
{
	IIF_BlackAndWhite = 0,
	IIF_Gray = 1,
	IIF_Color = 2,
};

// A copy of the image in the kind, stretched to the size; keeping the aspect ratio, the shorter side
// gets the size's side.
LObj::CPtr<const IImage> convertAndStretch(const IImage* image, TInternalImageFormat kind,
                                           const LObj::CSize& size, bool keepAspectRatio)
{
	LOBJ_CHECK(kind != IIF_BlackAndWhite);
	const LObj::CPtr<IImage> converted =
	    kind == IIF_Color ? ConvertToColorImage(image, nullptr) : ConvertToGrayImage(image, nullptr);
	const IImageInfo* info = image->GetImageInfo();
	LObj::CSize target = size;
	if (keepAspectRatio) {
		const int width = info->GetWidth();
		const int height = info->GetHeight();
		// For a size of 256 x 256, an image 600 wide and 900 high becomes 256 x 384, and one 900 x
		// 600 becomes 384 x 256. The product comes before the division, which drops the fraction.
		target = height > width ? LObj::CSize(size.cx, height * size.cy / width)
		                        : LObj::CSize(width * size.cy / height, size.cy);
	}
	return StretchImage(converted.Ptr(), target, info->GetHorizontalResolution(),
	                    info->GetVerticalResolution(), SM_Default, nullptr);
}

// The 14 is the seven places in crops, each taken plain and mirrored; it must agree with the
// cropCount checked there.
int cropsPerImage(TFeaturesExtractorType type)
{
	return type == FET_MultiCrop ? 14 : 1;
}

} // namespace

void CCnnFeaturesExtractor::Initialize(const LObj::CUnicodeString& name)
{
	// An extractor is initialised once; a second call, or loading into an initialised one, fails
	// here.
	LOBJ_CHECK(network == nullptr && !isInitialized);
	architecture = name;
	network = CImageAnalysisPatternsManager::GetObjectW()->GetNamedCnn(name);
	LOBJ_CHECK(network != nullptr);
	// Must precede the size queries below, which read the blobs that this run leaves at the source
	// and the sink.
	runOnBlankInput();

	LObj::CArray<LObj::CString> names;
	network->GetInputNames(names);
	LOBJ_CHECK(names.Size() == 1);
	network->GetOutputNames(names);
	LOBJ_CHECK(names.Size() == 1);

	const LObj::CPtr<KelpML::CDnnBlob>& output = network->GetDefaultSinkLayer()->GetBlob();
	LOBJ_CHECK(output != nullptr);
	// The blank run has one object, so this is the output of one crop times the number of crops:
	// 512 values give 7168 for FET_MultiCrop. The type must already be set, as Serialize does when
	// loading.
	featureVectorSize = output->GetHeight() * output->GetWidth() * output->GetDepth() *
	                    output->GetChannelsCount() * cropsPerImage(extractorType);
	const LObj::CPtr<KelpML::CDnnBlob>& input = network->GetDefaultSourceLayer()->GetBlob();
	inputSize = LObj::CSize(input->GetWidth(), input->GetHeight());
	// Dividing by the ratio makes the scan larger than the input, so that crops have room to move:
	// a ratio of 0.875 would turn 224 into 256.
	scanSize = LObj::CSize(static_cast<int>(std::ceil(inputSize.cx / static_cast<double>(cropRatio))),
	                       static_cast<int>(std::ceil(inputSize.cy / static_cast<double>(cropRatio))));
	LOBJ_CHECK(scanSize.cx > inputSize.cx && scanSize.cy > inputSize.cy);
	// Set last, so extraction is refused until all the sizes are known.
	isInitialized = true;
}

void CCnnFeaturesExtractor::Initialize(TCnnName name)
{
	for (const CCnnNameEnumEntry* entry = CnnNameEnum; entry->Name != nullptr; entry++) {
		if (entry->Value == name) {
			Initialize(*entry->Name);
			return;
		}
	}
	// A negated string literal is false, so this check fails whenever it is reached and shows its
	// text as the reason.
	LOBJ_CHECK(!"architecture value in CnnNameEnum");
}

int CCnnFeaturesExtractor::GetFeatureVectorSize() const
{
	LOBJ_CHECK(isInitialized);
	return featureVectorSize;
}

void CCnnFeaturesExtractor::SetExtractorType(TFeaturesExtractorType type)
{
	LOBJ_CHECK(isInitialized);
	if (type != extractorType) {
		// Dividing first is exact, because the size is a multiple of the old crop count: 7168 / 14
		// * 1 = 512, and back 512 / 1 * 14 = 7168.
		featureVectorSize = featureVectorSize / cropsPerImage(extractorType) * cropsPerImage(type);
		extractorType = type;
	}
}

KelpML::CSparseFloatVector CCnnFeaturesExtractor::ExtractFeatures(const IImage* image) const
{
	const LObj::CPtr<KelpML::CDnnBlob> output = run(image);
	LObj::CArray<float> values;
	values.SetSize(featureVectorSize);
	output->CopyTo(values.GetPtr());
	KelpML::CSparseFloatVector features;
	for (int i = 0; i < values.Size(); i++) {
		features.SetAt(i, values[i]);
	}
	return features;
}

KelpML::CFloatVector CCnnFeaturesExtractor::ExtractDenseFeatures(const IImage* image) const
{
	const LObj::CPtr<KelpML::CDnnBlob> output = run(image);
	KelpML::CFloatVector features(featureVectorSize);
	output->CopyTo(features.GetPtr());
	return features;
}

void CCnnFeaturesExtractor::ExtractRawFeatures(const IImage* image,
                                               LObj::CFastArray<float, 1>& features) const
{
	const LObj::CPtr<KelpML::CDnnBlob> output = run(image);
	features.SetSize(featureVectorSize);
	output->CopyTo(features.GetPtr());
}

// Only the architecture name and the extractor type are stored; loading fetches the network again
// by name. Version 2 is written, versions 1 and 2 are read.
void CCnnFeaturesExtractor::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		LOBJ_CHECK(isInitialized);
		archive.SerializeVersion(2);
		archive << architecture;
		archive.WriteSmallValue(extractorType);
		return;
	}
	const int version = archive.SerializeVersion(2);
	if (version < 1) {
		archive.ThrowBadArchiveVersion();
	}
	LObj::CUnicodeString name;
	archive >> name;
	if (version == 1) {
		// The sizes of the first version follow from the network.
		LObj::CSize storedInputSize;
		LObj::CSize storedScanSize;
		// The two sizes are read only to bring the archive to the extractor type behind them, then
		// dropped.
		archive >> storedInputSize >> storedScanSize;
	}
	const int type = archive.ReadSmallValue();
	// Set before Initialize, which multiplies the feature size by the crop count of this type.
	extractorType = static_cast<TFeaturesExtractorType>(type);
	Initialize(name);
}

void CCnnFeaturesExtractor::runOnBlankInput()
{
	const CInputBlobDimensions* dimensions = findInputDimensions(architecture);
	LOBJ_CHECK(dimensions != nullptr);
	KelpML::CDnn* dnn = network->GetDnn();
	KelpML::CSourceLayer* source = network->GetDefaultSourceLayer();
	LOBJ_CHECK(dnn != nullptr && source != nullptr && network->GetDefaultSinkLayer() != nullptr);
	// The network's memory manager stays in force until the function returns, so it covers both
	// the blank blob and the run.
	const LObj::CMemoryManagerSwitcher memory(network->GetMemoryManager());
	const LObj::CPtr<KelpML::CDnnBlob> blank =
	    KelpML::CDnnBlob::Create2DImageBlob(dnn->GetMathEngine(), KelpML::CT_Float, 1, 1, dimensions->Height,
	                                        dimensions->Width, dimensions->Channels);
	// The values do not matter; the run serves to give the blobs their shapes. The blank blob
	// stays at the source, where Initialize reads the input size.
	blank->Fill(0.f);
	source->SetBlob(blank);
	dnn->RunOnce();
}

LObj::CPtr<KelpML::CDnnBlob> CCnnFeaturesExtractor::run(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(isInitialized);
	const TInternalImageFormat kind =
	    network->GetDefaultSourceLayer()->GetBlob()->GetChannelsCount() == 3 ? IIF_Color : IIF_Gray;
	LObj::CArray<LObj::CPtr<const IImage>> images;
	switch (extractorType) {
	case FET_WholeImage:
		images.Add(convertAndStretch(image, kind, inputSize, false));
		break;
	case FET_MultiCrop:
		images = crops(convertAndStretch(image, kind, scanSize, true).Ptr());
		break;
	default:
		LOBJ_CHECK(!"extractor type 0 or 1");
	}
	Cnn::CImageRunner runner(network.Ptr());
	runner.SetInput(images);
	runner.RunOnce(false);
	LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	// Extraction copies the whole output into a buffer of featureVectorSize values, so a different
	// length would overrun the buffer or leave part of it unset.
	LOBJ_CHECK(output != nullptr && output->GetDataSize() == featureVectorSize);
	return output;
}

LObj::CArray<LObj::CPtr<const IImage>> CCnnFeaturesExtractor::crops(const IImage* stretched) const
{
	// The free room on each axis. The shorter side was stretched to the scan size, which exceeds
	// the input size, so both are positive.
	const int dx = stretched->GetImageInfo()->GetWidth() - inputSize.cx;
	const int dy = stretched->GetImageInfo()->GetHeight() - inputSize.cy;
	const int mx = static_cast<int>(std::ceil(dx / 2.0));
	const int my = static_cast<int>(std::ceil(dy / 2.0));
	// Four corners, the centre, and the middles of the left and right edges. With input 224 x 224
	// and a stretched image 256 wide and 300 high, dx is 32, dy 76, mx 16 and my 38, so the centre
	// crop starts at (16, 38).
	const LObj::CPoint origins[] = {{0, 0}, {dx, 0}, {0, dy}, {dx, dy}, {mx, my}, {0, my}, {dx, my}};
	const LObj::CPtr<IImage> mirrored = MirrorImage(stretched, MT_LeftRight, nullptr);
	LObj::CArray<LObj::CPtr<const IImage>> result;
	for (const LObj::CPoint& origin : origins) {
		const LObj::CRect rect(origin.x, origin.y, origin.x + inputSize.cx, origin.y + inputSize.cy);
		result.Add(CutImage(stretched, rect, nullptr));
		// The same rectangle on the mirrored image shows the opposite side reversed: the crop at x
		// = 0 holds the right edge of the stretched image. Plain and mirrored crops alternate, and
		// this order fixes the order of the network's inputs.
		result.Add(CutImage(mirrored.Ptr(), rect, nullptr));
	}
	LOBJ_CHECK(result.Size() == cropCount);
	return result;
}

} // namespace Image
