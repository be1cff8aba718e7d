#pragma once
// The image content classifier ("Image.Analysis.ImageContentClassifier"): what a whole image shows,
// as one of the engine's content values, and its debugging interface with the network's raw scores.

#include <Image/Image.h>

#include <LObj/EnumSet.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>

namespace Image {

namespace Cnn {
class IStorage;
}

// The engine's content values. The meaning of most is the trained network's; three have a fixed
// role here: 7 a receipt, 8 an image too small to classify, 11 an answer below its confidence.
enum TImageContent
{
	IC_Content0 = 0,
	IC_Content1 = 1,
	IC_Content2 = 2,
	IC_Content3 = 3,
	IC_Content4 = 4,
	IC_Content5 = 5,
	IC_Content6 = 6,
	IC_Receipt = 7,
	IC_TooSmall = 8,
	IC_Content9 = 9,
	IC_Content10 = 10,
	IC_Unconfident = 11,
};

class IImageContentClassifier : public virtual LObj::IObject
{
public:
	// The content among the allowed values (an empty set allows all). A single allowed value is the
	// answer at once; an image under 108 pixels on its shorter side is IC_TooSmall; a winner below
	// its confidence threshold is IC_Unconfident, allowed or not.
	virtual TImageContent Classify(const IImage* image, const LObj::CEnumSet<TImageContent>& allowed) = 0;
};

namespace ImageType {

// A decision with its raw material.
struct CClassificationLog
{
	// The winning network class, 0 to 15.
	int NetClass;
	TImageContent Content;
	// The winner's share of the allowed scores.
	float Probability;
	// The winner's confidence threshold.
	float Threshold;
};

class IDebugContentClassifier : public virtual LObj::IObject
{
public:
	// Classify with every value allowed, on the given network (null: the classifier's own). A
	// too-small image gives {5, IC_TooSmall, -1, -1}.
	virtual CClassificationLog ClassifyWithLog(const IImage* image, Cnn::IStorage* network) = 0;
	// The sixteen network scores, in network-class order.
	virtual LObj::CVector<float, 16> RunClassifier(const IImage* image, Cnn::IStorage* network) const = 0;
};

} // namespace ImageType

} // namespace Image
