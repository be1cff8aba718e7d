/*
 * Forwards calls to the separate stages of CLogoFinder, so that a test can feed one stage with
 * prepared data and look at its result before the next one runs. The voting stages pass data along
 * by type: matches make a histogram, the histogram gives clusters, and the clusters pick out the
 * matches that the sliding windows turn into logo candidates. Nothing is stored here; the state is
 * that of the finder passed in, above all its current parameters and its pattern tables.
 */
#pragma once
// The logo finder's stages, reached by its tests one at a time.

#include "LogoFinder.h"

namespace Image {

// The class neither derives from CLogoFinder nor owns one, so a member that is not public there
// can be reached only if CLogoFinder names this class, in this namespace, as a friend. The aliases
// let tests name the nested types.
class CLogoFinderTestAccess
{
public:
	using CForwardIndex = CLogoFinder::CForwardIndex;
	using CHistogram = CLogoFinder::CHistogram;
	using CCells = CLogoFinder::CCells;
	using C2DHistogramCluster = CLogoFinder::C2DHistogramCluster;
	using CClusterMatches = CLogoFinder::CClusterMatches;
	using CDetectedLogoCandidate = CLogoFinder::CDetectedLogoCandidate;
	using CWindows = CLogoFinder::CWindows;

	static void SetParams(const CLogoFinder& finder, const CLogoFinderParams& params)
	{
		// The finder is const, so currentParams has to remain assignable inside a const object for
		// this to compile. Set the parameters before calling a stage that reads them.
		finder.currentParams = params;
	}
	static const CLogoFinderParams& Params(const CLogoFinder& finder) { return finder.currentParams; }
	static int PatternCount(const CLogoFinder& finder) { return finder.patterns.Size(); }
	static int IndexedPointCount(const CLogoFinder& finder) { return finder.patternForwardIndex.Size(); }
	static const CForwardIndex& PatternForwardIndex(const CLogoFinder& finder)
	{
		return finder.patternForwardIndex;
	}
	static const LObj::CRect& PatternRect(const CLogoFinder& finder, int id)
	{
		// The reference points into the finder's own table, so it must not outlive the finder or a
		// change to that table.
		return finder.patternRects.Get(id);
	}
	static const IRegion& RasterMask(const CLogoFinder& finder, int id)
	{
		// The id must be one that has a mask, because the stored pointer is dereferenced here.
		return *finder.rasterMasks.Get(id);
	}

	// Voting.
	static void SelectUniqueMatches(const LObj::CArray<CMatchedPackedPoints>& matches,
	                                LObj::CArray<CMatchedPackedPoints>& unique)
	{
		CLogoFinder::selectUniqueMatches(matches, unique);
	}
	static void VerifyMatches(const CLogoFinder& finder, LObj::CArray<CMatchedPackedPoints>& matches,
	                          int patternId, int imageId, const CForwardIndex& patternIndex,
	                          const CForwardIndex& imageIndex)
	{
		// The matches are taken by non-const reference and edited in place; a test that needs the
		// original list has to copy it first.
		finder.verifyMatches(matches, patternId, imageId, patternIndex, imageIndex);
	}
	// Both points have the same type, so swapping pattern and page would compile unnoticed. The
	// two results are whole-number indices, not the scale and angle themselves.
	static void CalculateHistoIndices(const CFeaturePoint& pattern, const CFeaturePoint& page, int& scale,
	                                  int& angle)
	{
		CLogoFinder::calculateHistoIndices(pattern, page, scale, angle);
	}
	// patternIndex and imageIndex share one type as well, so their order needs the same care as
	// the order of the two ids.
	static void BuildHistogram(const CLogoFinder& finder, const LObj::CArray<CMatchedPackedPoints>& matches,
	                           int patternId, int imageId, const CForwardIndex& patternIndex,
	                           const CForwardIndex& imageIndex, CHistogram& histogram)
	{
		finder.buildMatchedPoints2DHistogram(matches, patternId, imageId, patternIndex, imageIndex,
		                                     histogram);
	}
	static void FindClusters(const CLogoFinder& finder, const CHistogram& histogram,
	                         LObj::CArray<C2DHistogramCluster>& clusters)
	{
		finder.find2DHistogramClusters(histogram, clusters);
	}
	// No histogram is passed in, so the matches, ids and indexes have to be those from which the
	// clustered histogram was built; otherwise the clusters would describe other data.
	static void ExtractClusterizedMatches(const CLogoFinder& finder,
	                                      const LObj::CArray<CMatchedPackedPoints>& matches,
	                                      const LObj::CArray<C2DHistogramCluster>& clusters, int patternId,
	                                      int imageId, const CForwardIndex& patternIndex,
	                                      const CForwardIndex& imageIndex,
	                                      LObj::CArray<CClusterMatches>& result)
	{
		finder.extractClusterizedMatches(matches, clusters, patternId, imageId, patternIndex, imageIndex,
		                                 result);
	}
	static LObj::CPtr<IImage> HistogramImage(const CHistogram& histogram)
	{
		return CLogoFinder::build2DHistoImage(histogram);
	}
	static void HistogramDescription(const CHistogram& histogram, LObj::CString& text)
	{
		CLogoFinder::build2DHistoDescription(histogram, text);
	}

