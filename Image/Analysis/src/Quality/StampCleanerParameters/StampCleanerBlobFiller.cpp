/*
 * Turns a colour image into the network's input. FillImageData has paddedLine surround the image
 * with the padding colour, ConvertToLabHsv make Lab and HSV bytes of the result, and then writes
 * five scaled floats per pixel into the blob. The four deltas and the colour come from Initialize
 * or from an archive. CalcInputSize is the one source of the padded size, for the blob's shape as
 * well as for the filling, so the two agree as long as the deltas do not change in between.
 */
#include "StampCleanerBlobFiller.h"

#include <OpenCVManager.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Image {

const LObj::CError
    ERR_IMAGE_STAMP_CLEANER_NEGATIVE_PADDING("ERR_IMAGE_STAMP_CLEANER_NEGATIVE_PADDING",
                                             "a negative padding in the stamp cleaner's settings");

LOBJ_REGISTER_CLASS(CStampCleanerBlobFiller, L"StampCleanerBlobFiller");

namespace {

const wchar_t* const section = L"SourceBlobFillerParams";

// A missing key gives 0, which means no padding on that side. The error carries the layer name and
// the key, so that the bad setting can be found.
int readDelta(const KelpML::CDnnSettingsReader& settings, const LObj::CUnicodeString& layerName,
              const wchar_t* key)
{
	const int delta = settings.GetNetworkLayerParamValue<int>(layerName, section, key, 0);
	if (delta < 0) {
		LObj::GenerateCheck(ERR_IMAGE_STAMP_CLEANER_NEGATIVE_PADDING, layerName, key);
	}
	return delta;
}

uint8_t readColour(const KelpML::CDnnSettingsReader& settings, const LObj::CUnicodeString& layerName,
                   const wchar_t* key)
{
	// Values outside a byte wrap and do not saturate: 256 gives 0, 300 gives 44 and -1 gives 255.
	return static_cast<uint8_t>(settings.GetNetworkLayerParamValue<int>(layerName, section, key, 0) & 0xFF);
}

// Writes count pixels and moves the caller's pointer past them, so successive calls and the pixel
// loop in paddedLine continue one another.
void fillPadding(uint8_t*& out, const CRGBColor& colour, int count)
{
	for (int i = 0; i < count; i++) {
		*out++ = colour.Red;
		*out++ = colour.Green;
		*out++ = colour.Blue;
	}
}

} // namespace

void CStampCleanerBlobFiller::Initialize(const KelpML::CDnnSettingsReader& settings,
                                         const LObj::CUnicodeString& layerName)
{
	// Read in the order of the settings' documentation, so that the first bad value is the one named.
	const int top = readDelta(settings, layerName, L"TopDelta");
	const int bottom = readDelta(settings, layerName, L"BottomDelta");
	const int left = readDelta(settings, layerName, L"LeftDelta");
	const int right = readDelta(settings, layerName, L"RightDelta");
	const uint8_t red = readColour(settings, layerName, L"PaddingRed");
	const uint8_t green = readColour(settings, layerName, L"PaddingGreen");
	const uint8_t blue = readColour(settings, layerName, L"PaddingBlue");
	// The members are set only after every value has been read, so an error on the way leaves the
	// former settings whole.
	topDelta = top;
	bottomDelta = bottom;
	leftDelta = left;
	rightDelta = right;
	paddingColor = CRGBColor(red, green, blue);
}

// With 4 columns left and right and 2 rows above and below, an image of 100 x 50 becomes 108 x 54,
// and CalcImageRect gives (4, 2, 104, 52).
LObj::CSize CStampCleanerBlobFiller::CalcInputSize(const LObj::CSize& imageSize) const
{
	return LObj::CSize(imageSize.cx + leftDelta + rightDelta, imageSize.cy + topDelta + bottomDelta);
}

LObj::CRect CStampCleanerBlobFiller::CalcImageRect(const LObj::CSize& imageSize) const
{
	return LObj::CRect(leftDelta, topDelta, leftDelta + imageSize.cx, topDelta + imageSize.cy);
}

KelpML::CBlobDesc CStampCleanerBlobFiller::GetBlobDescByImageSize(const LObj::CSize& imageSize,
                                                                  int objectCount) const
{
	const LObj::CSize padded = CalcInputSize(imageSize);
	KelpML::CBlobDesc desc(KelpML::CT_Float);
	desc.SetDimSize(KelpML::BD_BatchWidth, objectCount);
	desc.SetDimSize(KelpML::BD_Height, padded.cy);
	desc.SetDimSize(KelpML::BD_Width, padded.cx);
	desc.SetDimSize(KelpML::BD_Channels, ChannelCount);
	return desc;
}

