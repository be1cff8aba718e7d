#pragma once
// The training of the heuristic classifier: every combination of a fixed grid of the four parameters
// is scored by the share of the dump's hypotheses it classifies right, and the first best wins.
//
// The result is that of the plain nested loops over the grid (score offset, then minimal overlap,
// minimal inclusion and relative score), but the work is shared: a hypothesis that no grid value makes
// suitable for a field is dropped once, the suitability bounds of the others become grid indices, and
// the relative score only decides how long a selected hypothesis stays selected, so that one pass per
// (offset, overlap, inclusion) scores all its relative scores at once.

#include "HeuristicClassifierData.h"

#include <ClassifierTrainingData.h>
#include <IDDocumentModel.h>

#include <LObj/TextStream.h>

#include <vector>

namespace Image::IDReader {

class CHeuristicParameterSearch
{
public:
	// The qualities of every hypothesis of the dump for every field, each image with its own context.
	CHeuristicParameterSearch(const CDocumentModel& model, const CHypothesesDump& dump);

	// Writes "Current: …" and "Best: …" for every combination (inclusion, overlap, offset, relative
	// score and accuracy) and returns the best accuracy, with its parameters in `best`. A dump without
	// hypotheses runs no combination: the accuracy is 0 and `best` keeps the defaults.
	double Run(LObj::CTextStream& log, CHeuristicParameters& best) const;

private:
	// A hypothesis that some grid value makes suitable for a field.
	struct CCandidate
	{
		int Index;
		// Suitable for the overlap grid values [0, OverlapBound) and the inclusion ones [0, InclusionBound).
		int OverlapBound;
		int InclusionBound;
		// OwnHeatScore - OtherHeatSum.
		double Score;
	};
	struct CFieldCandidates
	{
		int FieldClass;
		// Selects every hypothesis near the best, not only the best.
		bool SelectsSeveral;
		std::vector<CCandidate> Candidates;
	};
	struct CImage
	{
		std::vector<int> Classes;
		std::vector<CFieldCandidates> Fields;
	};

	std::vector<double> offsets;
	std::vector<double> overlaps;
	std::vector<double> inclusions;
	std::vector<double> relativeScores;
	std::vector<CImage> images;
	int hypothesesCount = 0;
	int notFieldCount = 0;
	int largestImage = 0;
};

} // namespace Image::IDReader
