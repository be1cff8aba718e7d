/*
 * Saves and restores the heuristic classifier's parameters and names the classifier they belong
 * to.
 */
#include "HeuristicClassifierData.h"

#include <LObj/Registry.h>

namespace Image::IDReader {

LOBJ_REGISTER_CLASS(CHeuristicClassifierData, L"Image.Analysis.IDReader.HeuristicClassifierData");

LObj::CUnicodeString CHeuristicClassifierData::GetClassifierClassName() const
{
	// Must equal the name under which CHeuristicClassifier is registered.
	return L"Image.Analysis.IDReader.HeuristicClassifier";
}

void CHeuristicClassifierData::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(1);
	if (archive.IsStoring()) {
		// The reading branch below must keep this order, as the values are stored without names.
		archive << parameters.ScoreOffset << parameters.MinimalOverlap << parameters.MinimalInclusion
		        << parameters.RelativeScore;
		return;
	}
	// Read aside, so that a failed load leaves the data as it was.
	CHeuristicParameters loaded;
	if (version >= 1) {
		archive >> loaded.ScoreOffset >> loaded.MinimalOverlap >> loaded.MinimalInclusion >>
		    loaded.RelativeScore;
	}
	parameters = loaded;
}

} // namespace Image::IDReader
