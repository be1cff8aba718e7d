/*
 * Holds and archives the numbers that tie output positions of the network to input pixels. The
 * values travel as one set, through the constructor or through Serialize.
 */
#include "StampCleanerCnnParams.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <utility>

namespace Image {

LOBJ_REGISTER_CLASS(CStampCleanerCnnParams, L"Image.Analysis.StampCleaner.StampCleanerCnnParams");

CStampCleanerCnnParams::CStampCleanerCnnParams(int shrink, int secondValue, int channelCount,
                                               const LObj::CArray<int>& xOffsets,
                                               const LObj::CArray<int>& yOffsets)
    : shrink(shrink), secondValue(secondValue), channelCount(channelCount), xOffsets(xOffsets),
      yOffsets(yOffsets)
{
	// The shrink and the offsets are not checked here; CheckPredictionGeometry does that before
	// they are used for indexing.
	LOBJ_CHECK(secondValue >= 1 && channelCount >= 1);
}

void CStampCleanerCnnParams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(currentVersion);
	if (archive.IsStoring()) {
		archive << shrink << secondValue << channelCount << xOffsets << yOffsets;
		return;
	}
	int readShrink = 0;
	int readSecond = 0;
	int readChannels = 0;
	LObj::CArray<int> readX;
	LObj::CArray<int> readY;
	// The order must match the storing line above. The members are replaced only once all five
	// reads are through.
	archive >> readShrink >> readSecond >> readChannels >> readX >> readY;
	shrink = readShrink;
	secondValue = readSecond;
	channelCount = readChannels;
	xOffsets = std::move(readX);
	yOffsets = std::move(readY);
}

} // namespace Image
