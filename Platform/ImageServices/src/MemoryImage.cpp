/*
 * Keeps images in memory and checks their size and rows. A black-and-white row is a vector of runs
 * closed by a sentinel and is written in a fixed order: GetLineBuffer clears the row and hands it
 * out, the caller fills in runs, and CommitLine cuts it after the first sentinel and checks it.
 * SetRow does the same in one call from finished runs. CreateMemoryImage picks the class for a
 * format and returns a white image.
 */
#include "MemoryImage.h"

#include <algorithm>
#include <limits>

namespace Image::EngineServices {

CImageInfo::CImageInfo(TImageFormat format, int width, int height, int horizontalResolution,
                       int verticalResolution, const IMetadata* metadata)
    : format(format), width(width), height(height), horizontalResolution(horizontalResolution),
      verticalResolution(verticalResolution), metadata(metadata)
{
	CheckImageShape(width, height, horizontalResolution, verticalResolution);
	LOBJ_CHECK(format == IF_BlackAndWhite || format == IF_Gray || format == IF_Color);
}

void CheckImageShape(int width, int height, int horizontalResolution, int verticalResolution)
{
	// Run-length rows hold 16-bit columns: 32766 is the widest a row can be.
	LOBJ_CHECK(width >= 1 && width <= 32766 && height >= 1 && height <= 1'000'000);
	LOBJ_CHECK(horizontalResolution >= 0 && verticalResolution >= 0);
}

bool IsValidRow(const CRleStroke* row, int width)
{
	// Starting at -1 lets the first run begin at column 0. End is exclusive and touching runs are
	// refused: after 0 to 5, a run may start at 6 but not at 5.
	int previousEnd = -1;
	for (; !row->IsSentinel(); row++) {
		if (row->Start <= previousEnd || row->Start < 0 || row->End <= row->Start || row->End > width) {
			return false;
		}
		previousEnd = row->End;
	}
	return true;
}

CBWImage::CBWImage(int width, int height, int horizontalResolution, int verticalResolution)
    : CImageBase(IF_BlackAndWhite, width, height, horizontalResolution, verticalResolution),
      rows(height, std::vector<CRleStroke>{CRleStroke::Sentinel})
{
}

const CRleStroke* CBWImage::GetLine(int y) const
{
	checkRow(y);
	return rows[y].data();
}

CRleStroke* CBWImage::GetLineBuffer(int y)
{
	// Room for the worst case: a width of 9 gives 6 records, five one-pixel runs and the
	// terminator.
	return GetLineBuffer(y, MaxRowRecords());
}

CRleStroke* CBWImage::GetLineBuffer(int y, int strokeCount)
{
	checkRow(y);
	LOBJ_CHECK(strokeCount >= 1);
	// Filling with sentinels means a partly written row is already terminated; the old runs are
	// lost.
	rows[y].assign(strokeCount, CRleStroke::Sentinel);
	return rows[y].data();
}

void CBWImage::SetLineEnd(int y, const CRleStroke* end)
{
	checkRow(y);
	std::vector<CRleStroke>& row = rows[y];
	// end points just past the terminator, so the row keeps at least that one record.
	LOBJ_CHECK(end > row.data() && end <= row.data() + row.size() && end[-1].IsSentinel());
	row.resize(end - row.data());
}

void CBWImage::CommitLine(int y)
{
	checkRow(y);
	std::vector<CRleStroke>& row = rows[y];
	// The row ends at its first terminator; a row without one is a broken contract.
	const auto terminator = std::find(row.begin(), row.end(), CRleStroke::Sentinel);
	LOBJ_CHECK(terminator != row.end());
	row.erase(terminator + 1, row.end());
	LOBJ_CHECK(IsValidRow(row.data(), GetWidth()));
	row.shrink_to_fit();
}

void CBWImage::SetRow(int y, const CRleStroke* runs, int count)
{
	checkRow(y);
	std::vector<CRleStroke>& row = rows[y];
	// runs must not point into row y itself, which assign overwrites.
	row.assign(runs, runs + count);
	row.push_back(CRleStroke::Sentinel);
	LOBJ_CHECK(IsValidRow(row.data(), GetWidth()));
}

int CBWImage::RunCount(int y) const
{
	checkRow(y);
	// Right only for a finished row: between GetLineBuffer and CommitLine it counts the spare
	// records too.
	return static_cast<int>(rows[y].size()) - 1;
}

void CBWImage::FillBlack()
{
	// The cast loses nothing, as CheckImageShape limits the width to 32766.
	const CRleStroke full{0, static_cast<int16_t>(GetWidth())};
	for (std::vector<CRleStroke>& row : rows) {
		row = {full, CRleStroke::Sentinel};
	}
}

LObj::CPtr<CImageBase> CreateMemoryImage(TImageFormat format, int width, int height, int horizontalResolution,
                                         int verticalResolution)
{
	switch (format) {
	case IF_BlackAndWhite:
		return LObj::CPtr<CImageBase>(new CBWImage(width, height, horizontalResolution, verticalResolution));
	case IF_Gray: {
		LObj::CPtr<CGrayImage> image(new CGrayImage(width, height, horizontalResolution, verticalResolution));
		// The constructor leaves the pixels uninitialised, so white has to be written here.
		image->Fill(255);
		return LObj::CPtr<CImageBase>(image.Ptr());
	}
	case IF_Color: {
		LObj::CPtr<CColorImage> image(
		    new CColorImage(width, height, horizontalResolution, verticalResolution));
		image->Fill(CRGBColor(255, 255, 255));
		return LObj::CPtr<CImageBase>(image.Ptr());
	}
	}
	LOBJ_CHECK(false);
	return nullptr;
}

} // namespace Image::EngineServices
