#pragma once
// A gray image whose rows are pulled from a fetcher the first time they are read. The fetcher may
// fill several rows at once: the rows it commits wait to be read. A row stays until every hold on it
// is released; read again later, it is fetched again. Not writable.

#include "MemoryImage.h"

#include <memory>
#include <vector>

namespace Image::EngineServices {

class CFetchedGrayImage : public CImageBase, public IGrayImageReader
{
public:
	CFetchedGrayImage(const IGrayImageFetcher* fetcher, int width, int height, int resolution);

	const IImageReader* GetReader() const override { return static_cast<const IGrayImageReader*>(this); }
	IImageWriter* GetWriter() override { return nullptr; }
	const uint8_t* GetLine(int y) const override;
	void ReleaseLine(int y) const override;

	struct CRow
	{
		std::unique_ptr<uint8_t[]> Pixels;
		bool IsFilled = false;
		int Holds = 0;
	};

private:
	LObj::CPtr<const IGrayImageFetcher> fetcher;
	mutable std::vector<CRow> rows;
};

} // namespace Image::EngineServices
