/*
 * Turns images of three formats into normalised float objects of a network's input blob.
 * FillImageData derives the expected shape from GetBlobDescByImageSize, lets readImage decode the
 * pixels to one or three bytes each, resizes them if needed, and writes the scaled values to the
 * blob in one transfer. The number of entries in the channel order decides between gray and colour
 * in each of these steps. The setters and the archive loader share the same validity checks, which
 * the later code relies on without repeating them.
 */
#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace Image::Cnn {

namespace {

class CColorImageResizeAndNormalizeDataFiller : public IColorImageResizeAndNormalizeDataFiller
{
public:
	CColorImageResizeAndNormalizeDataFiller() : scale{1.f, 1.f, 1.f}, channelsOrder{0, 1, 2} {}

	// Everything the filler needs is in its own archive form.
	void Initialize(const KelpML::CDnnSettingsReader& /*settings*/,
	                const LObj::CUnicodeString& /*layerName*/) override
	{
	}
	void FillImageData(const IImage* image, int objectIndex, KelpML::CDnnBlob* blob) const override;
	KelpML::CBlobDesc GetBlobDescByImageSize(const LObj::CSize& size, int objectCount) const override;

	void GetNormalizationValues(LObj::CVector<float, 3>& scaleValues,
	                            LObj::CVector<float, 3>& deltaValues) const override
	{
		scaleValues = scale;
		deltaValues = delta;
	}
	const LObj::CArray<int>& GetChannelsOrder() const override { return channelsOrder; }
	void SetScaleValues(const LObj::CVector<float, 3>& values) override { scale = values; }
	void SetDeltaValues(const LObj::CVector<float, 3>& values) override { delta = values; }
	void SetChannelsOrder(const LObj::CArray<int>& order) override
	{
		LOBJ_CHECK(isValidOrder(order));
		channelsOrder = order;
	}
	LObj::CSize GetImageSize() const override { return imageSize; }
	void SetImageSize(const LObj::CSize& size) override
	{
		LOBJ_CHECK(isValidSize(size));
		imageSize = size;
	}

	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CSize imageSize{0, 0};
	LObj::CVector<float, 3> scale;
	LObj::CVector<float, 3> delta;
	LObj::CArray<int> channelsOrder;

