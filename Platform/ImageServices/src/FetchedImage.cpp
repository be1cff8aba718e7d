#include "FetchedImage.h"

#include <cstring>

namespace Image::EngineServices {

namespace {

// Hands the fetcher every row of the image: a fetcher may fill a chunk of rows at once. Rows it
// commits are kept until they are read and released; a row that is already there keeps its pixels
// (writes to it go to a scratch row).
class CChunkWriter : public IGrayImageWriter
{
public:
	CChunkWriter(std::vector<CFetchedGrayImage::CRow>& rows, int width) : rows(rows), scratch(width) {}

	uint8_t* GetLineBuffer(int line) override
	{
		LOBJ_CHECK(line >= 0 && line < static_cast<int>(rows.size()));
		CFetchedGrayImage::CRow& row = rows[line];
		if (row.IsFilled) {
			return scratch.data();
		}
		if (row.Pixels == nullptr) {
			row.Pixels = std::make_unique<uint8_t[]>(scratch.size());
			std::memset(row.Pixels.get(), 255, scratch.size());
		}
		return row.Pixels.get();
	}
	void CommitLine(int line) override
	{
		LOBJ_CHECK(line >= 0 && line < static_cast<int>(rows.size()));
		rows[line].IsFilled = rows[line].IsFilled || rows[line].Pixels != nullptr;
	}

private:
	std::vector<CFetchedGrayImage::CRow>& rows;
	std::vector<uint8_t> scratch;
};

} // namespace

CFetchedGrayImage::CFetchedGrayImage(const IGrayImageFetcher* fetcher, int width, int height, int resolution)
    : CImageBase(IF_Gray, width, height, resolution, resolution), fetcher(fetcher), rows(height)
{
	LOBJ_CHECK(fetcher != nullptr);
}

const uint8_t* CFetchedGrayImage::GetLine(int y) const
{
	checkRow(y);
	if (!rows[y].IsFilled) {
		LObj::CPtr<CChunkWriter> writer(new CChunkWriter(rows, GetWidth()));
		fetcher->FetchLine(y, writer.Ptr());
		// Buffers handed out but never committed hold nothing.
		for (CRow& row : rows) {
			if (!row.IsFilled) {
				row.Pixels.reset();
			}
		}
		LOBJ_CHECK(rows[y].IsFilled);
	}
	rows[y].Holds++;
	return rows[y].Pixels.get();
}

void CFetchedGrayImage::ReleaseLine(int y) const
{
	checkRow(y);
	CRow& row = rows[y];
	LOBJ_CHECK(row.Holds > 0);
	if (--row.Holds == 0) {
		row.Pixels.reset();
		row.IsFilled = false;
	}
}

} // namespace Image::EngineServices
