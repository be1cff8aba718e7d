/*
 * Rates how alike two images are, as a whole percentage from 0 to 100. Both are converted to
 * colour and brought to one size, and a map of 8 × 8 cells is built that gives more weight to
 * areas with strong gradients. Local 3 × 3 colour means are then compared row by row, and each
 * pixel is counted as similar, moderate or different. The result is the similar share of the
 * total, or 0 as soon as too many pixels differ.
 */
#include "SimilarityEstimation.h"

#include <ImageServicesFacades.h>

#include <LObj/Registry.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Image {

LOBJ_REGISTER_CLASS(CSimilarityEstimation, L"Image.Analysis.SimilarityEstimation");

namespace {

// Used both to build the weight map and to look weights up in it. The 64 in
// calculateOneImageImportanceWeightMap is the area of such a cell, so the two must change
// together.
constexpr int CellSize = 8;
constexpr int SimilarDistance = 225;   // a mean colour distance up to 15
constexpr int DifferentDistance = 900; // 30 or more

LObj::CSize sizeOf(const IImage* image)
{
	return LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

// Rows of an RGB image, each requested once and released when no window needs it any more.
class CRowWindow
{
public:
	// Keeps a bare pointer to the image's reader, so the image must outlive the window.
	explicit CRowWindow(const IImage* image)
	    : reader(dynamic_cast<const IRGBImageReader*>(image->GetReader())), height(sizeOf(image).cy)
	{
		LOBJ_CHECK(reader != nullptr);
	}
	~CRowWindow()
	{
		// Gives back the rows still held, also when the comparison stops early.
		for (int y = first; y <= last; y++) {
			reader->ReleaseLine(y);
		}
	}
	CRowWindow(const CRowWindow&) = delete;
	CRowWindow& operator=(const CRowWindow&) = delete;

	// Rows y − 1, y and y + 1, the image's first and last rows standing in beyond its edges.
	void MoveTo(int y, const CRGBColor* rows[3])
	{
		// Calls must come with y not decreasing, since released rows are not requested again. At y
		// = 5 in a taller image, rows 4 to 6 are held afterwards; in an image of one row, all
		// three entries are row 0.
		const int above = std::max(y - 1, 0);
		const int below = std::min(y + 1, height - 1);
		while (last < below) {
			lines.push_back(reader->GetLine(++last));
		}
		while (first < above) {
			reader->ReleaseLine(first++);
			lines.erase(lines.begin());
		}
		// Here lines[0] is row first, hence the offsets.
		rows[0] = lines[above - first];
		rows[1] = lines[y - first];
		rows[2] = lines[below - first];
	}

private:
	const IRGBImageReader* reader;
	int height;
	int first = 0;
	int last = -1;
	std::vector<const CRGBColor*> lines;
};

// Similar and Moderate are sums of weights, while Different counts whole pixels. A differing pixel
// thus weighs 1, the top of the weight range, even in a flat cell. The two pixel counts serve only
// when all the weights are zero.
struct CStatistics
{
	double Similar = 0;
	double Moderate = 0;
	int64_t Different = 0;
	int64_t SimilarPixels = 0;
	int64_t ModeratePixels = 0;
};

// Per column, the channel sums over the three rows.
void columnSums(const CRGBColor* const rows[3], int width, std::vector<int>& sums)
{
	for (int x = 0; x < width; x++) {
		int* sum = &sums[3 * x];
		sum[0] = rows[0][x].Blue + rows[1][x].Blue + rows[2][x].Blue;
		sum[1] = rows[0][x].Green + rows[1][x].Green + rows[2][x].Green;
		sum[2] = rows[0][x].Red + rows[1][x].Red + rows[2][x].Red;
	}
}

// Summing by column first lets neighbouring pixels share the work: each 3 × 3 sum needs just three
// column sums per channel. Both sum buffers must hold 3 · width values.
void updateDifferenceStatisticsInLine3x3(const CRGBColor* const first[3], const CRGBColor* const second[3],
                                         int width, const LObj::CArray<float>& weights,
                                         CStatistics& statistics, std::vector<int>& sumsA,
                                         std::vector<int>& sumsB)
{
	columnSums(first, width, sumsA);
	columnSums(second, width, sumsB);
	for (int x = 0; x < width; x++) {
		// At the edges the border column stands in for the missing one, so there are still nine
		// samples and the divisor 9 holds.
		const int left = 3 * std::max(x - 1, 0);
		const int middle = 3 * x;
		const int right = 3 * std::min(x + 1, width - 1);
		int distance = 0;
		for (int c = 0; c < 3; c++) {
			const int a = (sumsA[left + c] + sumsA[middle + c] + sumsA[right + c]) / 9;
			const int b = (sumsB[left + c] + sumsB[middle + c] + sumsB[right + c]) / 9;
			// The squared distance over the three channels. Differences of 10, 10 and 5 give 225,
			// still similar; 20, 20 and 10 give 900, already different.
			distance += (a - b) * (a - b);
		}
		const float weight = weights[x / CellSize];
		if (distance <= SimilarDistance) {
			statistics.Similar += weight;
			statistics.SimilarPixels++;
		} else if (distance < DifferentDistance) {
			statistics.Moderate += weight;
			statistics.ModeratePixels++;
		} else {
			statistics.Different++;
		}
	}
}

} // namespace

// Gives each cell its share of the image's total gradient, divided by the 64 pixels of a full
// cell. The gradient is measured on a reduced gray copy to save work, then spread back over the
// full grid.
void calculateOneImageImportanceWeightMap(const IImage* image, CImportanceWeightMap& map)
{
	const LObj::CSize size = sizeOf(image);
	const int factor = std::max(size.cx, size.cy) < 601 ? 2 : 3;
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	// Rounded up so that the last columns and rows are covered: a width of 601 with factor 3 gives
	// 201.
	const LObj::CSize reduced((size.cx + factor - 1) / factor, (size.cy + factor - 1) / factor);
	const LObj::CPtr<IImage> small = StretchImage(gray.Ptr(), reduced, 0, 0, SM_Default, nullptr);
	const LObj::CPtr<IImage> gradient = CalculateGradientMagnitude(small.Ptr(), nullptr);
	const auto* reader = dynamic_cast<const IGrayImageReader*>(gradient->GetReader());
	LOBJ_CHECK(reader != nullptr && sizeOf(gradient.Ptr()) == reduced);

	const int columns = (size.cx + CellSize - 1) / CellSize;
	const int rows = (size.cy + CellSize - 1) / CellSize;
	std::vector<double> sums(static_cast<size_t>(columns) * rows, 0.0);
	double total = 0;
	// Each reduced pixel stands for a square of factor × factor pixels of the full grid.
	for (int sy = 0; sy < reduced.cy; sy++) {
		const uint8_t* line = reader->GetLine(sy);
		// The last reduced row or column may stand for fewer pixels: with width 601 and factor 3,
		// column 200 covers only x = 600. Rounding up leaves at least one, so the division by
		// lines below is sound.
		const int lines = std::min(factor, size.cy - sy * factor);
		for (int sx = 0; sx < reduced.cx; sx++) {
			const int pixels = std::min(factor, size.cx - sx * factor) * lines;
			const double g = line[sx];
			for (int y = sy * factor; y < sy * factor + lines; y++) {
				double* cellRow = &sums[static_cast<size_t>(y / CellSize) * columns];
				// Added pixel by pixel because 8 is not a multiple of 3: reduced column 2 covers x
				// = 6 to 8, which falls into cells 0 and 1.
				for (int x = sx * factor; x < sx * factor + pixels / lines; x++) {
					cellRow[x / CellSize] += g;
				}
			}
			total += g * pixels;
		}
		reader->ReleaseLine(sy);
	}
	map.DeleteAll();
	map.SetSize(rows);
	for (int r = 0; r < rows; r++) {
		map[r].SetSize(columns);
		for (int c = 0; c < columns; c++) {
			const double sum = sums[static_cast<size_t>(r) * columns + c];
			// A nearly flat cell gets no weight. The same test keeps a wholly flat image, whose
			// total is 0, away from the division.
			map[r][c] = sum < 16 ? 0.f : static_cast<float>(sum / (64 * total));
		}
	}
}

// Takes the larger weight of the two images, so detail in either makes a cell count. Scaled by the
// pixel count, an average cell gets 1: in an 80 × 80 image of 100 cells, one with 1% of the
// gradient gets 1, one with 0.5% gets 0.5, and stronger cells are capped at 1.
void calculateNormalizedImportanceWeightMap(const IImage* first, const IImage* second,
                                            CImportanceWeightMap& map)
{
	const LObj::CSize size = sizeOf(first);
	LOBJ_CHECK(size == sizeOf(second));
	CImportanceWeightMap other;
	calculateOneImageImportanceWeightMap(first, map);
	calculateOneImageImportanceWeightMap(second, other);
	const float pixels = static_cast<float>(static_cast<double>(size.cx) * size.cy);
	const float cap = 1.f / pixels;
	for (int r = 0; r < map.Size(); r++) {
		for (int c = 0; c < map[r].Size(); c++) {
			map[r][c] = std::min(std::max(map[r][c], other[r][c]), cap) * pixels;
		}
	}
}

int CSimilarityEstimation::EstimateColorImagesSimilarity(const IImage* first, const IImage* second,
                                                         int maxDifferentPercent) const
{
	LOBJ_CHECK(first != nullptr && second != nullptr);
	LOBJ_CHECK(maxDifferentPercent >= 1 && maxDifferentPercent <= 100);
	LObj::CPtr<IImage> a = ConvertToColorImage(first, nullptr);
	LObj::CPtr<IImage> b = ConvertToColorImage(second, nullptr);
	// Only the widths decide which image is brought to the other's size.
	const auto stretchTo = [](LObj::CPtr<IImage>& image, const IImage* model) {
		if (sizeOf(image.Ptr()) != sizeOf(model)) {
			const IImageInfo* info = model->GetImageInfo();
			image = StretchImage(image.Ptr(), sizeOf(model), info->GetHorizontalResolution(),
			                     info->GetVerticalResolution(), SM_Default, nullptr);
		}
	};
	// The wider image takes on the other's full size, height included: 800 × 600 against 400 × 900
	// becomes 400 × 900. With equal widths the second image follows the first.
	if (sizeOf(a.Ptr()).cx > sizeOf(b.Ptr()).cx) {
		stretchTo(a, b.Ptr());
	} else {
		stretchTo(b, a.Ptr());
	}
	const LObj::CSize size = sizeOf(a.Ptr());
	LOBJ_CHECK(size == sizeOf(b.Ptr()) && size.cx > 0 && size.cy > 0);

	CImportanceWeightMap weights;
	calculateNormalizedImportanceWeightMap(a.Ptr(), b.Ptr(), weights);
	CStatistics statistics;
	// Declared after the images, so the rows are released before the images go.
	CRowWindow rowsA(a.Ptr());
	CRowWindow rowsB(b.Ptr());
	std::vector<int> sumsA(3 * static_cast<size_t>(size.cx));
	std::vector<int> sumsB(sumsA.size());
	const int64_t pixels = static_cast<int64_t>(size.cx) * size.cy;
	for (int y = 0; y < size.cy; y++) {
		const CRGBColor* windowA[3];
		const CRGBColor* windowB[3];
		rowsA.MoveTo(y, windowA);
		rowsB.MoveTo(y, windowB);
		updateDifferenceStatisticsInLine3x3(windowA, windowB, size.cx, weights[y / CellSize], statistics,
		                                    sumsA, sumsB);
		// Compared in 64-bit integers, without rounding: for 100 × 100 pixels and a limit of 20,
		// the 2001st differing pixel ends the work. The first and last rows do not trigger the
		// exit themselves, and a limit of 100 can never be exceeded.
		if (y >= 1 && y <= size.cy - 2 && 100 * statistics.Different > maxDifferentPercent * pixels) {
			return 0;
		}
	}
	double similar = statistics.Similar;
	// Moderate pixels add to the total but not to the similar part, so they lower the result: 60
	// similar, 20 moderate and 20 different give 60.
	double all = static_cast<double>(statistics.Different) + statistics.Moderate + statistics.Similar;
	if (all == 0) {
		// Every cell flat in both images: the pixels count alike.
		similar = static_cast<double>(statistics.SimilarPixels);
		all =
		    static_cast<double>(statistics.SimilarPixels + statistics.ModeratePixels + statistics.Different);
	}
	const double percent = 100 * similar / all;
	// Rounds to the nearest whole number, 66.7 to 67; a percentage of 0 takes the second branch,
	// where −0.5 is cut to 0.
	return static_cast<int>(percent > 0 ? percent + 0.5 : percent - 0.5);
}

} // namespace Image
