#pragma once
// What the defect network file carries about its patches and outputs
// ("Image.Analysis.DefectDetector.Metaparams").

#include <LObj/Object.h>
#include <LObj/Strings.h>

#include <cstdint>

namespace Image::DefectDetector {

class CDefectDetectorMetaparams : public virtual LObj::IObject
{
public:
	// A network score s in [0, 1] becomes Low + (High - Low) x s.
	struct CRange
	{
		float Low = 0;
		float High = 0;
	};

	// The side in pixels of the square patches the network accepts.
	int32_t PatchSize = -1;
	// The ranges of the patch values 3, 0, 1 and 2, in this order.
	CRange Range1;
	CRange Range2;
	CRange Range3;
	CRange Range4;
	// The outputs of the two feature vectors and of the six description scores.
	LObj::CString FirstOutputName;
	LObj::CString SecondOutputName;
	LObj::CString ThirdOutputName;

	// Version 1 (version 0 has the same layout): the patch size as int32, the eight range bounds as
	// float32 (range 1 low, range 1 high, range 2 low, ...), the three names. A refused archive
	// changes nothing.
	void Serialize(LObj::CArchive& archive) override;
};

} // namespace Image::DefectDetector
