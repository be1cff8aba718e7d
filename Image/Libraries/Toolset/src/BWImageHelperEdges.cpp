/*
 * Finds the edges of a black-and-white image and can keep them only in its best-scoring cells.
 * Edges along rows are taken at stroke boundaries; those along columns come from the same code run
 * on the transposed image, and both results are kept in the helper for later calls. When the best
 * areas are wanted, one cell of each quadrant is chosen by its edge statistics and everything else
 * is blanked, before the two edge images are joined.
 */
#include <BWImageHelper.h>

#include "BWImageRows.h"

#include <ImageServicesFacades.h>

#include <algorithm>
#include <cmath>

namespace Image {

CBWImageHelper::CBWImageHelper(const IImage* image) : image(image)
{
	BWImageRows::Reader(image);
}

LObj::CPtr<IImage> CBWImageHelper::GetImageEdges(bool keepBestAreas)
{
	LObj::CPtr<const IImage> leftRight = getLeftRightEdges();
	LObj::CPtr<IImage> upDown;
	if (keepBestAreas) {
		leftRight = this->keepBestAreas(leftRight.Ptr());
		upDown = TransposeBWImage(this->keepBestAreas(getUpDownEdgesTransposed()).Ptr(), nullptr);
	} else {
		upDown = TransposeBWImage(getUpDownEdgesTransposed(), nullptr);
	}
	// Transposing back comes first, so the strokes are widened along the rows of the original
	// image.
	upDown = ExpandBWImageStrokes(upDown.Ptr(), 1, false, nullptr);
	return AddBWImages(leftRight.Ptr(), upDown.Ptr());
}

const IImage* CBWImageHelper::getLeftRightEdges()
{
	// Computed on the first call and reused afterwards; the member keeps ownership of the returned
	// pointer.
	if (leftRightEdges == nullptr) {
		leftRightEdges = getLeftRightEdges(image.Ptr());
	}
	return leftRightEdges.Ptr();
}

const IImage* CBWImageHelper::getUpDownEdgesTransposed()
{
	if (upDownEdgesTransposed == nullptr) {
		upDownEdgesTransposed = getLeftRightEdges(TransposeBWImage(image.Ptr(), nullptr).Ptr());
	}
	return upDownEdgesTransposed.Ptr();
}

LObj::CPtr<IImage> CBWImageHelper::getLeftRightEdges(const IImage* image)
{
	const IRLEImageReader& reader = BWImageRows::Reader(image);
	LObj::CPtr<IImage> edges = BWImageRows::CreateLike(image);
	IRLEImageWriter& writer = BWImageRows::Writer(edges.Ptr());
	const IImageInfo* info = image->GetImageInfo();
	const int rowWidth = info->GetWidth();
	for (int y = 0; y < info->GetHeight(); y++) {
		const BWImageRows::CRowLease row(reader, y);
		CRleStroke* buffer = writer.GetLineBuffer(y, BWImageRows::RowRoom(rowWidth));
		writer.SetLineEnd(y, getStrokesEdges(row.Row(), buffer, rowWidth));
		writer.CommitLine(y);
	}
	return edges;
}

// Every boundary b inside the row marks the pixels b - 1 and b; touching marks merge into one run.
// The image border is no edge. The runs never touch, so they fit the room of any row of the width.
CRleStroke* CBWImageHelper::getStrokesEdges(const CRleStroke* row, CRleStroke* out, int width)
{
	int runStart = 0;
	int runEnd = -1; // no run yet
	for (const CRleStroke* stroke = row; !stroke->IsSentinel(); stroke++) {
		for (const int boundary : {static_cast<int>(stroke->Start), static_cast<int>(stroke->End)}) {
			if (boundary == 0 || boundary == width) {
				continue;
			}
			// Width 10 and stroke {3, 4}: boundary 3 opens the run [2, 4), and boundary 4 finds 4
			// >= 3 and extends it to [2, 5). With stroke {3, 8}, 4 >= 7 fails, so [2, 4) is
			// written and [7, 9) opened.
			if (runEnd >= 0 && runEnd >= boundary - 1) {
				runEnd = std::min(boundary + 1, width);
				continue;
			}
			if (runEnd >= 0) {
				*out++ = {static_cast<int16_t>(runStart), static_cast<int16_t>(runEnd)};
			}
			runStart = boundary - 1;
			runEnd = std::min(boundary + 1, width);
		}
	}
	if (runEnd >= 0) {
		*out++ = {static_cast<int16_t>(runStart), static_cast<int16_t>(runEnd)};
	}
	*out++ = CRleStroke::Sentinel;
	return out;
}

LObj::CPtr<const IImage> CBWImageHelper::keepBestAreas(const IImage* edges) const
{
	const IImageInfo* edgesInfo = edges->GetImageInfo();
	const int edgesWidth = edgesInfo->GetWidth();
	const int edgesHeight = edgesInfo->GetHeight();
	const IImageInfo* info = image->GetImageInfo();
	const int resolution = info->GetHorizontalResolution();
	LOBJ_CHECK(resolution == info->GetVerticalResolution());

	// At resolution 300 the cell is 180 pixels; at 150 the product is 90, and the minimum of 100
	// applies.
	const int cell = std::max(100, static_cast<int>(std::lround(0.6 * resolution)));
	const int halfWidth = edgesWidth / 2;
	const int halfHeight = edgesHeight / 2;
	const int columns = halfWidth / cell;
	const int rows = halfHeight / cell;
	// An image under four cells wide or high is returned unchanged, since findMostSuitableArea
	// needs two cells each way in each quadrant.
	if (columns < 2 || rows < 2) {
		return LObj::CPtr<const IImage>(edges);
	}
	// The remainder is left at the outer border, so the quadrants meet at the centre and hold
	// whole cells: width 2480 with cell 180 gives half 1240, 6 columns and margin 160.
	const int leftMargin = halfWidth % cell;
	const int topMargin = halfHeight % cell;
	const LObj::CRect quadrants[] = {
	    {leftMargin, topMargin, halfWidth, halfHeight},
	    {halfWidth, topMargin, halfWidth + columns * cell, halfHeight},
	    {leftMargin, halfHeight, halfWidth, halfHeight + rows * cell},
	    {halfWidth, halfHeight, halfWidth + columns * cell, halfHeight + rows * cell},
	};
	LObj::CPtr<IRegion> kept = CreateRegion();
	for (const LObj::CRect& quadrant : quadrants) {
		kept->AddRect(findMostSuitableArea(edges, quadrant, cell));
	}
	LObj::CPtr<IRegion> blanked = CreateRegion();
	blanked->SetRect(LObj::CRect(0, 0, edgesWidth, edgesHeight));
	blanked->Subtract(kept.Ptr());

	const LObj::CPtr<IPaintRegions> paintRegions =
	    FacadesDetail::CreateByName<IPaintRegions>(L"Image.PaintRegions");
	paintRegions->AddRegion(blanked.Ptr(), CColorValue(16777215, 1, 16777215));
	return PaintImage(edges, paintRegions.Ptr(), nullptr);
}

LObj::CRect CBWImageHelper::findMostSuitableArea(const IImage* edges, const LObj::CRect& rect,
                                                 int cellSize) const
{
	LOBJ_CHECK(cellSize >= 1 && rect.Width() % cellSize == 0 && rect.Height() % cellSize == 0);
	const int columns = rect.Width() / cellSize;
	const int rows = rect.Height() / cellSize;
	LOBJ_CHECK(columns >= 2 && rows >= 2);

	LObj::CArray<CAreaParameters> cells;
	cells.SetSize(columns * rows);
	const IRLEImageReader& reader = BWImageRows::Reader(edges);
	for (int y = rect.top; y < rect.bottom; y++) {
		// The division must come before the multiplication: with cells of 100 and 6 columns, row
		// offset 250 gives 2 * 6, the first cell of the third row.
		CAreaParameters* cellRow = cells.GetPtr() + (y - rect.top) / cellSize * columns;
		const BWImageRows::CRowLease row(reader, y);
		for (const CRleStroke* stroke = row.Row(); !stroke->IsSentinel(); stroke++) {
			const int start = std::max<int>(stroke->Start, rect.left);
			const int end = std::min<int>(stroke->End, rect.right);
			if (end <= start) {
				continue;
			}
			const int first = (start - rect.left) / cellSize;
			// End is exclusive, so the last pixel is end - 1; offsets 150 to 300 with cells of 100
			// touch cells 1 and 2, not 3.
			const int last = (end - 1 - rect.left) / cellSize;
			for (int i = first; i <= last; i++) {
				const int cellStart = std::max(start, rect.left + i * cellSize);
				const int cellEnd = std::min(end, rect.left + (i + 1) * cellSize);
				// A stroke that crosses cells counts once in each, with just the pixels that lie
				// there.
				cellRow[i].StrokeCount++;
				cellRow[i].BlackCount += cellEnd - cellStart;
			}
		}
	}

	// Among equal qualities the later cell wins.
	int chosen = -1;
	double best = 0.0;
	for (int i = 0; i < cells.Size(); i++) {
		const double quality = getAreaQuality(cells[i], cellSize);
		// An empty cell scores -1 and cannot pass the starting 0, so chosen stays -1 when the
		// quadrant has no edges, and a middle cell is taken below.
		if (quality >= best) {
			best = quality;
			chosen = i;
		}
	}
	const int column = chosen >= 0 ? chosen % columns : columns / 2;
	const int row = chosen >= 0 ? chosen / columns : rows / 2;
	return LObj::CRect(rect.left + column * cellSize, rect.top + row * cellSize,
	                   rect.left + (column + 1) * cellSize, rect.top + (row + 1) * cellSize);
}

// Edge density near 1/sqrt(32) and short edge runs score best.
double CBWImageHelper::getAreaQuality(const CAreaParameters& parameters, int cellSize) const
{
	if (parameters.StrokeCount == 0) {
		return -1.0;
	}
	LOBJ_CHECK(parameters.StrokeCount >= 1 && parameters.BlackCount >= 1);
	const double density = parameters.BlackCount / static_cast<double>(cellSize * cellSize);
	const double meanLength = static_cast<double>(parameters.BlackCount) / parameters.StrokeCount;
	// A mean length of 5 gives a factor of 1 and halves the score; 10 gives 16 and divides it by
	// 17.
	const double lengthFactor = std::pow(0.2 * meanLength, 4);
	return density * std::exp(-(4 * density) * (4 * density)) / (1 + lengthFactor);
}

} // namespace Image
