#pragma once
// The general image filler ("Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"): it
// resizes an image to the network's input size (bilinear; with no size set the image keeps its own
// size, for networks whose callers stretch the image themselves), takes its channels in the channel
// order and writes value x scale + delta per channel, as floats.
//
// The channel order names, for each channel of the blob, the colour it takes: 0 red, 1 green,
// 2 blue. One entry makes a gray input (a colour image is converted to gray first: 0.299 R + 0.587 G
// + 0.114 B); three make a colour input (a gray image gives its value to all three). A black-and-white
// image is read as gray, black 0 and white 255. Scale and delta
// are per blob channel; a gray input uses the first of each. By default: no size, order red, green,
// blue, scale 1 and delta 0.
//
// Archive form: small version 0, the image size, three scales, three deltas, the channel order.

#include <Image/Cnn/ImageSourceBlobFiller.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Values.h>

namespace Image::Cnn {

class IColorImageResizeAndNormalizeDataFiller : public IImageSourceBlobFiller
{
public:
	virtual void GetNormalizationValues(LObj::CVector<float, 3>& scale,
	                                    LObj::CVector<float, 3>& delta) const = 0;
	virtual const LObj::CArray<int>& GetChannelsOrder() const = 0;
	virtual void SetScaleValues(const LObj::CVector<float, 3>& scale) = 0;
	virtual void SetDeltaValues(const LObj::CVector<float, 3>& delta) = 0;
	// One or three entries, each 0, 1 or 2; anything else is the internal error.
	virtual void SetChannelsOrder(const LObj::CArray<int>& order) = 0;
	// The network's input size; {0, 0} for none.
	virtual LObj::CSize GetImageSize() const = 0;
	// Both sides positive, or both 0 for none; anything else is the internal error.
	virtual void SetImageSize(const LObj::CSize& size) = 0;
};

} // namespace Image::Cnn
