#pragma once
// The mobile image type classifier ("Image.Analysis.ImageTypeClassifierMobile"): whether an image
// holds text (a three-class network) and, when it does, its type (an eight-class network).

#include <Image/Image.h>

#include <LObj/Matrix.h>
#include <LObj/Object.h>

namespace Image::ImageType {

// The pair of networks. Fixed to int: SetModelType takes any value and Classify refuses the others.
enum TClassifierModel : int
{
	CM_Default = 0,
	CM_Mnv3 = 1,
};

struct CResultMobile
{
	// The type network's winner 0 to 7; 8 below its threshold; 9 when the type network did not run.
	int Type;
	float TypeProbabilities[8];
	// The text network's winner 0 to 2; 1 also below its threshold; 3 when it did not run.
	int TextClass;
	float TextProbabilities[3];
};

class IClassifierMobile : public virtual LObj::IObject
{
public:
	// A winner scoring below its class's threshold is replaced (all thresholds 0 at first).
	virtual void SetTextClassesThresholds(const LObj::CVector<float, 3>& thresholds) = 0;
	virtual void SetTypeClassesThresholds(const LObj::CVector<float, 8>& thresholds) = 0;
	// Value 2 is the internal error; values other than 0 and 1 fail at the next classification.
	virtual void SetModelType(TClassifierModel model) = 0;
	// Prepares both network inputs from the image.
	virtual CResultMobile Classify(const IImage* image) = 0;
	// Inputs already prepared: main 216 x 384, crop 224 x 224.
	virtual CResultMobile Classify(const IImage* main, const IImage* crop) = 0;
};

} // namespace Image::ImageType
