#pragma once
// The geometry of the stamp cleaner's network ("Image.Analysis.StampCleaner.StampCleanerCnnParams"),
// the metaparameters object of "StampCleaner.cnnmodel". The network's output is `shrink` pixels
// narrower and lower than its padded input; output channel k at output position (x, y) predicts the
// padded-input pixel (x + shrink / 2 + x offset k, y + shrink / 2 + y offset k).
//
// Archive form: small version 0; int32 shrink, second value, channel count; the x offsets and the y
// offsets as int32 arrays.

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

class CStampCleanerCnnParams : public virtual LObj::IObject
{
public:
	// All zeros, no offsets: to be read from an archive.
	CStampCleanerCnnParams() = default;
	// The second value and the channel count must be at least 1 (else the internal error).
	CStampCleanerCnnParams(int shrink, int secondValue, int channelCount, const LObj::CArray<int>& xOffsets,
	                       const LObj::CArray<int>& yOffsets);

	int GetShrink() const { return shrink; }
	// Stored with the others; nothing reads it.
	int GetSecondValue() const { return secondValue; }
	int GetChannelCount() const { return channelCount; }
	const LObj::CArray<int>& GetXOffsets() const { return xOffsets; }
	const LObj::CArray<int>& GetYOffsets() const { return yOffsets; }

	// A newer version is ERR_BAD_ARCHIVE_VERSION, a negative array count ERR_BAD_ARCHIVE; the values
	// are not range-checked (the cleaner checks what it uses). A failed load changes nothing.
	void Serialize(LObj::CArchive& archive) override;

private:
	static constexpr int currentVersion = 0;

	int shrink = 0;
	int secondValue = 0;
	int channelCount = 0;
	LObj::CArray<int> xOffsets;
	LObj::CArray<int> yOffsets;
};

} // namespace Image
