#pragma once
// What the quality context collector measures: each square block of the analysed page (its kind,
// luminance and difference histograms, run lengths, edge strengths and text measures) and the sums
// over all blocks of one pass. The frame-quality features, the block verdicts and the glare features
// are all computed from these.

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Values.h>

#include <array>
#include <initializer_list>

namespace Image {

// The four run histograms of a block.
enum TBlockStrokesType
{
	BST_HorizontalWhite = 0,
	BST_VerticalWhite = 1,
	BST_HorizontalBlack = 2,
	BST_VerticalBlack = 3,
	BST_Count = 4,
};

// The directions of pixel differences and edge counts.
enum TEdgeDirection
{
	ED_Horizontal = 0, // minus the left neighbour
	ED_Vertical = 1,   // minus the pixel above
	ED_Diagonal1 = 2,  // minus the pixel above-left
	ED_Diagonal2 = 3,  // minus the pixel above-right
	ED_Count = 4,
};

// Block kinds; they are also the first flags of the public block results.
enum TBlockKind
{
	BK_TextMark = 1,
	BK_LowDynamicRange = 4,
	BK_FewEdges = 16,
	BK_Dark = 32,
	// What a block is made with; a text block keeps it beside its mark.
	BK_Unclassified = 64,
	BK_Text = BK_Unclassified | BK_TextMark,
};

// One int per edge direction.
class COrientedCounter
{
public:
	COrientedCounter() = default;
	COrientedCounter(std::initializer_list<int> values);

	int& operator[](int direction) { return values[direction]; }
	int operator[](int direction) const { return values[direction]; }
	COrientedCounter& operator+=(const COrientedCounter& other);
	COrientedCounter& operator*=(int factor);
	// Element-wise integer division.
	COrientedCounter& operator/=(const COrientedCounter& other);
	bool operator==(const COrientedCounter&) const = default;

private:
	std::array<int, ED_Count> values{};
};

// A pixel is black when its level is above the block's threshold, white otherwise (so on a page of
// dark ink the paper is black).
class CBlockContext
{
public:
	using CLuminanceHistogram = LObj::CVector<int, 256>;
	// Bin k counts differences of k - 255.
	using CDifferenceHistogram = LObj::CVector<int, 511>;
	// Bin n counts runs of length n, 0 ... block size.
	using CRunHistogram = LObj::CFastArray<int, 65>;

	CBlockContext(int blockSize, const LObj::CPoint& position, int column, int row);

	bool IsText() const { return (Flags & BK_TextMark) != 0; }

	// Top-left pixel in the analysed image.
	LObj::CPoint Position;
	int Column = 0;
	int Row = 0;
	int BlockSize = 0;
	// A TBlockKind.
	int Flags = BK_Unclassified;
	int BlackPixels = 0;
	// Black pixels with a white 4-neighbour.
	int PerimeterPixels = 0;
	// 0 for blocks of low dynamic range.
	int Threshold = 0;
	int FirstBin = 0;
	// Never below the first bin.
	int LastBin = 0;
	int Mean = 0;
	float Sigma = 0;
	int Range = 0;
	CLuminanceHistogram Luminance;
	// By TEdgeDirection, then the bin-wise sum of the four.
	std::array<CDifferenceHistogram, ED_Count + 1> Differences;
	// By TBlockStrokesType.
	std::array<CRunHistogram, BST_Count> Runs;
	// Text blocks: strong × 100 / weak per direction.
	COrientedCounter Sharpness;
	COrientedCounter StrongEdges;
	COrientedCounter WeakEdges;
	// Text blocks: measures of the run histograms.
	int VerticalLetterStrokeWidth = 0;
	int HorizontalLetterStrokeWidth = 0;
	int LettersWidth = 0;
	int LettersHeight = 0;
	int WhiteStrokes = 0;
	int WhiteSpace = 0;
};

// Sums over the blocks of one pass.
class CImageContext
{
public:
	// Bin s counts sharpness s, 0 ... 100.
	using CSharpnessHistogram = LObj::CFastArray<int, 101>;
	static constexpr int SharpnessBins = 101;

	CImageContext();
	// Every count and sum 0, every histogram 101 zero bins.
	void Reset() { *this = CImageContext(); }

	int Width = 0;
	int Height = 0;
	// The grid: Blocks = Rows × Columns.
	int Blocks = 0;
	int Rows = 0;
	int Columns = 0;
	int TextBlocks = 0;
	// At least 1 after a pass that found any block.
	int LowRangeBlocks = 0;
	int FewEdgeBlocks = 0;
	int DarkBlocks = 0;
	// Text blocks of a luminance range of at most 90.
	int SuspiciousTextBlocks = 0;
	// Over text blocks.
	int PerimeterSum = 0;
	int BlackSum = 0;
	int RangeSum = 0;
	// The mean luminance of the blocks of low dynamic range.
	int LowRangeLuminanceSum = 0;
	// Over text blocks.
	COrientedCounter StrongEdgeSums;
	COrientedCounter WeakEdgeSums;
	int HorizontalLetterStrokeWidth = 0;
	int VerticalLetterStrokeWidth = 0;
	int WhiteStrokes = 0;
	int WhiteSpace = 0;
	int LettersWidth = 0;
	int LettersHeight = 0;
	// Over all blocks, text blocks, and the blocks of the other kinds.
	float SigmaSum = 0;
	float TextSigmaSum = 0;
	float NonTextSigmaSum = 0;
	// Each text block's sharpness, once per direction into the first and once into its direction's.
	CSharpnessHistogram SharpnessAllDirections;
	std::array<CSharpnessHistogram, ED_Count> SharpnessByDirection;
};

} // namespace Image
