#pragma once
// The legacy thumbnail classifier family: "Image.LegacyThumbnailImageClassifierTrainer" and
// "Image.LegacyThumbnailImageClassifier" train and use patterns of "Image.
// ThumbnailImageTrainingResultClassName" through the thumbnail classifier's interfaces. A page is
// compared as a gray thumbnail of its squared page stretched to side 50, 100, 150 or 200.

#include <Image/ThumbnailImageClassifier.h>

namespace Image {

class ILegacyThumbnailImageClassifierPattern : public IThumbnailImageClassifierPattern
{
public:
	// Reads the older archive form, which has no version and no class ids.
	virtual void LoadNoVersion(LObj::CArchive& archive) = 0;
	~ILegacyThumbnailImageClassifierPattern() override = default;
};

} // namespace Image
