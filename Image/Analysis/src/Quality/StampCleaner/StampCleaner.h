#pragma once
// The stamp cleaner: the network "StampCleaner.cnnmodel" (the constructing thread's copy) sees the
// image as the five planes of its filler and predicts each pixel's cleaned value from several output
// positions; the averaged predictions make a gray image. Images larger than 256 x 256 are cleaned in
// tiles, each drawn into the result in turn (a later tile overwrites an earlier one where they meet).

#include <StampCleanerBlobFiller.h>
#include <StampCleanerCnnParams.h>

#include <CnnRunner.h>

#include <Image/ImageServices.h>
#include <Image/StampCleaner.h>

#include <LObj/Strings.h>

#include <vector>

namespace Image {

class CStampCleaner : public IStampCleaner
{
public:
	static const LObj::CUnicodeString NetworkFile;

	// Loads the network; a missing or unreadable file fails here with its error. A network without
	// the cleaner's parameters and filler, or whose predictions could leave the padded input, is the
	// internal error.
	CStampCleaner();

	LObj::CPtr<IImage> Clean(const IImage* image, const IRegion* region) override;

private:
	LObj::CPtr<Cnn::IStorage> network;
	Cnn::CImageRunner runner;
	LObj::CPtr<const CStampCleanerCnnParams> params;
	LObj::CPtr<IImageServices> services;

	const CStampCleanerBlobFiller& filler();
	// A gray image of the colour image's size.
	LObj::CPtr<IImage> cleanImage(const IImage* image);
	LObj::CPtr<IImage> cleanImageByPatches(const IImage* image, const std::vector<LObj::CRect>& patches);
	LObj::CPtr<IImage> cleanImageWithNet(const IImage* image);
};

} // namespace Image
