#pragma once
// The classical scene-text finder: words on a photograph without a neural network. Letter candidates
// of both polarities (maximally stable extremal regions or the connected areas of a fast
// binarisation) are classified by a trained classifier around the image centre first, grown into
// words by the words builder and turned into word boxes with a rectifying transform each.
//
// A plain object for one thread, made on its caller's stack. The classifiers are loaded once from
// the patterns manager. The classified components of a call can be handed to the next call with a
// converter between the two frames, so that components found again keep their class.

#include "FrameLowLevelObjects.h"
#include "ImageStatisticsInGrid.h"

#include <ClassifierWrapper.h>
#include <TextOnNaturalScenesFinderParams.h>
#include <TextWordFragment.h>
#include <TextWordsBuilder.h>

#include <Cobalt.GeometryPrimitives.h>
#include <Image/BinaryClassifierPattern.h>
#include <Image/CoordinatesConverters.h>
#include <Image/FeatureForClassifier.h>
#include <Image/Image.h>
#include <Image/Region.h>
#include <Image/TextOnNaturalScenesFinderParams.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Matrix.h>
#include <LObj/Rational.h>
#include <LObj/Values.h>

namespace Image {

class CTextOnNaturalScenesFinder
{
public:
	struct CLettersQualityAnalysisResult
	{
		// -1 when unknown.
		int LetterSize = -1;
		bool HasStuckTogetherLetters = false;
		bool IsWordsLetterSizeMuchLarger = false;
	};

	CTextOnNaturalScenesFinder() = default;
	CTextOnNaturalScenesFinder(const CTextOnNaturalScenesFinder&) = delete;
	CTextOnNaturalScenesFinder& operator=(const CTextOnNaturalScenesFinder&) = delete;

	void GetTextRegions(LObj::CArray<LObj::CPtr<const CTextWordBoundingBox>>& regions) const
	{
		regions = TextRegions;
	}
	LObj::CRect GetTextDetectionRect() const { return TextDetectionRect; }
	// The classified components of the last run, for the next frame; before any run the internal
	// error.
	LObj::CPtr<const CFrameLowLevelObjects> GetLowLevelObjects() const;
	CLettersQualityAnalysisResult GetLettersQualityAnalysisResult() const
	{
		return LettersQualityAnalysisResult;
	}

private:
	friend class CTextOnNaturalScenesFinderTestAccess;

	using CCandidates = LObj::CArray<LObj::CPtr<CTextLetter>>;
	using CLetters = LObj::CArray<LObj::CPtr<const CTextLetter>>;
	using CRegions = LObj::CArray<LObj::CPtr<const IRegion>>;
	using CComponent = CFrameLowLevelObjects::CClassifiedConnectedComponent;
	using CComponents = CFrameLowLevelObjects::CComponents;
	using CDescription = CFrameLowLevelObjects::CRegionGeometricDescription;
	// The previous frame's components by the key of their 20-pixel cells.
	using CComponentsGrid = LObj::CMap<int, CComponents>;
	using CHistogram = LObj::CVector<int, 256>;

	LObj::CPtr<const IBinaryClassifier> RegionsClassifier;
	LObj::CPtr<const CClassifierWrapper> ComponentsClassifier;
	LObj::CPtr<const ITextOnNaturalScenesFinderParams> Params;
	// From the previous frame (untransformed side) to this one (transformed side).
	LObj::CPtr<const ICoordinatesConverter> PreviousFrameConverter;
	LObj::CPtr<const CFrameLowLevelObjects> PreviousFrameObjects;
	LObj::CPtr<CFrameLowLevelObjects> CurrentFrameObjects;
	CComponentsGrid DarkComponentsGrid;
	CComponentsGrid LightComponentsGrid;
	LObj::CArray<CWordsAssignedToVanishingPoint> ReliableVanishingPoints;
	LObj::CArray<LObj::CPtr<const CTextWordBoundingBox>> TextRegions;
	CLettersQualityAnalysisResult LettersQualityAnalysisResult;
	LObj::CRect TextDetectionRect;
	LObj::CRect ImageRect;
	// Where candidates are classified first: the image unless shrunk around its centre.
	LObj::CRect TruncatedRect;

