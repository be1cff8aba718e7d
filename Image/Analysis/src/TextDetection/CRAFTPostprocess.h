#pragma once
// The CRAFT network's output turned into text objects. PreProcess makes gray score maps at
// network-input resolution from the two output channels (region and affinity scores), binarises
// them, finds the words (8-connected components of the text map), keeps the reliable ones and rates
// the segmentation; Process finds the characters in each word, chains them into central lines,
// cuts words whose characters do not form one chain and makes one CRAFT text object per chain.
// Coordinates are pixels of the network input image. One post-processor serves one image, on one
// thread.

#include "CRAFTDetectorParams.h"

#include <Cobalt.Geometry.FixedPolygon.h>
#include <Cobalt.Geometry.Polyline.h>
#include <Cobalt.Geometry.Vector.h>
#include <Image/DetectedObjects.h>
#include <Image/Image.h>
#include <Image/Region.h>
#include <KelpML/Dnn/Blob.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <utility>

namespace Image {

struct CCRAFTPostProccessorParams
{
	double RegionThreshold = 0.3;
	double AffinityThreshold = 0.1;
	double MinTextScore = 0.7;
	// In network-input pixels.
	int32_t MinWordArea = 40;
	// Network input size over output map size.
	int32_t MapScale = 2;
	double TextMapThreshold = -1.0;
	// PreProcess hands out the words' rectangles when its quality is below this.
	double QuadrangleQualityLimit = -1.0;

	CCRAFTPostProccessorParams() = default;
	// The detector's thresholds; its smallest word area scaled from the image to the input, rounded
	// half away from zero and at least 1. Sizes must not be empty.
	CCRAFTPostProccessorParams(const CCRAFTDetectorParams& params, const LObj::CSize& imageSize,
	                           const LObj::CSize& inputSize, int mapScale);
};

class CCRAFTPostProcessor : public LObj::IObject
{
public:
	// A character: its region (null for the word ends that splitting adds) and the centre of its
	// bounding rectangle.
	struct CRegionPoint
	{
		LObj::CPtr<const IRegion> Region;
		LObj::CPoint Center;

		CRegionPoint() = default;
		CRegionPoint(LObj::CPtr<const IRegion> region, const LObj::CPoint& center)
		    : Region(std::move(region)), Center(center)
		{
		}
		// A null or empty region is the internal error.
		explicit CRegionPoint(LObj::CPtr<const IRegion> region);
	};

	explicit CCRAFTPostProcessor(const CCRAFTPostProccessorParams& params);

	// The blob: batch length 1, two float channels (region, affinity) per pixel. Returns the
	// segmentation quality: the words' mean fill of their rotated rectangles, times
	// max(50 / word count, 1) (a real division); 0 without words. Below QuadrangleQualityLimit the
	// words' rotated rectangles, clamped into the input, are appended to `quadrangles`, which must
	// be empty.
	double PreProcess(const KelpML::CDnnBlob* blob,
	                  LObj::CArray<Cobalt::Geometry::CFixedPolygon<4>>& quadrangles);
	// One CRAFT text object per character chain; PreProcess must have run.
	LObj::CPtr<IDetectedObjects> Process();

private:
	// Fixed values of the character chaining.
	struct CPrivateParams
	{
		double SelectedShare = 0.66;
		int32_t MinSelectedWords = 135;
		double MinLinkCosine = 0.8660254037844387; // cos(pi / 6)
		double MinIntersectionShare = 0.9;
		int32_t MinMergeDistance = 25;
		double MergeDistanceFactor = 0.01;
		double InflationFactor = 0.5;
		double DirectionRatio = 1.5;
		int32_t CharConnectivity = RC_FourConnected;
	};

	bool isPreprocessed = false;
	KelpML::CBlobDesc outputDesc;
	LObj::CRect inputRect;
	CCRAFTPostProccessorParams params;
	CPrivateParams privateParams;
	Cobalt::Geometry::CFVector globalDirection;
	LObj::CPtr<const IImage> regionMap;
	LObj::CPtr<const IImage> affinityMap;
	LObj::CPtr<const IImage> combinedMap;
	LObj::CPtr<const IImage> bwRegionMap;
	LObj::CPtr<const IImage> bwAffinityMap;
	LObj::CPtr<const IImage> textMap;
	LObj::CArray<LObj::CPtr<const IRegion>> words;

	// Score maps and words.
	void initializeFromBlobs(const KelpML::CDnnBlob* blob);
	void getNormalizedMaps(const KelpML::CDnnBlob* blob, double regionWeight, double affinityWeight);
	static const IImage* preprocessSumMap(const IImage* map);
	double findWords(const IImage* map, LObj::CArray<LObj::CPtr<const IRegion>>& found) const;
	bool isWordReliable(const IRegion* word) const;
	Cobalt::Geometry::CFixedPolygon<4> getRotatedRect(const IRegion* region) const;

	// Characters, chains and text objects.
	Cobalt::Geometry::CFVector
	estimateGlobalDirection(const LObj::CArray<LObj::CPtr<const IRegion>>& words) const;
	Cobalt::Geometry::CFVector calculateDefaultDirection(const IRegion* region, double ratio) const;
	void adjustTextMap(const LObj::CArray<LObj::CPtr<const IRegion>>& words);
	void findRegionPoints(const IImage* map, LObj::CArray<CRegionPoint>& points) const;
	LObj::CPtr<IDetectedObjects> formTextAreas(const LObj::CArray<LObj::CPtr<const IRegion>>& words,
	                                           const LObj::CArray<CRegionPoint>& points) const;
	void formLines(const LObj::CArray<LObj::CPtr<const IRegion>>& words,
	               const LObj::CArray<CRegionPoint>& points,
	               LObj::CArray<LObj::CArray<CRegionPoint>>& lines) const;
	LObj::CPtr<const IRegion> buildBaselines(LObj::CArray<CRegionPoint>& points, const IRegion* word,
	                                         LObj::CArray<LObj::CPtr<const IRegion>>& splitParts) const;
	static int findFirstPoint(const LObj::CArray<CRegionPoint>& points);
	bool isIntersectionShareEnough(const IRegion* word, const Cobalt::Geometry::CSegment& segment) const;
	LObj::CPtr<const IRegion> resplitWord(const IRegion* word, LObj::CArray<CRegionPoint>& chain,
	                                      LObj::CArray<LObj::CPtr<const IRegion>>& splitParts) const;
	static LObj::CPoint lastPointInRegion(const IRegion* region, const LObj::CPoint& point,
	                                      const LObj::CPoint& vector);
	LObj::CPtr<IRegion> cropRegion(const IRegion* region) const;
	// The first point, the middles of pairs of inner points, the last point, sorted along the main
	// axis; ends that coincide are the internal error.
	static void improveLine(Cobalt::Geometry::CPolyline& line);
	double estimateWordQuality(const IRegion* word) const;

	friend class CCRAFTPostProcessorTestAccess;
};

} // namespace Image
