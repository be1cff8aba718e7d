#pragma once
// What the quality-assessor network file carries about the image sides it takes
// ("Image.Analysis.QualityAssessor.Metaparams").

#include <LObj/Object.h>

#include <cstdint>

namespace Image::DefectDetector {

class CQualityAssessorMetaparameters : public virtual LObj::IObject
{
public:
	explicit CQualityAssessorMetaparameters(int sizeMultiple = -1, int patchSize = -1, int thirdValue = -1,
	                                        int fourthValue = -1)
	    : SizeMultiple(sizeMultiple), PatchSize(patchSize), ThirdValue(thirdValue), FourthValue(fourthValue)
	{
	}

	// The side of the square the image is stretched to is a multiple of it.
	int32_t SizeMultiple;
	// The side in pixels every patch is stretched to.
	int32_t PatchSize;
	// Exported with the network; the assessor does not read them.
	int32_t ThirdValue;
	int32_t FourthValue;

	// Version 1: the four values as int32 in the order above. A refused archive changes nothing.
	void Serialize(LObj::CArchive& archive) override;
};

} // namespace Image::DefectDetector
