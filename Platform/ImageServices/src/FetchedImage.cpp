#include "FetchedImage.h"

#include <cstring>

namespace Image::EngineServices {

namespace {

// Hands the fetcher the one row being fetched.
class CRowWriter : public IGrayImageWriter
{
public:
	CRowWriter(int y, uint8_t* row) : y(y), row(row) {}

	uint8_t* GetLineBuffer(int line) override
	{
		LOBJ_CHECK(line == y);
		return row;
	}
	void CommitLine(int line) override
	{
		LOBJ_CHECK(line == y);
		committed = true;
	}
	bool IsCommitted() const { return committed; }

private:
	int y;
	uint8_t* row;
	bool committed = false;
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
	CRow& row = rows[y];
	if (row.Pixels == nullptr) {
		auto pixels = std::make_unique<uint8_t[]>(GetWidth());
		std::memset(pixels.get(), 255, GetWidth());
		LObj::CPtr<CRowWriter> writer(new CRowWriter(y, pixels.get()));
		fetcher->FetchLine(y, writer.Ptr());
		LOBJ_CHECK(writer->IsCommitted());
		row.Pixels = std::move(pixels);
	}
	row.Holds++;
	return row.Pixels.get();
}

void CFetchedGrayImage::ReleaseLine(int y) const
{
	checkRow(y);
	CRow& row = rows[y];
	LOBJ_CHECK(row.Holds > 0);
	if (--row.Holds == 0) {
		row.Pixels.reset();
	}
}

} // namespace Image::EngineServices
