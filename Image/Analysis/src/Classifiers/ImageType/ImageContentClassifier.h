#pragma once
// The image content classifier: a sixteen-class network on the image brought to 432 x 576, its
// classes folded onto the twelve content values by a fixed table, a per-class confidence threshold
// and an answer without the network for images too small to classify.

#include <Image/ImageContentClassifier.h>
#include <Image/ImageTypePreprocessor.h>

#include <LObj/EnumSet.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image::ImageType {

using CContentScores = LObj::CVector<float, 16>;

// Network class -> content value.
struct CContentConversion
{
	int NetClass;
	int Content;
};
inline constexpr int NetClassesCount = 16;
extern const CContentConversion ConvertionTable[NetClassesCount];
// By network class.
extern const float UnknownThresholds[NetClassesCount];
// Every content value 0 to 11: the meaning of an empty allowed set.
inline constexpr uint32_t AllClassifiableTypes = 4095;

class CClassifier : public IImageContentClassifier, public IDebugContentClassifier
{
public:
	static const LObj::CUnicodeString ImageFullTypePatternFile;

	// Creates the resize pre-processor by name and gives it the 432 x 576 parameters.
	CClassifier();

	TImageContent Classify(const IImage* image, const LObj::CEnumSet<TImageContent>& allowed) override;
	CClassificationLog ClassifyWithLog(const IImage* image, Cnn::IStorage* network) override;
	CContentScores RunClassifier(const IImage* image, Cnn::IStorage* network) const override;

private:
	LObj::CPtr<IPreprocessor> preprocessor;

	// The smaller side is under half the default main-branch width (108 pixels).
	static bool rejectToClassify(const IImage* image);
	// The winner among the allowed classes (class 13 always kept), renormalised, and its answer.
	static CClassificationLog processProbabilities(const CContentScores& scores,
	                                               const LObj::CEnumSet<TImageContent>& allowed);
	static CContentScores createMask(const LObj::CEnumSet<TImageContent>& allowed);
	static int contentOf(int netClass);
};

} // namespace Image::ImageType
