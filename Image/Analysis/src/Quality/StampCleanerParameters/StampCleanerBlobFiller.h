#pragma once
// The input filler of the stamp cleaner's network ("StampCleanerBlobFiller"): a colour image,
// surrounded by padding of one colour, becomes five planes per pixel, L, a and b of Lab and V and S
// of HSV (OpenCV's 8-bit encodings, what the network was trained on), each divided by 255.
//
// Settings of the input layer, section "SourceBlobFillerParams", each an integer, 0 when missing:
// "TopDelta", "BottomDelta", "LeftDelta", "RightDelta" (padding rows and columns, none negative),
// "PaddingRed", "PaddingGreen", "PaddingBlue" (the low byte of each is used). A filler that was
// never initialised or loaded pads with white.
//
// Archive form, without a version: int32 top, bottom, left and right deltas, then one byte each for
// red, green and blue of the padding colour (19 bytes).

#include <Image/Cnn/ImageSourceBlobFiller.h>

#include <LObj/Errors.h>
#include <LObj/Values.h>

#include <cstdint>
#include <vector>

namespace Image {

// Padding deltas in the settings that are negative; params: the layer name and the key.
extern const LObj::CError ERR_IMAGE_STAMP_CLEANER_NEGATIVE_PADDING;

class CStampCleanerBlobFiller : public Cnn::IImageSourceBlobFiller
{
public:
	// Planes per pixel of the input blob.
	static constexpr int ChannelCount = 5;

	void Initialize(const KelpML::CDnnSettingsReader& settings,
	                const LObj::CUnicodeString& layerName) override;
	// The image (colour) padded into object `objectIndex` of a float blob of GetBlobDescByImageSize's
	// shape for the image's size.
	void FillImageData(const IImage* image, int objectIndex, KelpML::CDnnBlob* blob) const override;
	// batch width = objectCount, height and width those of the padded input, five channels, float.
	KelpML::CBlobDesc GetBlobDescByImageSize(const LObj::CSize& imageSize, int objectCount) const override;
	// A negative delta in the archive is ERR_BAD_ARCHIVE; a failed load changes nothing.
	void Serialize(LObj::CArchive& archive) override;

	// The padded input's width and height for an image of that size.
	LObj::CSize CalcInputSize(const LObj::CSize& imageSize) const;
	// Where the image lies in the padded input.
	LObj::CRect CalcImageRect(const LObj::CSize& imageSize) const;

private:
	CRGBColor paddingColor{255, 255, 255};
	int topDelta = 0;
	int bottomDelta = 0;
	int leftDelta = 0;
	int rightDelta = 0;

	// The padded image as PH x PW pixels of red, green and blue bytes, row by row.
	std::vector<uint8_t> paddedLine(const IImage* image) const;
};

// Lab and HSV of width x height pixels of red, green and blue bytes, by the feature helper library's
// colour converter (under its allocator), into the two buffers, which must be empty.
void ConvertToLabHsv(const std::vector<uint8_t>& rgb, int width, int height, std::vector<uint8_t>& lab,
                     std::vector<uint8_t>& hsv);

} // namespace Image
