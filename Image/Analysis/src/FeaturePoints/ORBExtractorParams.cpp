/*
 * Keeps the ORB settings within range when they are set one at a time, and moves them to and from
 * an archive. Each Serialize serves both directions, so the layout for writing and for reading
 * cannot drift apart.
 */
#include "ORBFeaturesExtractor.h"

#include <LObj/Archive.h>

namespace Image {

LOBJ_REGISTER_CLASS(CORBDetectorParams, L"Image.Analysis.ORBDetectorParams");
LOBJ_REGISTER_CLASS(CORBExtractorParams, L"Image.Analysis.ORBExtractorParams");

void CORBDetectorParams::SetFeaturePointCount(int count)
{
	LOBJ_CHECK(count >= 1);
	featurePointCount = count;
}

void CORBDetectorParams::SetPyramidScaleFactor(double factor)
{
	// NaN is refused along with zero and negative factors, since its comparison is false.
	LOBJ_CHECK(factor > 0);
	pyramidScaleFactor = factor;
}

void CORBDetectorParams::SetPyramidLevelCount(int count)
{
	LOBJ_CHECK(count >= 1);
	pyramidLevelCount = count;
}

void CORBDetectorParams::SetEdgeThreshold(int threshold)
{
	LOBJ_CHECK(threshold >= 1);
	edgeThreshold = threshold;
}

// The members go into fixed-width locals, through the archive and back, so storing leaves them
// unchanged. The order of the calls is the stored layout: count, factor, levels, edge, score.
void CORBDetectorParams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(1);
	int32_t count = featurePointCount;
	double factor = pyramidScaleFactor;
	int32_t levels = pyramidLevelCount;
	int32_t edge = edgeThreshold;
	archive.Serialize(count);
	archive.Serialize(factor);
	archive.Serialize(levels);
	archive.Serialize(edge);
	int score = scoreType;
	// Small values have separate write and read calls, so the direction must be asked for here.
	if (archive.IsStoring()) {
		archive.WriteSmallValue(score);
	} else {
		score = archive.ReadSmallValue();
	}
	featurePointCount = count;
	pyramidScaleFactor = factor;
	pyramidLevelCount = levels;
	edgeThreshold = edge;
	scoreType = static_cast<TCornerScoreType>(score);
}

void CORBExtractorParams::SetGeneratingPointCount(int count)
{
	// 2, 3 and 4 pass; 1 and 5 are refused.
	LOBJ_CHECK(count >= 2 && count <= 4);
	generatingPointCount = count;
}

void CORBExtractorParams::SetPatchSize(int size)
{
	LOBJ_CHECK(size >= 1);
	patchSize = size;
}

void CORBExtractorParams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(1);
	int32_t count = generatingPointCount;
	int32_t size = patchSize;
	archive.Serialize(count);
	archive.Serialize(size);
	generatingPointCount = count;
	patchSize = size;
}

} // namespace Image
