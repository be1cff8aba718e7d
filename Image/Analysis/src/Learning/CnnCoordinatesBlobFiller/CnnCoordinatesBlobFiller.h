#pragma once
// An input filler that gives a network the position of every cell instead of image data
// ("CoordinatesBlobFiller"): an image scale times larger than the input grid becomes a plane of
// integers, the cell's column (X) or row (Y), clamped to the maximum coordinate.
//
// Settings of the input layer, section "BlobFillerParams": "Coordinate" ("X" or "Y", any case),
// "Scale" (image pixels per cell on both axes) and "MaxCooridnate" (spelt so), all required.
// Archive form: small version 0, scale, maximum coordinate (int32 each), the coordinate as a small value.

#include <Image/Cnn/ImageSourceBlobFiller.h>

#include <LObj/Errors.h>
#include <LObj/Strings.h>

namespace Image {

// A setting of the filler is missing; the parameter is the layer name.
extern const LObj::CError ERR_IMAGE_BLOBFILLER_WRONG_CONFIGURATION;

class CCnnCoordinatesBlobFiller : public Cnn::IImageSourceBlobFiller
{
public:
	enum TCoordinate
	{
		C_X = 0,
		C_Y = 1,
	};

	void Initialize(const KelpML::CDnnSettingsReader& settings,
	                const LObj::CUnicodeString& layerName) override;
	// batch width = batchSize, height and width the image's divided by the scale (both must be
	// multiples of it), integer data.
	KelpML::CBlobDesc GetBlobDescByImageSize(const LObj::CSize& imageSize, int batchSize) const override;
	// The image must be the scale times the blob's height and width; the blob an integer plane.
	void FillImageData(const IImage* image, int objectIndex, KelpML::CDnnBlob* blob) const override;
	void Serialize(LObj::CArchive& archive) override;

private:
	int scale = -1;
	int maxCoordinate = -1;
	TCoordinate coordinate = C_X;
};

} // namespace Image

namespace LObj {

CUnicodeString UnicodeStr(Image::CCnnCoordinatesBlobFiller::TCoordinate coordinate);
// "X" or "Y" in any case.
bool Value(const CUnicodeString& text, Image::CCnnCoordinatesBlobFiller::TCoordinate& coordinate);

} // namespace LObj
