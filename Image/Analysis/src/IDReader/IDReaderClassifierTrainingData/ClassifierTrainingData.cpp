/*
 * Collects labelled hypotheses image by image and cuts the collection into subsets for training.
 * Image dumps are appended to a whole dump, from which CreateSubdump picks some by interval or by
 * index set. The subsets refer to the same image dumps, and the training data object pairs such a
 * dump with the log streams and settings.
 */
#include "ClassifierTrainingData.h"

#include <LObj/Errors.h>

namespace Image::IDReader {

CImageHypothesesDump::CImageHypothesesDump(const CFieldHypotheses& hypotheses, const CContext* context)
    : hypotheses(hypotheses), context(context)
{
	// One label per hypothesis keeps the two arrays parallel, which lets checked() test an index
	// against the hypotheses alone.
	classes.Add(-1, hypotheses.Size());
}

int CImageHypothesesDump::checked(int index) const
{
	LOBJ_CHECK(index >= 0 && index < hypotheses.Size());
	return index;
}

const IFieldHypothesis* CImageHypothesesDump::GetHypothesis(int index) const
{
	return hypotheses[checked(index)].Ptr();
}

int CImageHypothesesDump::GetClass(int index) const
{
	return classes[checked(index)];
}

void CImageHypothesesDump::SetClass(int index, int classIndex)
{
	classes[checked(index)] = classIndex;
}

void CHypothesesDump::AddInformation(const CImageHypothesesDump* dump)
{
	LOBJ_CHECK(dump != nullptr);
	imageDumps.Add(LObj::CPtr<const CImageHypothesesDump>(dump));
}

LObj::CPtr<const CImageHypothesesDump> CHypothesesDump::operator[](int index) const
{
	LOBJ_CHECK(index >= 0 && index < imageDumps.Size());
	return imageDumps[index];
}

LObj::CPtr<CHypothesesDump> CHypothesesDump::CreateSubdump(const LObj::CInterval<int>& interval) const
{
	LObj::CPtr<CHypothesesDump> subdump(new CHypothesesDump);
	// Tested ahead of the bounds, so [7, 7) on a dump of three images returns an empty dump
	// instead of failing the check.
	if (interval.Begin == interval.End) {
		return subdump;
	}
	LOBJ_CHECK(interval.Begin >= 0 && interval.Begin <= interval.End && interval.End <= imageDumps.Size());
	for (int i = interval.Begin; i < interval.End; i++) {
		// Only the reference is copied: a label changed later on this image dump shows in the
		// subdump as well.
		subdump->imageDumps.Add(imageDumps[i]);
	}
	return subdump;
}

LObj::CPtr<CHypothesesDump> CHypothesesDump::CreateSubdump(const LObj::CDynamicBitSet<>& indices) const
{
	LObj::CPtr<CHypothesesDump> subdump(new CHypothesesDump);
	// Resuming at i + 1 steps past the index just found; the set {0, 2} yields images 0 and 2,
	// then NotFound ends the loop.
	for (int i = indices.FindNext(0); i != LObj::NotFound; i = indices.FindNext(i + 1)) {
		LOBJ_CHECK(i < imageDumps.Size());
		subdump->imageDumps.Add(imageDumps[i]);
	}
	return subdump;
}

CClassifierTrainingData::CClassifierTrainingData(const CHypothesesDump* dump, LObj::CTextStream* mainLog,
                                                 LObj::CTextStream* verboseLog,
                                                 THypothesesClassifier classifierKind, bool tuneParameters)
    : dump(dump), mainLog(mainLog), verboseLog(verboseLog), classifierKind(classifierKind),
      tuneParameters(tuneParameters)
{
	LOBJ_CHECK(dump != nullptr && mainLog != nullptr);
}

} // namespace Image::IDReader