	// The classifier the parameters ask for, loaded once.
	void loadClassifiers();

	// The central rectangle and polygons.
	void adjustTruncatedRect(const CRegions& components);
	static Cobalt::GeometryOld::CPolygon makePolygon(const LObj::CRect& rect);

	// Letter candidates and their classification.
	void findAllDarkLetterCandidates(const IImage* image, CCandidates& candidates, CComponents& components,
	                                 bool isDark);
	void findDarkLetterCandidatesInRect(const IImage* image, const IImage* bwImage, CCandidates& candidates,
	                                    CComponents& components, bool isDark);
	// New candidates of the regions, classified inside the central rectangle, which they may shrink.
	void classifyNewCandidates(const IImage* image, const CRegions& regions, CCandidates& candidates,
	                           CComponents& components, bool isDark);
	void findDarkLetterCandidates(const IImage* image, CCandidates& candidates, CComponents& components,
	                              bool isDark);
	// Appends the MSERs of the inverted image.
	void findConnectedComponentsUsingMSER(const IImage* image, CRegions& regions) const;
	void findConnectedComponentsUsingBinarization(const IImage* image, CRegions& regions) const;
	// Keeps the regions whose bounding rect the clip region covers by more than three quarters.
	void filterConnectedComponentsByClipRegion(CRegions& regions, const IRegion* clipRegion) const;
	bool isAprioryNotLetter(const IRegion* region) const;
	void classifyConnectedComponents(CCandidates& candidates, const CComponentsGrid& grid,
	                                 const IImage* image, const Cobalt::GeometryOld::CPolygon& polygon,
	                                 CComponents& components) const;
	void additionallyClassifyLetterCandidates(CCandidates& candidates, const CComponentsGrid& grid,
	                                          const IImage* image,
	                                          const Cobalt::GeometryOld::CPolygon& polygon,
	                                          CComponents& components) const;
	// Candidates not text whose size matches the text letters' become possibly text.
	void markPossiblyTextRegions(CCandidates& candidates) const;
	// The text and possibly-text candidates with their enclosed parts, stroke widths and
	// supplementary data.
	void filterOutGarbageComponentsAndCalcSupplData(const CCandidates& candidates, CLetters& letters) const;
	static void setLetterFeatures(CTextLetter* letter, const LObj::CArray<CFeatureForClassifier>& features);
	static void setLetterFeatures(CTextLetter* letter, const LObj::CArray<int>& ids,
	                              const LObj::CArray<double>& values);
	static void updateLetterFeaturesIfNeeded(CTextLetter* letter);
	static LObj::CPtr<IRegion> mergeAllTextRegions(const CCandidates& candidates,
	                                               const LObj::rational& scale);
	static bool areDifferentScaleRegionsTheSame(const IRegion* first, const IRegion* second);

	// The frame cache.
	void placePreviousFrameCachedComponentsToGrid(const CComponents& components, CComponentsGrid& grid) const;
	bool doRegionsMatch(const CDescription& candidate, const CDescription& cached) const;
	// The grid key of the previous frame's cell under the point.
	int previousFrameCellKey(int x, int y) const;

	// Gray-level statistics in a grid.
	static void resetHistogram(CHistogram& histogram);
	static void calcStatisticsFromHisto(const CHistogram& histogram, CGridCellStatistics& cell);
	int calcAverageStatistics(const LObj::CArray<CGridCellStatistics>& values) const;
	void calcStatisticsInGrid(const IImage* image, const IRegion* darkWordsRegion,
	                          const IRegion* lightWordsRegion, CImageStatisticsInGrid& grid) const;
	void classifyAreasByStatistics(const CImageStatisticsInGrid& grid,
	                               LObj::CArray<LObj::CPtr<IRegion>>& areas) const;
};

} // namespace Image
