#pragma once
// Operations on the engine's black-and-white images (format 0: rows of black run-length strokes):
// conversions between engine images, run-length images and regions, row-by-row combinations,
// filtering and expansion of strokes, black-pixel counts, the prevalent colour and the extraction
// of connected areas as regions.
//
// An object of the class wraps one image and makes its edge image: the pixels on both sides of
// every colour change along rows, and those on both sides of every change along columns widened by
// one more pixel to the left and right, optionally kept only in the best square cell of each
// quadrant. The partial edge images are made once per object; an object is used by one
// thread at a time.

#include <ConnectedAreasCalculator.h>
#include <RLEImage.h>

#include <Image/Image.h>
#include <Image/Region.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

class CBWImageHelper
{
public:
	// Statistics of one cell of the best-area search.
	struct CAreaParameters
	{
		int BlackCount = 0;
		int StrokeCount = 0;
	};

	explicit CBWImageHelper(const IImage* image);

	// The edge image, restricted to the best cell of each quadrant when the flag is set; a new
	// image each time.
	LObj::CPtr<IImage> GetImageEdges(bool keepBestAreas);

	// Colour codes of GetPrevalentColor.
	static constexpr int BlackColor = 0;
	static constexpr int WhiteColor = 1;

	enum TConnectivityType
	{
		CT_EightConnected = 0,
		CT_FourConnected = 1,
	};

	static CRLEImage FromImageToRLE(const IImage* image);
	static LObj::CPtr<IImage> FromRLEToImage(CRLEImage rleImage, int resolution);
	// The region's rows 0 .. size.cy - 1; a row that does not fit the width raises the internal error.
	static CRLEImage FromRegionToRLE(const IRegion* region, const LObj::CSize& size);
	static LObj::CPtr<IImage> FromRegionToImage(const IRegion* region, const LObj::CSize& size,
	                                            int resolution);
	static LObj::CPtr<IRegion> FromImageToRegion(const IImage* image);

	// a or b, a and b, a and not b: images of one size; the result takes a's description.
	static LObj::CPtr<IImage> AddBWImages(const IImage* a, const IImage* b);
	static LObj::CPtr<IImage> MultiplyBWImages(const IImage* a, const IImage* b);
	static LObj::CPtr<IImage> SubtractBWImages(const IImage* a, const IImage* b);

	// Black strokes shorter than size removed along rows, then along columns.
	static LObj::CPtr<IImage> FilterLines(const IImage* image, int size);
	// Black grown by width pixels on each side along rows, then along columns.
	static LObj::CPtr<IImage> ExpandBlack(const IImage* image, int width);

	static int CalculateBlackCount(const IImage* image);
	// The black pixels inside a region that lies within the image.
	static int CalculateBlackCount(const IImage* image, const IRegion* region);
	// Strokes plus one terminator per row: the records of a run-length copy.
	static int CalculateNumberOfStrokes(const IImage* image);
	// WhiteColor unless black pixels are the majority.
	static int GetPrevalentColor(const IImage* image);
	static int GetPrevalentColor(const IImage* image, const IRegion* region);

	// One region per connected area of black pixels, in the order in which the surviving labels were
	// made (rows top to bottom, strokes left to right). Where strokes above meet on a row, the label of
	// the leftmost of them survives: an area whose first stroke lies high up but away from the left
	// may thus come after one that begins lower down.
	static void ExtractConnectedAreas(const IImage* image, LObj::CArray<LObj::CPtr<const IRegion>>& regions,
	                                  TConnectivityType type);
	template <class TChecker>
	static void ExtractConnectedAreas(const IImage* image, LObj::CArray<LObj::CPtr<const IRegion>>& regions,
	                                  const TChecker& checker);
	// Runs the calculator over the image's rows: fills the area list and, in strokes, the labelled
	// rows of the whole image one after another, each record pointing at its final area.
	template <class TCalculator>
	static void ExtractObjects(const IImage* image, typename TCalculator::CAreaList& areas,
	                           LObj::CArray<typename TCalculator::CRLEStrokeExt>& strokes,
	                           const typename TCalculator::CChecker& checker);

private:
	LObj::CPtr<const IImage> image;
	LObj::CPtr<IImage> leftRightEdges;
	// The up-and-down edges, transposed.
	LObj::CPtr<IImage> upDownEdgesTransposed;

