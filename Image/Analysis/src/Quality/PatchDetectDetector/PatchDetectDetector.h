#pragma once
// The patch defect detector: runs the defect network "DefectDetector.cnnmodel" on square gray
// patches of the network's patch size and returns, per patch, the two feature vectors that the
// quality assessor stacks into its own network's inputs and a description of the patch's defects.
// Each call requests the calling thread's copy of the network from the patterns manager (a cache
// lookup after the first). Contract violations (a patch of another size, a network without these
// metaparameters, an output name the network lacks, a description output that does not hold six
// scores) are internal errors raised before anything is written to the caller's arrays.

#include <DefectDetectorMetaparameters.h>

#include <Image/Image.h>
#include <Image/QualityAssessment.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>

namespace Image::DefectDetector {

class CPatchDetectDetector
{
public:
	using CPatchInfo = CQualityAssessmentResultNN::CPatchInfo;
	using CBlock = CQualityAssessmentResultNN::CBlock;

	void CalculateFeatures(const IImage* patch, LObj::CArray<float>& features1,
	                       LObj::CArray<float>& features2, CPatchInfo& info) const;
	// Entry i of the three arrays from patches[i]; the arrays are sized to the patches, and the
	// blocks already present keep their rectangles.
	void CalculateFeatures(const LObj::CArray<LObj::CPtr<const IImage>>& patches,
	                       LObj::CArray<LObj::CArray<float>>& features1,
	                       LObj::CArray<LObj::CArray<float>>& features2, LObj::CArray<CBlock>& blocks) const;
	// The description alone.
	CPatchInfo DetectDefects(const IImage* patch) const;

private:
	// The six description scores: values 0 to 3 through ranges 2, 3, 4 and 1; defective when the
	// sixth score is above the fifth.
	CPatchInfo translate(const LObj::CVector<float, 6>& outputs,
	                     const CDefectDetectorMetaparams* metaparams) const;
	float translateValue(float value, float low, float high) const;
};

} // namespace Image::DefectDetector
