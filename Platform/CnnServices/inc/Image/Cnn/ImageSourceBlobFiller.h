#pragma once
// Fillers that write images into a network input: each image becomes one object of the input
// blob. Images of different sizes share one batch only when the filler gives them equal blob
// descriptions (a resizing filler does).

#include <Image/Image.h>

#include <KelpML/Dnn/Blob.h>
#include <KelpML/Dnn/BlobDesc.h>
#include <KelpML/Dnn/MathEngine.h>
#include <KelpML/Dnn/SourceBlobFiller.h>

#include <LObj/Values.h>

namespace Image::Cnn {

class IImageSourceBlobFiller : public KelpML::IDnnSourceBlobFiller
{
public:
	// Writes the image into object `objectIndex` of the blob, whose shape must be the one this
	// filler gives the image's size.
	virtual void FillImageData(const IImage* image, int objectIndex, KelpML::CDnnBlob* blob) const = 0;
	// A new blob of GetBlobDescByImageSize's description and type.
	virtual LObj::CPtr<KelpML::CDnnBlob>
	CreateBlobForImageSize(KelpML::IMathEngine& engine, const LObj::CSize& size, int objectCount) const
	{
		const KelpML::CBlobDesc desc = GetBlobDescByImageSize(size, objectCount);
		return KelpML::CDnnBlob::CreateBlob(engine, desc.GetDataType(), desc);
	}
	// The input blob for `objectCount` images of that size.
	virtual KelpML::CBlobDesc GetBlobDescByImageSize(const LObj::CSize& size, int objectCount) const = 0;
};

} // namespace Image::Cnn
