#pragma once
// A gray image whose rows are pulled from a fetcher the first time they are read. A row stays until
// every hold on it is released; read again later, it is fetched again. Not writable.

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

private:
	struct CRow
	{
		std::unique_ptr<uint8_t[]> Pixels;
		int Holds = 0;
	};
	LObj::CPtr<const IGrayImageFetcher> fetcher;
	mutable std::vector<CRow> rows;
};

} // namespace Image::EngineServices
