#pragma once
// The input filler of the image-generator network ("Image.Analysis.BicycleGanDataFiller"): the
// image resized and normalised by the general image filler (three colour channels), followed by
// noise-dimension channels that carry one vector of standard normal noise at every pixel. Each
// filled object draws a new vector; SetSeed restarts the sequence (a new filler starts at seed 0).
//
// The noise dimension is the network's global parameter "NoiseDimension", required at load.
// Archive form: small version 0, the noise dimension (int32), the general filler's own archive form.

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>

#include <KelpML/Classic/Random.h>

#include <LObj/Errors.h>

namespace Image {

// The network has no "NoiseDimension".
extern const LObj::CError BICYCLE_GAN_ERROR_NOISE_DIMENSION_REQUIRED;

class CBicycleGanDataFiller : public Cnn::IColorImageResizeAndNormalizeDataFiller
{
public:
	CBicycleGanDataFiller();

	void Initialize(const KelpML::CDnnSettingsReader& reader, const LObj::CUnicodeString& layerName) override;
	void FillImageData(const IImage* image, int objectIndex, KelpML::CDnnBlob* blob) const override;
	// The general filler's description (the network's size when it has one) with 3 + noise-dimension
	// channels.
	KelpML::CBlobDesc GetBlobDescByImageSize(const LObj::CSize& size, int batch) const override;

	void SetSeed(int seed) const;

	void GetNormalizationValues(LObj::CVector<float, 3>& scale, LObj::CVector<float, 3>& delta) const override
	{
		inner->GetNormalizationValues(scale, delta);
	}
	const LObj::CArray<int>& GetChannelsOrder() const override { return inner->GetChannelsOrder(); }
	void SetScaleValues(const LObj::CVector<float, 3>& scale) override { inner->SetScaleValues(scale); }
	void SetDeltaValues(const LObj::CVector<float, 3>& delta) override { inner->SetDeltaValues(delta); }
	void SetChannelsOrder(const LObj::CArray<int>& order) override { inner->SetChannelsOrder(order); }
	LObj::CSize GetImageSize() const override { return inner->GetImageSize(); }
	void SetImageSize(const LObj::CSize& size) override { inner->SetImageSize(size); }

	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CPtr<Cnn::IColorImageResizeAndNormalizeDataFiller> inner;
	int noiseDimension = -1;
	// Filling is const to its callers but draws noise and keeps its work blobs.
	mutable KelpML::CRandom random;
	mutable LObj::CPtr<KelpML::CDnnBlob> noiseBlob;
	mutable LObj::CPtr<KelpML::CDnnBlob> imageBlob;
	mutable LObj::CPtr<KelpML::CDnnBlob> mergedBlob;
};

} // namespace Image