// The rows are written strictly from top to bottom: the top padding, then each image row between
// its left and right padding, then the bottom padding.
std::vector<uint8_t> CStampCleanerBlobFiller::paddedLine(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Color);
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	const LObj::CSize padded = CalcInputSize(LObj::CSize(width, height));
	// Computed in 64 bits, since the product of the sides and 3 can exceed an int before the next
	// check sees it.
	const int64_t length = static_cast<int64_t>(padded.cx) * padded.cy * 3;
	// The length counts 3 bytes per pixel, so this is the number of floats the blob will need. Its
	// fitting an int makes the int products of the padding below and the int count in
	// FillImageData's copy valid too.
	LOBJ_CHECK(length * ChannelCount / 3 <= std::numeric_limits<int>::max());
	const auto* reader = dynamic_cast<const IRGBImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	std::vector<uint8_t> line(static_cast<size_t>(length));
	uint8_t* out = line.data();
	fillPadding(out, paddingColor, topDelta * padded.cx);
	for (int y = 0; y < height; y++) {
		fillPadding(out, paddingColor, leftDelta);
		const CRGBColor* row = reader->GetLine(y);
		for (int x = 0; x < width; x++) {
			*out++ = row[x].Red;
			*out++ = row[x].Green;
			*out++ = row[x].Blue;
		}
		reader->ReleaseLine(y);
		fillPadding(out, paddingColor, rightDelta);
	}
	fillPadding(out, paddingColor, bottomDelta * padded.cx);
	// Every byte must have been written exactly once; a wrong padding count would show here.
	LOBJ_CHECK(out == line.data() + line.size());
	return line;
}

void ConvertToLabHsv(const std::vector<uint8_t>& rgb, int width, int height, std::vector<uint8_t>& lab,
                     std::vector<uint8_t>& hsv)
{
	LOBJ_CHECK(lab.empty() && hsv.empty());
	const size_t length = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
	LOBJ_CHECK(rgb.size() == length);
	// Both buffers get their final size before the views take their pointers, as a later resize
	// could move the data.
	lab.resize(length);
	hsv.resize(length);
	const COpenCvObjectHolder<cvHelper::ICvColorConverter> converter = CreateOpenCVColorConverter();
	// The helper only reads its source, but its view holds a writable pointer.
	const cvHelper::CColorImageView source{width, height, const_cast<uint8_t*>(rgb.data()),
	                                       cvHelper::CColorImageView::ThreeBytesPerPixel};
	const cvHelper::CColorImageView labView{width, height, lab.data(),
	                                        cvHelper::CColorImageView::ThreeBytesPerPixel};
	const cvHelper::CColorImageView hsvView{width, height, hsv.data(),
	                                        cvHelper::CColorImageView::ThreeBytesPerPixel};
	converter.Call([&](cvHelper::ICvColorConverter& helper) {
		helper.Convert(source, labView, cvHelper::ICvColorConverter::RgbToLab);
	});
	// HSV is made from the same RGB bytes, not from the Lab result, so the two conversions do not
	// depend on each other.
	converter.Call([&](cvHelper::ICvColorConverter& helper) {
		helper.Convert(source, hsvView, cvHelper::ICvColorConverter::RgbToHsv);
	});
}

void CStampCleanerBlobFiller::FillImageData(const IImage* image, int objectIndex,
                                            KelpML::CDnnBlob* blob) const
{
	LOBJ_CHECK(blob != nullptr);
	const std::vector<uint8_t> line = paddedLine(image);
	const LObj::CSize padded =
	    CalcInputSize(LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight()));
	std::vector<uint8_t> lab;
	std::vector<uint8_t> hsv;
	ConvertToLabHsv(line, padded.cx, padded.cy, lab, hsv);
	const size_t pixels = line.size() / 3;
	// The blob must have been shaped for this image's padded size, or the copy at the end would
	// not match the object's extent.
	LOBJ_CHECK(static_cast<int64_t>(pixels) * ChannelCount == blob->GetObjectSize());
	std::vector<float> values(pixels * ChannelCount);
	constexpr float scale = 255.f;
	float* out = values.data();
	for (size_t i = 0; i < pixels; i++) {
		const uint8_t* l = &lab[i * 3];
		const uint8_t* h = &hsv[i * 3];
		out[0] = l[0] / scale;
		out[1] = l[1] / scale;
		out[2] = l[2] / scale;
		// V comes before S, and the hue in h[0] is left out. HSV bytes with S 51 and V 255 give
		// 1.0 here and 0.2 in the next value. The order is part of what the network expects.
		out[3] = h[2] / scale;
		out[4] = h[1] / scale;
		out += ChannelCount;
	}
	// The values are gathered in ordinary memory first and handed over in one exchange through the
	// blob's math engine, into this object's part of the blob only.
	blob->GetMathEngine().DataExchangeTyped(blob->GetObjectData<float>(objectIndex), values.data(),
	                                        static_cast<int>(values.size()));
}

void CStampCleanerBlobFiller::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		archive << topDelta << bottomDelta << leftDelta << rightDelta << paddingColor.Red
		        << paddingColor.Green << paddingColor.Blue;
		return;
	}
	// Loading goes through locals, so that a read error or a negative delta is met before any
	// member changes. The reading order must stay that of the storing branch, as the archive holds
	// no names.
	int top = 0;
	int bottom = 0;
	int left = 0;
	int right = 0;
	CRGBColor colour;
	archive >> top >> bottom >> left >> right >> colour.Red >> colour.Green >> colour.Blue;
	if (std::min({top, bottom, left, right}) < 0) {
		archive.ThrowBadArchive();
	}
	topDelta = top;
	bottomDelta = bottom;
	leftDelta = left;
	rightDelta = right;
	paddingColor = colour;
}

} // namespace Image
