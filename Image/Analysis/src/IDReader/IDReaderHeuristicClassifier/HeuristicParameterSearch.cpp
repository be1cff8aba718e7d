/*
 * Finds the parameters that label the most dumped hypotheses correctly by trying every combination
 * of four grids. The constructor estimates each quality once and turns the overlap and inclusion
 * minimums into grid positions, so Run compares only integers and scores. Run loops over offsets,
 * overlaps and inclusions, and covers all relative scores of such a triple in one pass by
 * recording where the number of right hypotheses changes. Its selection rules repeat those of
 * SelectHypotheses and must change together with them, or the search would tune for a different
 * classifier.
 */
#include "HeuristicParameterSearch.h"

#include <LObj/Errors.h>
#include <LObj/Format.h>

#include <algorithm>
#include <string>

namespace Image::IDReader {

namespace {

// The values from `first` while below `bound`, accumulated by repeated addition of the step.
std::vector<double> gridOf(double first, double step, double bound)
{
	std::vector<double> values;
	for (double value = first; value < bound; value += step) {
		values.push_back(value);
	}
	return values;
}

// How many leading grid values pass `passes`; the grid rises, so those that pass come first.
template <class TPasses> int leadingCount(const std::vector<double>& grid, TPasses&& passes)
{
	// A binary search, valid only if `passes` never turns true again after failing. For a
	// HullOverlap of 0.025 the minimums 0 to 0.024 in steps of 0.002 pass, which gives 13.
	const auto firstFailing = std::partition_point(grid.begin(), grid.end(), passes);
	return static_cast<int>(firstFailing - grid.begin());
}

// Two lines per combination, their numbers formatted once per grid value (and per count of right
// hypotheses), written to the log in large pieces.
class CSearchLog
{
public:
	// One slot per possible count of right hypotheses, from 0 to all of them.
	CSearchLog(LObj::CTextStream& log, int hypothesesCount) : log(log), accuracyTexts(hypothesesCount + 1) {}
	// Writes what is left below the buffer size, so the stream must outlive this object.
	~CSearchLog() { flush(); }

	static LObj::CString Format(double value) { return LObj::Sprintf("%.2f", value); }

	void SetBest(const LObj::CString& inclusion, const LObj::CString& overlap, const LObj::CString& offset,
	             const LObj::CString& relative, float accuracy)
	{
		bestLine = "Best:    " +
		           combinationText(inclusion, overlap, offset, relative, LObj::Sprintf("%f", accuracy));
	}
	void Write(const LObj::CString& inclusion, const LObj::CString& overlap, const LObj::CString& offset,
	           const LObj::CString& relative, int rightCount, float accuracy)
	{
		// Caching by count works because the accuracy depends on nothing else within one search.
		LObj::CString& accuracyText = accuracyTexts[rightCount];
		if (accuracyText.empty()) {
			accuracyText = LObj::Sprintf("%f", accuracy);
		}
		buffer += "Current: ";
		buffer += combinationText(inclusion, overlap, offset, relative, accuracyText);
		// The best line is repeated after every combination, so it is kept ready-made. SetBest
		// must have been called before the first Write.
		buffer += bestLine;
		if (buffer.size() >= BufferSize) {
			flush();
		}
	}

private:
	// The grids make more than four million combinations, so the text is gathered into pieces of
	// about a megabyte.
	static constexpr size_t BufferSize = 1 << 20;

	LObj::CTextStream& log;
	std::vector<LObj::CString> accuracyTexts;
	std::string bestLine;
	std::string buffer;

