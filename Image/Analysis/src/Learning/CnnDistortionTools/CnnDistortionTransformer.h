#pragma once
// Random distortions of document images for training ("Image.Analysis.CnnDistortionImageTransformerClass"):
// each a coin for cutting the white margins away and putting the content at a random place on a
// canvas of the image's size (white or black), a coin for a random crop, a rotation by a random
// multiple of 360 / grid size degrees (white or black fill), then always a gray copy with random
// brightness and contrast changes. All draws come from one generator seeded with 195948557, in a
// fixed order, so a transformer's sequence of outputs is reproducible; its archive is the
// generator's state (1026 raw words), so a reloaded transformer continues where it stopped.
//
// One transformer runs on one thread at a time.

#include "CnnDistortionTransformerParams.h"

#include <Image/ImageTransformer.h>

#include <KelpML/Classic/Random.h>

#include <LObj/Values.h>

namespace Image {

class CCnnDistortionTransfromer : public IImageTransformer
{
public:
	// The parameters must be a CCnnDistortionTransfromerParams; the converter is not used.
	LObj::CPtr<IImage> TransformImage(const IImage* image, const LObj::IObject* params,
	                                  ICompoundCoordinatesConverter* converter) const override;

	// The first step of a distortion: the image cut to its content, found on a copy whose shorter
	// side is 64 pixels (closed and binarised); the image itself when it is all white.
	LObj::CPtr<const IImage> RemoveWhiteMargins(const IImage* image) const;

	void Serialize(LObj::CArchive& archive) override;

private:
	static constexpr float decisionProbability = 0.5f;

	mutable LObj::CSize sourceSize{0, 0};
	mutable LObj::CPtr<const CCnnDistortionTransfromerParams> params;
	mutable KelpML::CRandom random{195948557};

	bool drawCoin() const;
	// White on one side of the coin, black on the other.
	CColorValue getRandomBWColor() const;
	LObj::CPtr<const IImage> addPagePosition(const IImage* content) const;
	LObj::CPtr<const IImage> cropRandomly(const IImage* image) const;
	LObj::CPtr<const IImage> rotateRandomly(const IImage* image) const;
	LObj::CPtr<IImage> changeBrightnessAndContrast(const IImage* image) const;
};

} // namespace Image
