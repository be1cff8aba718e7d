/*
 * Builds the detector parameters for three kinds of page and works out the scale at which the
 * image enters the network. Each Create method joins fixed thresholds with a target text height
 * and leaves the scale to calcOptimalScale, which uses the text size or, without one, the image's
 * shorter side. That step requests the network from the patterns manager on each call, so creating
 * parameters is more than a table lookup.
 */
#include "CRAFTParamsFactory.h"

#include "CRAFTMetaparams.h"
#include "CRAFTTextDetector.h"

#include <ImageAnalysisPatternsManager.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

CCRAFTDetectorParams preset(double regionThreshold, double affinityThreshold, double minTextScore,
                            int32_t minWordArea, double textMapThreshold, LObj::rational scale)
{
	CCRAFTDetectorParams params;
	params.RegionThreshold = regionThreshold;
	params.AffinityThreshold = affinityThreshold;
	params.MinTextScore = minTextScore;
	params.MinWordArea = minWordArea;
	params.TextMapThreshold = textMapThreshold;
	params.SourceScale = scale;
	return params;
}

} // namespace

CCRAFTDetectorParams CCRAFTParamsFactory::CreateDefaultParams(const LObj::CSize& sourceImageSize,
                                                              int textSize) const
{
	return preset(0.3, 0.25, 0.75, 20, 0.4, calcOptimalScale(sourceImageSize, textSize, 14));
}

CCRAFTDetectorParams CCRAFTParamsFactory::CreateReceiptParams(const LObj::CSize& sourceImageSize,
                                                              int textSize) const
{
	return preset(0.65, 0.25, 0.8, 100, 0.4, calcOptimalScale(sourceImageSize, textSize, 21));
}

CCRAFTDetectorParams CCRAFTParamsFactory::CreateA4Params(const LObj::CSize& sourceImageSize,
                                                         int textSize) const
{
	return preset(0.6, 0.5, 0.55, 75, 0.35, calcOptimalScale(sourceImageSize, textSize, 14));
}

LObj::rational CCRAFTParamsFactory::calcOptimalScale(const LObj::CSize& sourceImageSize, int textSize,
                                                     int targetTextHeight) const
{
	const LObj::CPtr<Cnn::IStorage> network =
	    CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
	        CCRAFTDetector::CRAFTPatternFilename);
	const CCRAFTMetaparams metaparams = GetMetaparams(network.Ptr());

	// With a target of 14, text 28 pixels high gives 14/28, which halves the image; text of height
	// 2 counts as 3 and gives 14/3, which bounds the enlargement.
	LObj::rational scale = textSize >= 1 ? LObj::rational(targetTextHeight, std::max(textSize, 3))
	                                     : LObj::rational(metaparams.DefaultShorterSide,
	                                                      std::min(sourceImageSize.cx, sourceImageSize.cy));
	const LObj::CSize scaled = sourceImageSize * scale;
	const int64_t area = int64_t{scaled.cx} * scaled.cy;
	// The source sides, not the scaled ones, decide whether a side is too long.
	if (area > int64_t{CCRAFTDetector::MaxImageAreaSqrt} * CCRAFTDetector::MaxImageAreaSqrt ||
	    sourceImageSize.cx > CCRAFTDetector::MaxInputSide ||
	    sourceImageSize.cy > CCRAFTDetector::MaxInputSide) {
		LOBJ_CHECK(scaled.cx > 0 && scaled.cy > 0);
		// The smallest factor satisfies all three limits at once. A 4000 x 3000 image at scale 1
		// has 12,000,000 pixels, whose root is about 3464, so the factor is 2048/3464, about 0.59,
		// and the input becomes roughly 2365 x 1774. The check above keeps zero out of the
		// divisors.
		const LObj::rational factor =
		    std::min({LObj::rational::FromDouble(CCRAFTDetector::MaxImageAreaSqrt / std::sqrt(double(area))),
		              LObj::rational(CCRAFTDetector::MaxInputSide, scaled.cx),
		              LObj::rational(CCRAFTDetector::MaxInputSide, scaled.cy)});
		scale *= factor;
	}
	return scale;
}

} // namespace Image
