#pragma once
// The logo finder ("Image.Analysis.LogoFinder"). Every pattern point is filed in an in-memory
// inverted LSH index under its packed point id (the pattern id in the upper 32 bits). A page is
// prepared, its points are detected and described by the patterns' extractor and matched against the
// index; per pattern, the matches are
//   - voted (LogoFinderVoting.cpp): repeated and dissimilar matches dropped, the rest voted into a
//     scale × rotation histogram that is cut into clusters of one scale and rotation;
//   - verified (LogoFinderVerification.cpp): each cluster cut into overlapping windows the size of the
//     logo, a similarity fitted per window, the pattern's rectangle projected, duplicates merged,
//     candidates whose matches lie on a line dropped, and the rest compared with the pattern image.

#include <Image/FeaturesExtractor.h>
#include <Image/InvertedLshMatchIndex.h>
#include <Image/Logos.h>
#include <Image/MatchedItemsPairs.h>
#include <Image/Region.h>

#include <DescriptorsHashKeysForLSH.h>
#include <RobustTransformationEstimation.PlanarModel.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

#include <cmath>
#include <map>
#include <utility>

namespace Image {

class CLogoFinder : public ILogoFinder
{
public:
	CLogoFinder() = default;

	// Everything the pattern needs (its keys, rectangle and mask) is made before anything is stored,
	// so a refused pattern leaves the finder as it was.
	void AddLogoPattern(int patternId, const ILogoPattern* pattern) override;
	void FindLogos(const IImage* image, const CLogoFinderParams& params,
	               LObj::CArray<CDetectedLogo>& logos) const override;

private:
	friend class CLogoFinderTestAccess;

	using CForwardIndex = LObj::CMap<long long, CDescribedPoint>;
	using CHistogram = LObj::CMatrix<int, 5, 36>;

	struct CCellHash
	{
		static size_t HashKey(const LObj::CPoint& cell) { return static_cast<size_t>(cell.x * 64 + cell.y); }
		static bool IsEqual(const LObj::CPoint& a, const LObj::CPoint& b) { return a == b; }
	};
	// Histogram cells: x the scale bin, y the angle bin.
	using CCells = LObj::CHashTable<LObj::CPoint, CCellHash>;

	struct C2DHistogramCluster
	{
		CCells Cells;
		int PointsCount = 0;
	};

	// The matches of one vote cluster as (pattern position, page position) in PointInIndex and
	// PointInQuery, with the mean size ratio page / pattern and the circular mean of the page angle
	// minus the pattern angle, in [0, 2π).
	struct CClusterMatches
	{
		LObj::CArray<CMatchedPoints> Matches;
		double Scale = 0;
		double Angle = 0;
	};

	// A logo found on the prepared page with the transformation of pattern coordinates onto it.
	struct CDetectedLogoCandidate : CDetectedLogo
	{
		explicit CDetectedLogoCandidate(int patternId) { PatternId = patternId; }
		CPlanarTransformationCoordinatesConverter Converter;
	};

	TLogoPatternType patternType = LPT_SIFT;
	bool initialized = false;
	LObj::CMap<int, LObj::CPtr<const ILogoPattern>> patterns;
	LObj::CMap<int, LObj::CRect> patternRects;
	LObj::CMap<int, LObj::CPtr<const IRegion>> rasterMasks;
	LObj::CPtr<IDescriptorsHashKeysForLSH> hashKeys;
	LObj::CPtr<IInvertedLshMatchIndex> patternIndex;
	LObj::CPtr<IFeaturesDetectorParams> detectorParams;
	LObj::CPtr<IFeaturesExtractor> extractor;
	// Those of the latest FindLogos call: the voting and the verification read them.
	mutable CLogoFinderParams currentParams;
	CForwardIndex patternForwardIndex;

	// Coordinates, sizes and bins are rounded half away from zero.
	static int roundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