	// Verification.
	static LObj::CSize LogoSize(const LObj::CRect& rect, double scale, double angle)
	{
		return CLogoFinder::getScaledAndRotatedLogoSize(rect, scale, angle);
	}
	// Takes one cluster from ExtractClusterizedMatches at a time; the candidates it gives are of
	// the type that MergeDuplicates and VerifyRaster accept.
	static void SlidingWindows(const CLogoFinder& finder, const CClusterMatches& cluster, int patternId,
	                           LObj::CArray<CDetectedLogoCandidate>& candidates)
	{
		finder.findAndVerifyLogoWithSlidingWindows(cluster, patternId, candidates);
	}
	static CWindows Windows(const LObj::CArray<CMatchedPoints>& matches, int sx, int sy)
	{
		return CLogoFinder::buildWindows(matches, sx, sy);
	}
	static void MergeDuplicates(LObj::CArray<CDetectedLogoCandidate>& candidates, double tolerance)
	{
		CLogoFinder::mergeDuplicateCandidates(candidates, tolerance);
	}
	static void FilterByGeometry(LObj::CArray<CMatchedPoints>& matches, CPlanarTransformationParams& params)
	{
		// Both arguments are open to change: the list of matches is filtered in place, and the
		// transformation comes back through params.
		CLogoFinder::filterMatchesByGeometry(matches, params);
	}
	static bool QuadranglesMatch(const Cobalt::GeometryOld::CQuadrangle& a,
	                             const Cobalt::GeometryOld::CQuadrangle& b, double tolerance)
	{
		return CLogoFinder::doLogoQuadranglesMatch(a, b, tolerance);
	}
	static bool IsDegenerate(const CDetectedLogo& logo)
	{
		return CLogoFinder::isDegenerateLogoCandidate(logo);
	}
	static bool VerifyRaster(const CLogoFinder& finder, CDetectedLogoCandidate& candidate,
	                         const IImage* image)
	{
		return finder.verifyRasterPattern(candidate, image);
	}
	// The stages of one FindLogos call, for diagnosis.
	static LObj::CPtr<IMatchedItemsPairs> FindMatched(const CLogoFinder& finder, const IImage* prepared,
	                                                  CForwardIndex& imageIndex)
	{
		// The fixed 0 stands where the voting stages take an image id, and Analyze passes the same
		// 0. Keep the two equal, since the index filled here is the one that Analyze reads.
		return finder.findMatchedLogoPatterns(0, prepared, imageIndex);
	}
	static bool Analyze(const CLogoFinder& finder, const IImage* prepared, int patternId,
	                    const LObj::CArray<CMatchedPackedPoints>& matches, const CForwardIndex& imageIndex,
	                    LObj::CArray<CDetectedLogo>& logos)
	{
		// Expects the same prepared image and the imageIndex that FindMatched filled, together
		// with the matches of the one pattern named by patternId.
		return finder.analyzeMatchesWithLogo(prepared, patternId, 0, matches, imageIndex, logos);
	}
};

} // namespace Image
