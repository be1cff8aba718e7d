/*
 * Forwards to the fields and single steps of a CLogoPatternBuilder, so that a test can set up
 * state and run one step without a whole build. The functions are static and keep nothing
 * themselves: what one call changes is seen by the next through the builder passed in. A step
 * finds just what earlier calls left in that builder, so a test that skips the build has to fill
 * the needed fields first, for example the extractor through SetFeatures.
 */
#pragma once
// The logo pattern builder's state and steps, reached by its tests one at a time.

#include "LogoPatternBuilder.h"

#include "LogoImageTools.h"

namespace Image {

class CLogoPatternBuilderTestAccess
{
public:
	using CB = CLogoPatternBuilder;
	using CDetectionImage = CB::CDetectionImage;
	using CPairData = CB::CDataForPairOfMatchedImages;

	static auto& PreparedImages(CB& b) { return b.preparedImages; }
	static auto& ModifiedImages(CB& b) { return b.modifiedImages; }
	static auto& MatchedPairs(CB& b) { return b.matchedPairs; }
	static auto& Points(CB& b) { return b.imagesFeaturePoints; }
	static auto& Skipped(CB& b) { return b.skippedImages; }
	static auto& TrainingImages(CB& b) { return b.trainingImages; }
	static int& ReferenceImageId(CB& b) { return b.referenceImageId; }
	static CLogoPatternBuilderParams& Params(CB& b) { return b.params; }
	// The builder's smart pointer keeps the ownership; do not hold the raw pointer across
	// SetFeatures, which replaces the extractor.
	static const IFeaturesExtractor* Extractor(CB& b) { return b.featuresExtractor.Ptr(); }
	// Sets detector parameters and extractor from one CreateLogoFeatures result, so the two belong
	// to the same pattern type; params is left as it was.
	static void SetFeatures(CB& b, TLogoPatternType type)
	{
		CLogoFeatures features = CreateLogoFeatures(type);
		b.detectorParams = features.DetectorParams;
		b.featuresExtractor = features.Extractor;
	}

	static void MakeListOfSkippedImages(CB& b) { b.makeListOfSkippedImages(); }
	static bool RasterMatches(CB& b, const IRegion* region, int id)
	{
		return b.doesRasterRegionMatchWithReference(region, id);
	}
	static LObj::CPtr<IRegion> ReferenceRegion(CB& b, int id) { return b.buildReferenceRegion(id); }
	static int TryMatchingImagePair(CB& b, int first, int second)
	{
		return b.tryMatchingImagePair(first, second);
	}
	static int FindReferenceImage(CB& b) { return b.findReferenceImage(); }
	// The generator comes by reference, so its state runs on from call to call; equal results need
	// a generator in an equal state.
	static void Partners(CB& b, int id, const LObj::CArray<int>& ids, LObj::CArray<int>& partners,
	                     LObj::CXorShift64RandomGeneratorEngine& generator)
	{
		b.buildMatchingImagePairIdsForImage(id, ids, generator, partners);
	}
	static int Tied(CB& b, int id, int index) { return b.hasCorrespondenceWithReferenceImage(id, index); }
	static bool CanProject(CB& b, int id) { return b.canProjectPointOntoReferenceImage(id); }
	static CDescribedPoint Project(const CPlanarTransformationParams& params, bool forward,
	                               const CDescribedPoint& point)
	{
		return CB::projectPointOntoReferenceImage(CPlanarTransformationCoordinatesConverter(params), forward,
		                                          point);
	}
	static LObj::CPtr<ILogoPattern> AccumulatedPattern(CB& b) { return b.buildLogoPattern(L"accumulated"); }
	static CFRect SurroundingRect(CB& b, const ILogoPattern* pattern)
	{
		return b.getPatternSurroundingRect(pattern);
	}
	static LObj::CPtr<IImage> Picture(CB& b, const CFRect& rect, int border)
	{
		return b.createRasterPatternImage(rect, border);
	}
	static LObj::CPtr<ILogoPattern> WithPicture(CB& b, const ILogoPattern* pattern)
	{
		return b.addRasterPatternImage(pattern);
	}
	static unsigned char Average(LObj::CArray<int>& values) { return CB::getAveragePixelValue(values); }
};

} // namespace Image