	// The finder's part.
	void initialize(TLogoPatternType type);
	static LObj::CPtr<IDescriptorsHashKeysForLSH> createHashKeys(TLogoPatternType type);
	LObj::CArray<CDescribedPoint> extractFeaturePoints(const IImage* image) const;
	void generateLshKeys(const IDescriptorsHashKeysForLSH& keys, int imageId,
	                     const LObj::CArray<CDescribedPoint>& points,
	                     LObj::CArray<CIdentifiedHashKeys>& result) const;
	static void addPointsToForwardIndex(const LObj::CArray<CDescribedPoint>& points,
	                                    const LObj::CArray<CIdentifiedHashKeys>& keys, CForwardIndex& index);
	static LObj::CRect getPatternSurroundingRect(const LObj::CArray<CDescribedPoint>& points);
	static LObj::CPtr<const IRegion> buildRasterPatternMask(const ILogoPattern& pattern);
	LObj::CPtr<IMatchedItemsPairs> findMatchedLogoPatterns(int imageId, const IImage* image,
	                                                       CForwardIndex& imageForwardIndex) const;
	bool analyzeMatchesWithLogo(const IImage* image, int patternId, int imageId,
	                            const LObj::CArray<CMatchedPackedPoints>& packedMatches,
	                            const CForwardIndex& imageForwardIndex,
	                            LObj::CArray<CDetectedLogo>& logos) const;

	// Voting.
	static void selectUniqueMatches(const LObj::CArray<CMatchedPackedPoints>& matches,
	                                LObj::CArray<CMatchedPackedPoints>& unique);
	void verifyMatches(LObj::CArray<CMatchedPackedPoints>& matches, int patternId, int imageId,
	                   const CForwardIndex& patternIndex, const CForwardIndex& imageIndex) const;
	static bool doDescriptorsMatch(const IPointDescriptor* pattern, const IPointDescriptor* page);
	void buildMatchedPoints2DHistogram(const LObj::CArray<CMatchedPackedPoints>& matches, int patternId,
	                                   int imageId, const CForwardIndex& patternIndex,
	                                   const CForwardIndex& imageIndex, CHistogram& histogram) const;
	static void calculateHistoIndices(const CFeaturePoint& pattern, const CFeaturePoint& page, int& scaleBin,
	                                  int& angleBin);
	void find2DHistogramClusters(const CHistogram& histogram,
	                             LObj::CArray<C2DHistogramCluster>& clusters) const;
	static void findHistoMaximum(const CHistogram& histogram, int& maximum, LObj::CPoint& cell,
	                             const CCells& claimed);
	bool find2DClusterAtPoint(const CHistogram& histogram, const LObj::CPoint& centre, int scaleRadius,
	                          int angleRadius, C2DHistogramCluster& cluster, CCells& claimed) const;
	static int calculateNumberOfPointsIn2DHistoCluster(const CHistogram& histogram, const CCells& cells);
	void extractClusterizedMatches(const LObj::CArray<CMatchedPackedPoints>& matches,
	                               const LObj::CArray<C2DHistogramCluster>& clusters, int patternId,
	                               int imageId, const CForwardIndex& patternIndex,
	                               const CForwardIndex& imageIndex,
	                               LObj::CArray<CClusterMatches>& result) const;
	static LObj::CPtr<IImage> build2DHistoImage(const CHistogram& histogram);
	static void build2DHistoDescription(const CHistogram& histogram, LObj::CString& text);

	// Verification.
	void findAndVerifyLogoWithSlidingWindows(const CClusterMatches& cluster, int patternId,
	                                         LObj::CArray<CDetectedLogoCandidate>& candidates) const;
	// Window (i, j) under the key (j, i).
	using CWindows = std::map<std::pair<int, int>, LObj::CArray<CMatchedPoints>>;
	static CWindows buildWindows(const LObj::CArray<CMatchedPoints>& matches, int sx, int sy);
	static void mergeDuplicateCandidates(LObj::CArray<CDetectedLogoCandidate>& candidates, double tolerance);
	static LObj::CSize getScaledAndRotatedLogoSize(const LObj::CRect& rect, double scale, double angle);
	static void filterMatchesByGeometry(LObj::CArray<CMatchedPoints>& matches,
	                                    CPlanarTransformationParams& params);
	static bool doLogoQuadranglesMatch(const Cobalt::GeometryOld::CQuadrangle& first,
	                                   const Cobalt::GeometryOld::CQuadrangle& second, double tolerance);
	static bool isDegenerateLogoCandidate(const CDetectedLogo& logo);
	bool verifyRasterPattern(CDetectedLogoCandidate& candidate, const IImage* image) const;
};

} // namespace Image