	// Guards the indexing in FillImageData: an entry is used there as a byte offset into a
	// three-byte pixel, so it must stay within 0 to 2. Repeated entries such as {0, 0, 0} pass.
	static bool isValidOrder(const LObj::CArray<int>& order);
	static bool isValidSize(const LObj::CSize& size);
	cv::Mat readImage(const IImage& image) const;
};

LOBJ_REGISTER_CLASS(CColorImageResizeAndNormalizeDataFiller,
                    L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller");

bool CColorImageResizeAndNormalizeDataFiller::isValidOrder(const LObj::CArray<int>& order)
{
	if (order.Size() != 1 && order.Size() != 3) {
		return false;
	}
	for (int colour : order) {
		if (colour < 0 || colour > 2) {
			return false;
		}
	}
	return true;
}

// Accepts {224, 32} and {0, 0}, but rejects {224, 0}. Other code can therefore tell whether a size
// is set by looking at one side.
bool CColorImageResizeAndNormalizeDataFiller::isValidSize(const LObj::CSize& size)
{
	return (size.cx > 0 && size.cy > 0) || (size.cx == 0 && size.cy == 0);
}

// The objects are laid along the batch width. With an image size of {224, 32}, three channels and
// objectCount 3, the blob has batch width 3, height 32, width 224 and 3 channels, whatever size is
// passed in.
KelpML::CBlobDesc CColorImageResizeAndNormalizeDataFiller::GetBlobDescByImageSize(const LObj::CSize& size,
                                                                                  int objectCount) const
{
	LOBJ_CHECK(objectCount >= 1);
	// Testing cx alone is enough, because isValidSize lets both sides be positive or both be 0.
	const LObj::CSize target = imageSize.cx > 0 ? imageSize : size;
	// With no size of its own the filler takes the caller's, which has not been checked until
	// here.
	LOBJ_CHECK(target.cx > 0 && target.cy > 0);
	KelpML::CBlobDesc desc(KelpML::CT_Float);
	desc.SetDimSize(KelpML::BD_BatchWidth, objectCount);
	desc.SetDimSize(KelpML::BD_Height, target.cy);
	desc.SetDimSize(KelpML::BD_Width, target.cx);
	desc.SetDimSize(KelpML::BD_Channels, channelsOrder.Size());
	return desc;
}

// The image as 8-bit red, green, blue or as gray, whichever the channel order asks for.
cv::Mat CColorImageResizeAndNormalizeDataFiller::readImage(const IImage& image) const
{
	const IImageInfo* info = image.GetImageInfo();
	LOBJ_CHECK(info != nullptr);
	const int width = info->GetWidth();
	const int height = info->GetHeight();
	cv::Mat pixels;
	// The bytes per pixel of the result must equal the size of the channel order, since
	// FillImageData steps through the rows by that number.
	if (image.GetFormat() == IF_Gray || image.GetFormat() == IF_BlackAndWhite) {
		pixels.create(height, width, CV_8UC1);
		if (image.GetFormat() == IF_Gray) {
			const auto* reader = dynamic_cast<const IGrayImageReader*>(image.GetReader());
			LOBJ_CHECK(reader != nullptr);
			for (int y = 0; y < height; y++) {
				const uint8_t* line = reader->GetLine(y);
				std::copy(line, line + width, pixels.ptr<uint8_t>(y));
				// The line is copied out before it is released, so the returned matrix does not
				// point into the reader's memory.
				reader->ReleaseLine(y);
			}
		} else {
			// A scan of black and white is the gray image of levels 0 and 255.
			const auto* reader = dynamic_cast<const IRLEImageReader*>(image.GetReader());
			LOBJ_CHECK(reader != nullptr);
			// The runs describe black pixels, so the rows start out white and the runs are painted
			// over them.
			pixels.setTo(255);
			for (int y = 0; y < height; y++) {
				uint8_t* row = pixels.ptr<uint8_t>(y);
				for (const CRleStroke* run = reader->GetLine(y); !run->IsSentinel(); run++) {
					// Start is included and End is not: a run from 2 to 5 blackens pixels 2, 3 and
					// 4. Clamping keeps a run within the row; in a row of width 10, a run from 8
					// to 14 fills just 8 and 9.
					std::fill(row + std::clamp<int>(run->Start, 0, width),
					          row + std::clamp<int>(run->End, 0, width), uint8_t{0});
				}
				reader->ReleaseLine(y);
			}
		}
		if (channelsOrder.Size() == 3) {
			cv::cvtColor(pixels, pixels, cv::COLOR_GRAY2RGB);
		}
		return pixels;
	}
	LOBJ_CHECK(image.GetFormat() == IF_Color);
	const auto* reader = dynamic_cast<const IRGBImageReader*>(image.GetReader());
	LOBJ_CHECK(reader != nullptr);
	pixels.create(height, width, CV_8UC3);
	for (int y = 0; y < height; y++) {
		const CRGBColor* line = reader->GetLine(y);
		auto* row = pixels.ptr<cv::Vec3b>(y);
		for (int x = 0; x < width; x++) {
			// Stored as red, green, blue, so that the numbers in the channel order work directly
			// as byte offsets and COLOR_RGB2GRAY below weighs the right colours.
			row[x] = cv::Vec3b(line[x].Red, line[x].Green, line[x].Blue);
		}
		reader->ReleaseLine(y);
	}
	if (channelsOrder.Size() == 1) {
		cv::cvtColor(pixels, pixels, cv::COLOR_RGB2GRAY);
	}
	return pixels;
}

// Writes one object and leaves the others in the blob alone, so a batch is filled by one call per
// index.
void CColorImageResizeAndNormalizeDataFiller::FillImageData(const IImage* image, int objectIndex,
                                                            KelpML::CDnnBlob* blob) const
{
	LOBJ_CHECK(image != nullptr && blob != nullptr);
	LOBJ_CHECK(image->GetImageInfo() != nullptr);
	const LObj::CSize size{image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight()};
	// Described for a single object, because the batch size of the blob plays no part in the shape
	// check; it also makes ObjectSize below the length of one image.
	const KelpML::CBlobDesc desc = GetBlobDescByImageSize(size, 1);
	LOBJ_CHECK(blob->GetDataType() == KelpML::CT_Float && blob->GetHeight() == desc.Height() &&
	           blob->GetWidth() == desc.Width() && blob->GetDepth() == 1 &&
	           blob->GetChannelsCount() == desc.Channels());

	cv::Mat pixels = readImage(*image);
	// An image already of the target size skips the resize and keeps its exact pixel values.
	if (pixels.cols != desc.Width() || pixels.rows != desc.Height()) {
		cv::resize(pixels, pixels, cv::Size(desc.Width(), desc.Height()), 0, 0, cv::INTER_LINEAR);
	}
	const int channels = channelsOrder.Size();
	// Per blob channel: the colour it takes and its normalisation, out of the pixel loop.
	int colours[3] = {};
	float scales[3] = {};
	float deltas[3] = {};
	for (int channel = 0; channel < channels; channel++) {
		// A gray pixel has one byte, so its offset is 0 even when the order holds {2}. For three
		// channels, order {2, 1, 0} turns the pixel (10, 20, 30) into 30, 20, 10.
		colours[channel] = channels == 1 ? 0 : channelsOrder[channel];
		scales[channel] = scale[channel];
		deltas[channel] = delta[channel];
	}
	// Values are gathered in ordinary memory row by row, with the channels of a pixel adjacent,
	// then handed to the math engine that owns the blob. A byte of 200 with scale 0.5 and delta
	// -10 is written as 90.
	std::vector<float> values(static_cast<size_t>(desc.ObjectSize()));
	float* out = values.data();
	for (int y = 0; y < pixels.rows; y++) {
		const uint8_t* row = pixels.ptr<uint8_t>(y);
		for (int x = 0; x < pixels.cols; x++, row += channels) {
			for (int channel = 0; channel < channels; channel++) {
				*out++ = row[colours[channel]] * scales[channel] + deltas[channel];
			}
		}
	}
	KelpML::IMathEngine& engine = blob->GetMathEngine();
	engine.DataExchangeTyped(blob->GetObjectData<float>(objectIndex), values.data(), values.size());
}

void CColorImageResizeAndNormalizeDataFiller::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << imageSize;
		for (int i = 0; i < 3; i++) {
			archive << scale[i];
		}
		for (int i = 0; i < 3; i++) {
			archive << delta[i];
		}
		archive << channelsOrder;
		return;
	}
	// Read into locals and checked before any member changes, so a failed load leaves the filler
	// as it was.
	LObj::CSize size;
	LObj::CVector<float, 3> readScale;
	LObj::CVector<float, 3> readDelta;
	LObj::CArray<int> order;
	archive >> size;
	for (int i = 0; i < 3; i++) {
		archive >> readScale[i];
	}
	for (int i = 0; i < 3; i++) {
		archive >> readDelta[i];
	}
	archive >> order;
	if (!isValidSize(size) || !isValidOrder(order)) {
		archive.ThrowBadArchive();
	}
	imageSize = size;
	scale = readScale;
	delta = readDelta;
	channelsOrder = order;
}

} // namespace

} // namespace Image::Cnn
