#pragma once
// A gray image reduced by an integer factor, computed on demand: the fetcher of a lazily filled
// image whose pixels are the truncated means of the factor x factor source blocks they cover.
//
//   LObj::CPtr<CZoomOutImpl> zoom(new CZoomOutImpl(gray, 4));
//   const IImageInfo* info = zoom->GetReducedImageInfo();
//   image = services->CreateImage(zoom.Ptr(), info->GetWidth(), info->GetHeight(),
//                                 info->GetHorizontalResolution());

#include <Image/Image.h>
#include <LObj/Object.h>

namespace Image {

class CZoomOutImpl : public IGrayImageFetcher
{
public:
	// The source must be gray, the factor at least 2 and no larger than either side.
	CZoomOutImpl(const IImage* gray, int factor);

	// The reduced image's description: sizes and resolutions divided by the factor (truncated).
	const IImageInfo* GetReducedImageInfo() const { return reducedImage.Ptr(); }

	// Fills the whole chunk of reduced rows that holds row y (about 260000 reduced pixels).
	void FetchLine(int y, IGrayImageWriter* writer) const override;

private:
	// Destroyed in reverse order: the reduced image's description goes before the source.
	LObj::CPtr<const IImage> source;
	int width = 0;
	int height = 0;
	int reducedWidth = 0;
	int reducedHeight = 0;
	int rowsPerFetch = 0;
	int factor = 0;
	LObj::CPtr<IImageInfo> reducedImage;

	template <class TSum> void fetchChunk(int first, int last, IGrayImageWriter* writer) const;
};

} // namespace Image