	const IImage* getLeftRightEdges();
	const IImage* getUpDownEdgesTransposed();
	LObj::CPtr<const IImage> keepBestAreas(const IImage* edges) const;
	LObj::CRect findMostSuitableArea(const IImage* edges, const LObj::CRect& rect, int cellSize) const;
	double getAreaQuality(const CAreaParameters& parameters, int cellSize) const;
	static LObj::CPtr<IImage> getLeftRightEdges(const IImage* image);
	// The edges of one row of the width; returns the position past the terminator written.
	static CRleStroke* getStrokesEdges(const CRleStroke* row, CRleStroke* out, int width);

	// An area that learns its place in the list once the labelling is done.
	class CNumberedArea final : public CConnectedAreaBase<CNumberedArea>
	{
	public:
		int Number = -1;
	};

	// The rows of one area while it becomes a region: its part of a record pool shared by all areas,
	// sized from the area's strokes and rows.
	struct CRegionData
	{
		int FirstRow = -1;
		int EndRow = -1;
		int Begin = 0;
		int Next = 0;

		LObj::CPtr<const IRegion> BuildRegion(const CRleStroke* pool) const;
	};

	static const IRLEImageReader& rowReader(const IImage* image);
	static void buildRegions(const LObj::CArray<CRegionData>& data, const LObj::CArray<CRleStroke>& pool,
	                         LObj::CArray<LObj::CPtr<const IRegion>>& regions);
};

template <class TCalculator>
void CBWImageHelper::ExtractObjects(const IImage* image, typename TCalculator::CAreaList& areas,
                                    LObj::CArray<typename TCalculator::CRLEStrokeExt>& strokes,
                                    const typename TCalculator::CChecker& checker)
{
	const IRLEImageReader& reader = rowReader(image);
	const int records = CalculateNumberOfStrokes(image);
	strokes.SetSize(records);
	const IImageInfo* info = image->GetImageInfo();
	TCalculator calculator(&areas, info->GetWidth(), records > 0 ? strokes.GetPtr() : nullptr, records,
	                       &checker, nullptr);
	const int height = info->GetHeight();
	for (int y = 0; y < height; y++) {
		calculator.AddLine(reader.GetLine(y));
		reader.ReleaseLine(y);
	}
	if (records > 0 && calculator.hasHangingAreas()) {
		calculator.redirectHangingStrokes();
	}
}

template <class TChecker>
void CBWImageHelper::ExtractConnectedAreas(const IImage* image,
                                           LObj::CArray<LObj::CPtr<const IRegion>>& regions,
                                           const TChecker& checker)
{
	using CCalculator = CConnectedAreasCalculator<CNumberedArea, TChecker>;
	rowReader(image);
	typename CCalculator::CAreaList areas;
	LObj::CArray<typename CCalculator::CRLEStrokeExt> strokes;
	ExtractObjects<CCalculator>(image, areas, strokes, checker);

	// Areas are numbered in list order.
	LObj::CArray<CRegionData> data;
	data.SetSize(areas.ChildCount());
	int poolSize = 0;
	int number = 0;
	for (CNumberedArea* area = areas.GetFirstChild(); area != nullptr; area = area->GetNext()) {
		LOBJ_CHECK(area->Number == -1);
		area->Number = number;
		CRegionData& region = data[number++];
		region.Begin = poolSize;
		region.Next = poolSize;
		poolSize += area->StrokeCount + (area->Bounds.bottom - area->Bounds.top);
	}
	LObj::CArray<CRleStroke> pool;
	pool.SetSize(poolSize);

	LObj::CArray<int> active;
	const int height = image->GetImageInfo()->GetHeight();
	const typename CCalculator::CRLEStrokeExt* record = strokes.GetPtr();
	const typename CCalculator::CRLEStrokeExt* const recordsEnd = record + strokes.Size();
	for (int y = 0; y < height; y++) {
		for (;; record++) {
			LOBJ_CHECK(record < recordsEnd);
			if (record->Stroke.IsSentinel()) {
				break;
			}
			// An area that is no longer listed has no number.
			const int k = record->Area->Number;
			LOBJ_CHECK(k >= 0 && k < number);
			CRegionData& area = data[k];
			if (area.FirstRow == -1) {
				area.FirstRow = y;
				active.Add(k);
			}
			area.EndRow = y + 1;
			pool[area.Next++] = record->Stroke;
		}
		record++;
		int kept = 0;
		for (int k : active) {
			if (data[k].EndRow == y + 1) {
				pool[data[k].Next++] = CRleStroke::Sentinel;
				active[kept++] = k;
			}
		}
		active.SetSize(kept);
	}
	LOBJ_CHECK(record == recordsEnd);
	buildRegions(data, pool, regions);
}

} // namespace Image
