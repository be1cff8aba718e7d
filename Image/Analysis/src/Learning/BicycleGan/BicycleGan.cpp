/*
 * Feeds an image to a generator network and returns the generated picture at the source's size.
 * The constructor loads the network, takes its input filler and reads the scale and delta once;
 * Generate prepares the image, runs the network, maps its output back to colour levels and
 * stretches the picture. The filler is state shared by the network and this object: the seed is
 * set through it, and its image size tells how the output is laid out.
 */
#include "BicycleGan.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <LObj/Registry.h>

#include <vector>

namespace Image {

LOBJ_REGISTER_CLASS(CBicycleGan, L"Image.Analysis.BicycleGan");

namespace {

// A generated value as a colour level: not above 0 gives 0, not below 255 gives 255, otherwise
// the value truncated.
uint8_t toLevel(float value)
{
	// Both bounds are handled before the cast, because converting a float that does not fit
	// uint8_t is undefined. Inside them 254.9 becomes 254.
	if (value <= 0) {
		return 0;
	}
	if (value >= 255) {
		return 255;
	}
	return static_cast<uint8_t>(value);
}

} // namespace

CBicycleGan::CBicycleGan()
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	network = patterns->LoadMutableExportedCnn(L"BicycleGanCnn.cnnmodel");
	LOBJ_CHECK(network != nullptr);
	filler = dynamic_cast<CBicycleGanDataFiller*>(network->GetDefaultBlobFiller());
	LOBJ_CHECK(filler != nullptr);
	// Has to follow the filler's check, since the values are read through it.
	getNormalizationValues(scale, delta);
}

void CBicycleGan::SetRandomSeed(int seed) const
{
	// The method can be const because the seed changes the filler behind the pointer, not the
	// pointer itself; later Generate calls on this object are affected.
	filler->SetSeed(seed);
}

void CBicycleGan::getNormalizationValues(LObj::CVector<float, 3>& scaleValues,
                                         LObj::CVector<float, 3>& deltaValues) const
{
	filler->GetNormalizationValues(scaleValues, deltaValues);
}

LObj::CSize CBicycleGan::getNetInputSize() const
{
	return filler->GetImageSize();
}

LObj::CPtr<IImage> CBicycleGan::preprocessing(const IImage* image) const
{
	const LObj::CPtr<IImage> stretched = EqualizeBrightnessOnImage(image, BET_LevelStretch, nullptr);
	return EqualizeBrightnessOnImage(stretched.Ptr(), BET_HistogramEqualization, nullptr);
}

LObj::CPtr<IImage> CBicycleGan::Generate(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	const IImageInfo* sourceInfo = image->GetImageInfo();
	const LObj::CSize sourceSize(sourceInfo->GetWidth(), sourceInfo->GetHeight());
	const LObj::CPtr<IImage> prepared = preprocessing(image);

	Cnn::CImageRunner runner(network.Ptr());
	runner.SetInput(prepared.Ptr());
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	LOBJ_CHECK(output != nullptr);
	const LObj::CSize size = getNetInputSize();
	const int width = size.cx;
	const int height = size.cy;
	LOBJ_CHECK(width > 0 && height > 0);
	// A larger output is accepted, and what lies beyond the first three values per pixel is
	// ignored. The buffer still takes the whole blob, as the copy is not limited to the pixels
	// used.
	LOBJ_CHECK(output->GetDataSize() >= 3 * width * height);
	std::vector<float> values(output->GetDataSize());
	output->CopyTo(values.data());

	// The network's image at its own size, in the prepared image's resolutions.
	const IImageInfo* preparedInfo = prepared->GetImageInfo();
	const int horizontalResolution = preparedInfo->GetHorizontalResolution();
	const int verticalResolution = preparedInfo->GetVerticalResolution();
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	const LObj::CPtr<IImage> generated = services->CreateImage(
	    services->CreateImageInfo(IF_Color, width, height, horizontalResolution, verticalResolution).Ptr(),
	    4);
	auto* writer = dynamic_cast<IRGBImageWriter*>(generated->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	for (int y = 0; y < height; y++) {
		CRGBColor* line = writer->GetLineBuffer(y);
		for (int x = 0; x < width; x++) {
			// Pixels lie row by row with their three channels side by side: at width 256, pixel x
			// = 2, y = 1 starts at 3 * (256 + 2) = 774.
			const float* pixel = values.data() + 3 * (static_cast<size_t>(y) * width + x);
			// Dividing by the scale and adding the delta gives the level: with scale 0.5 and delta
			// 100, a value of 10 becomes 10 / 0.5 + 100 = 120.
			line[x].Red = toLevel(pixel[0] / scale[0] + delta[0]);
			line[x].Green = toLevel(pixel[1] / scale[1] + delta[1]);
			line[x].Blue = toLevel(pixel[2] / scale[2] + delta[2]);
		}
		writer->CommitLine(y);
	}
	return StretchImage(generated.Ptr(), sourceSize, horizontalResolution, verticalResolution, SM_Default,
	                    nullptr);
}

} // namespace Image
