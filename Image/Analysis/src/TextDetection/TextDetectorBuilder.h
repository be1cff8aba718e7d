/*
 * Collects the settings for one text detector; the setters may come in any order, and Build uses
 * the last values without changing them.
 */
#pragma once
// The text-detector builder ("Image.Analysis.TextDetectorBuilder"). A new builder: text size -1,
// size 0 x 0, content 11, source 3.

#include <Image/TextDetectorBuilder.h>

namespace Image {

class CTextDetectorBuilder : public ITextDetectorBuilder
{
public:
	void SetTextSize(int size) override { textSize = size; }
	void SetSourceImageSize(LObj::CSize size) override { sourceImageSize = size; }
	void SetImageContent(TImageContent content) override { imageContent = content; }
	void SetImageSource(TImageSource source) override { imageSource = source; }
	// Only the image size is required. The text size is not tested, so its initial -1 reaches the
	// detector parameters as it is.
	bool Check() const override { return sourceImageSize.cx > 0 && sourceImageSize.cy > 0; }
	LObj::CPtr<ITextDetector> Build() override;

private:
	int textSize = -1;
	LObj::CSize sourceImageSize;
	TImageContent imageContent = IC_Unconfident;
	TImageSource imageSource = IS_Undecided;

	LObj::CPtr<ITextDetector> createDetectorForPhoto() const;
	LObj::CPtr<ITextDetector> createDetectorForNotPhoto() const;
};

} // namespace Image
