#pragma once
// The steps the two fixed-form filters share: their networks and metaparameters, the stretches to
// and from a network's size, the class scores of a network's output and the images made from them.

#include <ImageServicesFacades.h>

#include <Image/Cnn/Storage.h>
#include <Image/Image.h>

#include <KelpML/Dnn/Blob.h>

#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>
#include <vector>

namespace Image::FixedForms {

inline LObj::CSize SizeOf(const IImage* image)
{
	return LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

// The calling thread's own copy of the network file of the patterns folders; a missing file fails in
// the patterns manager, naming it.
LObj::CPtr<Cnn::IStorage> LoadNetwork(const wchar_t* fileName);

// The network's metaparameters as a T; the internal error when it has none or others.
template <class T> const T& MetaparamsOf(const Cnn::IStorage& network)
{
	const T* metaparams = dynamic_cast<const T*>(network.GetMetaparamsObject());
	LOBJ_CHECK(metaparams != nullptr);
	return *metaparams;
}

// The image as a network input takes it: a black-and-white image as gray, any other itself.
LObj::CPtr<const IImage> NetworkInputImage(const IImage* image);
// A new image of the size whose resolutions are scaled with its sides (integer, truncating).
LObj::CPtr<IImage> StretchScalingResolutions(const IImage* image, const LObj::CSize& size);
// The image stretched to the size and the resolutions of `original`.
LObj::CPtr<IImage> StretchBack(const IImage* image, const IImage* original);

// The three class scores of every pixel of an output of the network size, channel-fastest; the
// internal error unless the output has 3 channels and exactly that many values.
std::vector<float> ThreeClassScores(const KelpML::CDnnBlob& output, const LObj::CSize& size);

// A level 0 .. 255 from a product with 255 (double or single precision), limited and truncated; a
// NaN gives 0.
template <class TReal> uint8_t ClampedLevel(TReal level)
{
	return static_cast<uint8_t>(!(level > 0) ? 0 : level >= 255 ? 255 : static_cast<int>(level));
}

// 255 - 255 v in single precision: dark where v is high.
inline uint8_t InvertedLevel(float value)
{
	return static_cast<uint8_t>(255 - ClampedLevel(255.f * value));
}

// A new gray image of the size from the images creator; pixel i, row by row, takes level(i).
template <class TLevel> LObj::CPtr<IImage> NewGrayImage(const LObj::CSize& size, TLevel level)
{
	const LObj::CPtr<IImage> image = ImageCreator()->CreateImage(size.cx, size.cy, 0, IF_Gray, 4);
	auto* writer = dynamic_cast<IGrayImageWriter*>(image->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	for (int y = 0; y < size.cy; y++) {
		uint8_t* row = writer->GetLineBuffer(y);
		const int first = y * size.cx;
		for (int x = 0; x < size.cx; x++) {
			row[x] = level(first + x);
		}
		writer->CommitLine(y);
	}
	return image;
}

// The image's pixels in colour: the image itself when it is a colour one.
LObj::CPtr<const IImage> ColourPixels(const IImage* image);

// A new colour image of the image's size, white but where kept(level) holds for the mask's level (a
// gray image of the same size), there the image's colour; the internal error when the sizes differ.
template <class TKept>
LObj::CPtr<IImage> CopyKeptPixelsOntoWhite(const IImage* image, const IImage* mask, TKept kept)
{
	const LObj::CSize size = SizeOf(image);
	LOBJ_CHECK(SizeOf(mask) == size);
	const LObj::CPtr<const IImage> colour = ColourPixels(image);
	const auto* pixels = dynamic_cast<const IRGBImageReader*>(colour->GetReader());
	const auto* levels = dynamic_cast<const IGrayImageReader*>(mask->GetReader());
	LOBJ_CHECK(pixels != nullptr && levels != nullptr);
	const LObj::CPtr<IImage> result =
	    ImageCreator()->CreateImage(size.cx, size.cy, 0, CColorValue::White(), IF_Color, 4);
	auto* writer = dynamic_cast<IRGBImageWriter*>(result->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	for (int y = 0; y < size.cy; y++) {
		const CRGBColor* from = pixels->GetLine(y);
		const uint8_t* level = levels->GetLine(y);
		CRGBColor* to = writer->GetLineBuffer(y);
		for (int x = 0; x < size.cx; x++) {
			if (kept(level[x])) {
				to[x] = from[x];
			}
		}
		writer->CommitLine(y);
		pixels->ReleaseLine(y);
		levels->ReleaseLine(y);
	}
	return result;
}

} // namespace Image::FixedForms
