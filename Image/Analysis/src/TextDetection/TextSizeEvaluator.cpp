/*
 * Estimates the main, lower and upper text heights of a set of detected objects. The text objects
 * are picked out, implausible ones are dropped, and the rest become pairs of height and aspect
 * sorted by height. The pairs fill a histogram with one bin per pixel of height, which is lightly
 * smoothed. The main height is its strongest bin, and the other two are the strongest bins of its
 * low and high ends. The steps depend on their order: the histogram and the end limits both need
 * sorted pairs.
 */
#include "TextSizeEvaluator.h"

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Image {

LOBJ_REGISTER_CLASS(CTextSizeEvaluator, L"Image.Analysis.TextSizeEvaluator");

double CTextSizeEvaluator::MinAspect = 1;
double CTextSizeEvaluator::MaxAspect = 50;

namespace {

constexpr double QualityLimit = 0.5;
// The share of the stats left out at either end when the lower and upper heights are looked for.
constexpr double Quantile = 0.07;
constexpr double GaussSigma = 0.71;

double distance(const LObj::CPoint& a, const LObj::CPoint& b)
{
	return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

// An unknown direction counts as horizontal.
bool isKnownVertical(const IDetectedTextObject& text)
{
	const LObj::COptional<bool> vertical = text.IsVerticalFragment();
	return vertical.IsValid() && *vertical;
}

const IDetectedTextObject& textAt(const IDetectedObjects* texts, int index)
{
	const auto* text = dynamic_cast<const IDetectedTextObject*>(texts->AsArray()[index].Ptr());
	LOBJ_CHECK(text != nullptr);
	return *text;
}

// The first index of the largest value among bins begin to end - 1.
int largestBin(const LObj::CArray<double>& hist, int begin, int end)
{
	int best = begin;
	for (int i = begin + 1; i < end; i++) {
		if (hist[i] > hist[best]) {
			best = i;
		}
	}
	return best;
}

} // namespace

CTextSizeEvaluation CTextSizeEvaluator::EvaluateTextSize(const IDetectedObjects* objects) const
{
	LOBJ_CHECK(objects != nullptr);
	const LObj::CPtr<IDetectedObjects> texts = objects->Filter<IDetectedTextObject>();
	filterTrashObjects(texts.Ptr());
	// Past this point there is at least one stat, which the indexing below needs.
	if (texts->Count() == 0) {
		return CTextSizeEvaluation();
	}
	LObj::CArray<CTextFragmentStat> stats = collectTextSizes(texts.Ptr());
	// buildTextSizeHist takes the last height as the largest, and the limits below are read by
	// position, so both need this ascending order.
	std::stable_sort(stats.begin(), stats.end(), [](const CTextFragmentStat& a, const CTextFragmentStat& b) {
		return a.Height < b.Height;
	});
	LObj::CArray<double> hist = buildTextSizeHist(stats);
	filterHistGauss(hist);
	CTextSizeEvaluation result;
	result.MainHeight = hist.IsEmpty() ? -1 : largestBin(hist, 0, hist.Size());
	// With 30 stats, 29 * 0.07 = 2.03 gives q = 2, so the limits are the heights at indices 2 and
	// 27. Up to eight stats q is 0 and nothing is left out.
	const int q = static_cast<int>(std::lround((stats.Size() - 1) * Quantile));
	const int lower = stats[q].Height;
	// The answer is the heaviest bin up to the limit, not the limit itself. The limit is one of
	// the stats' heights, so it lies inside the histogram.
	result.LowerHeight = largestBin(hist, 0, lower + 1);
	const int upper = stats[stats.Size() - 1 - q].Height;
	result.UpperHeight = largestBin(hist, upper, hist.Size());
	return result;
}

void CTextSizeEvaluator::SetLogImage(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	logImage = image;
}

void CTextSizeEvaluator::filterTrashObjects(IDetectedObjects* texts) const
{
	// Going backwards keeps the indices still to be visited valid after a deletion.
	for (int i = texts->Count() - 1; i >= 0; i--) {
		const IDetectedTextObject& text = textAt(texts, i);
		const Cobalt::Geometry::CFixedPolygon<4> quad = text.Quadrangle();
		const double along = distance(quad[2], quad[3]);
		const double across = distance(quad[3], quad[0]);
		// The epsilon avoids a division by zero: a side of zero thickness gives a huge aspect, or
		// 0 when both sides are zero, and either falls outside the default limits.
		const double aspect =
		    isKnownVertical(text) ? across / (along + DBL_EPSILON) : along / (across + DBL_EPSILON);
		if (text.Quality() < QualityLimit || aspect < MinAspect || aspect > MaxAspect) {
			texts->DeleteAt(i);
		}
	}
}

LObj::CArray<CTextSizeEvaluator::CTextFragmentStat>
CTextSizeEvaluator::collectTextSizes(const IDetectedObjects* texts) const
{
	LObj::CArray<CTextFragmentStat> stats;
	for (int i = texts->Count() - 1; i >= 0; i--) {
		const IDetectedTextObject& text = textAt(texts, i);
		const Cobalt::Geometry::CSegment lower = text.LowerBaseSegment();
		const Cobalt::Geometry::CSegment upper = text.UpperBaseSegment();
		// The height is the distance between the middles of the two bases, which also holds for
		// slanted text. It is cut to whole pixels below, so 24.5 becomes 24.
		const double dx = (lower.start.x + lower.end.x) / 2.0 - (upper.start.x + upper.end.x) / 2.0;
		const double dy = (lower.start.y + lower.end.y) / 2.0 - (upper.start.y + upper.end.y) / 2.0;
		const Cobalt::Geometry::CFixedPolygon<4> quad = text.Quadrangle();
		// Needs no epsilon as long as the filter's limits have removed quadrangles with a zero
		// side. A horizontal 100 by 20 object and a vertical 20 by 100 one both get 5.
		double aspect = distance(quad[2], quad[3]) / distance(quad[3], quad[0]);
		if (isKnownVertical(text)) {
			aspect = 1 / aspect;
		}
		stats.Add(CTextFragmentStat{static_cast<int>(std::hypot(dx, dy)), aspect});
	}
	return stats;
}

LObj::CArray<double> CTextSizeEvaluator::buildTextSizeHist(const LObj::CArray<CTextFragmentStat>& stats) const
{
	LObj::CArray<double> hist;
	if (stats.IsEmpty()) {
		return hist;
	}
	hist.Add(0.0, stats.Last().Height + 1);
	for (const CTextFragmentStat& stat : stats) {
		// Weighting by aspect lets one long line of aspect 10 count as much as ten square
		// fragments.
		hist[stat.Height] += stat.Aspect;
	}
	return hist;
}

void CTextSizeEvaluator::filterHistGauss(LObj::CArray<double>& hist) const
{
	if (hist.Size() < 3) {
		return;
	}
	// The weights come to about 0.562 for the bin itself and 0.208 for each neighbour, so bins 5,
	// 10, 0 turn the middle one into about 6.66.
	const double centre = 1 / (std::sqrt(2 * M_PI) * GaussSigma);
	const double neighbour = centre * std::exp(-1 / (1.42 * GaussSigma));
	// Results go to a copy so that each bin is computed from unsmoothed neighbours. The first and
	// last bins keep their raw sums.
	LObj::CArray<double> smoothed = hist;
	for (int i = 1; i < hist.Size() - 1; i++) {
		smoothed[i] = hist[i] == 0 ? 0 : neighbour * hist[i - 1] + centre * hist[i] + neighbour * hist[i + 1];
	}
	hist = smoothed;
}

} // namespace Image