	// "%.2f %.2f %.2f %.2f:  %f\n".
	static std::string combinationText(const LObj::CString& inclusion, const LObj::CString& overlap,
	                                   const LObj::CString& offset, const LObj::CString& relative,
	                                   const LObj::CString& accuracy)
	{
		return inclusion + " " + overlap + " " + offset + " " + relative + ":  " + accuracy + "\n";
	}
	void flush()
	{
		if (!buffer.empty()) {
			log.Write(std::string_view(buffer));
			buffer.clear();
		}
	}
};

} // namespace

CHeuristicParameterSearch::CHeuristicParameterSearch(const CDocumentModel& model, const CHypothesesDump& dump)
    : offsets(gridOf(-20, 2.5, 81)), overlaps(gridOf(0, 0.002, 0.31)), inclusions(gridOf(0.1, 0.05, 0.991)),
      relativeScores(gridOf(0, 0.025, 0.91))
{
	for (int i = 0; i < dump.GetImagesCount(); i++) {
		const LObj::CPtr<const CImageHypothesesDump> imageDump = dump[i];
		const int count = imageDump->GetHypothesesCount();
		CImage& image = images.emplace_back();
		for (int k = 0; k < count; k++) {
			image.Classes.push_back(imageDump->GetClass(k));
			notFieldCount += image.Classes.back() == 0 ? 1 : 0;
		}
		hypothesesCount += count;
		largestImage = std::max(largestImage, count);
		for (int m = 2; m < model.GetClassesCount(); m++) {
			const LObj::CPtr<const CFieldModel> field = model.GetFieldByClass(m);
			CFieldCandidates& candidates = image.Fields.emplace_back();
			candidates.FieldClass = m;
			candidates.SelectsSeveral = field->IsMultiLine() || field->IsMultiFragment();
			for (int k = 0; k < count; k++) {
				const IFieldHypothesis* hypothesis = imageDump->GetHypothesis(k);
				const CHypothesisQuality quality =
				    hypothesis->EstimateQuality(field.Ptr(), imageDump->GetContext());
				const int page = hypothesis->GetPageIndex();
				// The same page rule as in SelectHypotheses: page -1 fits every field.
				if (page != -1 && page != field->GetPageIndex()) {
					continue;
				}
				// Suitable unless the minimum exceeds the value.
				const int overlapBound =
				    leadingCount(overlaps, [&](double minimum) { return !(minimum > quality.HullOverlap); });
				const int inclusionBound = leadingCount(
				    inclusions, [&](double minimum) { return !(minimum > quality.HullInclusion); });
				// A bound of 0 means that even the lowest minimum rejects the hypothesis, as an
				// inclusion of 0.05 does against the first value 0.1, so no combination could
				// select it.
				if (overlapBound > 0 && inclusionBound > 0) {
					// The score is kept without the offset, which Run adds. Candidates stay in
					// index order, so ties fall to the same hypothesis as in SelectHypotheses.
					candidates.Candidates.push_back(
					    {k, overlapBound, inclusionBound, quality.OwnHeatScore - quality.OtherHeatSum});
				}
			}
		}
	}
}

double CHeuristicParameterSearch::Run(LObj::CTextStream& log, CHeuristicParameters& best) const
{
	best = CHeuristicParameters();
	// Avoids dividing by zero below; the defaults are returned and nothing is logged.
	if (hypothesesCount == 0) {
		return 0.0;
	}
	const auto formatAll = [](const std::vector<double>& values) {
		std::vector<LObj::CString> texts;
		for (const double value : values) {
			texts.push_back(CSearchLog::Format(value));
		}
		return texts;
	};
	const std::vector<LObj::CString> offsetTexts = formatAll(offsets);
	const std::vector<LObj::CString> overlapTexts = formatAll(overlaps);
	const std::vector<LObj::CString> inclusionTexts = formatAll(inclusions);
	const std::vector<LObj::CString> relativeTexts = formatAll(relativeScores);
	CSearchLog searchLog(log, hypothesesCount);
	// The defaults are not measured: the first combination with a right hypothesis replaces them.
	float bestAccuracy = 0;
	searchLog.SetBest(CSearchLog::Format(best.MinimalInclusion), CSearchLog::Format(best.MinimalOverlap),
	                  CSearchLog::Format(best.ScoreOffset), CSearchLog::Format(best.RelativeScore),
	                  bestAccuracy);

	const int relativeCount = static_cast<int>(relativeScores.size());
	// Per hypothesis of the current image: the longest and second-longest run of relative scores
	// [0, bound) for which some field selects it, and the field of the longest.
	std::vector<int> longestBound(largestImage, 0);
	std::vector<int> secondBound(largestImage, 0);
	std::vector<int> longestField(largestImage, 0);
	std::vector<int> touched;
	// Right hypotheses beyond those of class 0, as changes from one relative score to the next.
	std::vector<int> rightChange(relativeCount + 1);
	// Records that a field selects hypothesis k for the relative scores [0, bound). Callers pass a
	// bound above 0, so a longest bound of 0 marks a hypothesis not yet touched. Two runs suffice:
	// below the second-longest at least two fields select it, and from there to the longest
	// exactly one does.
	const auto select = [&](int k, int fieldClass, int bound) {
		if (longestBound[k] == 0) {
			touched.push_back(k);
		}
		if (bound > longestBound[k]) {
			secondBound[k] = longestBound[k];
			longestBound[k] = bound;
			longestField[k] = fieldClass;
		} else if (bound > secondBound[k]) {
			secondBound[k] = bound;
		}
	};

	for (size_t o = 0; o < offsets.size(); o++) {
		const double offset = offsets[o];
		for (int io = 0; io < static_cast<int>(overlaps.size()); io++) {
			for (int ii = 0; ii < static_cast<int>(inclusions.size()); ii++) {
				std::fill(rightChange.begin(), rightChange.end(), 0);
				for (const CImage& image : images) {
					for (const CFieldCandidates& field : image.Fields) {
						int bestIndex = -1;
						double bestScore = 0;
						for (const CCandidate& candidate : field.Candidates) {
							if (candidate.OverlapBound > io && candidate.InclusionBound > ii &&
							    candidate.Score + offset > bestScore) {
								bestIndex = candidate.Index;
								bestScore = candidate.Score + offset;
							}
						}
						if (bestIndex < 0) {
							continue;
						}
						if (!field.SelectsSeveral) {
							// A field that takes only its best hypothesis ignores the relative
							// score, so the run covers the whole grid.
							select(bestIndex, field.FieldClass, relativeCount);
							continue;
						}
						for (const CCandidate& candidate : field.Candidates) {
							if (candidate.OverlapBound > io && candidate.InclusionBound > ii) {
								const double score = candidate.Score + offset;
								// The best score is above 0, so the threshold rises along the
								// grid. With a best score of 40, a score of 10.5 passes up to
								// 0.25, which gives a bound of 11.
								const int bound = leadingCount(relativeScores, [&](double relative) {
									return score > relative * bestScore;
								});
								if (bound > 0) {
									select(candidate.Index, field.FieldClass, bound);
								}
							}
						}
					}
					// Selected by two fields or more: class 1; by one: its class; by none: class 0.
					for (const int k : touched) {
						const int label = image.Classes[k];
						const int asNotField = label == 0 ? 1 : 0;
						const int asCombined = (label == 1 ? 1 : 0) - asNotField;
						const int asField = (label == longestField[k] ? 1 : 0) - asNotField;
						// A hypothesis of class 5 selected by field 5 up to bound 37 and by field
						// 3 up to bound 10 adds 1 at position 10 and takes it away at 37. One of
						// class 0 instead loses 1 at position 0 and regains it at its longest
						// bound.
						rightChange[0] += asCombined;
						rightChange[secondBound[k]] += asField - asCombined;
						rightChange[longestBound[k]] -= asField;
						// Only touched entries are cleared, which is cheaper than refilling the
						// arrays for every image and combination.
						longestBound[k] = 0;
						secondBound[k] = 0;
					}
					touched.clear();
				}
				// With nothing selected, exactly the hypotheses of class 0 are right; the running
				// sum of changes corrects this count for each relative score.
				int rightCount = notFieldCount;
				for (int j = 0; j < relativeCount; j++) {
					rightCount += rightChange[j];
					const float accuracy =
					    static_cast<float>(rightCount) / static_cast<float>(hypothesesCount);
					// Strictly greater, so among equals the first combination wins, the one with
					// the lowest offset.
					if (accuracy > bestAccuracy) {
						bestAccuracy = accuracy;
						best = {offset, overlaps[io], inclusions[ii], relativeScores[j]};
						// Set before Write, so that the line of a new best already appears under
						// its own combination.
						searchLog.SetBest(inclusionTexts[ii], overlapTexts[io], offsetTexts[o],
						                  relativeTexts[j], bestAccuracy);
					}
					searchLog.Write(inclusionTexts[ii], overlapTexts[io], offsetTexts[o], relativeTexts[j],
					                rightCount, accuracy);
				}
			}
		}
	}
	return bestAccuracy;
}

} // namespace Image::IDReader
