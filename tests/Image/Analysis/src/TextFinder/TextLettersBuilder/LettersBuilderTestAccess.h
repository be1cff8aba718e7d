/*
 * Gives tests a way into single steps of the letters builder and supplies the letters to feed
 * them. The access class forwards to the builder and prepares the state that a step expects to
 * find, such as the pass, the vertex map or a stored hull. The drawing helpers turn painted shapes
 * into letters with uniform properties, and the two converters hand the same letters on as raw or
 * as const pointers.
 */
#pragma once
// The letters builder's steps for its tests, and letters drawn as black shapes on white.

#include <LettersBuilder.h>

#include <TextFinderTestLetters.h>

#include <opencv2/imgproc.hpp>

#include <functional>

namespace Image {

class CLettersBuilderTestAccess
{
public:
	using CGraph = CUndirectedWeightedLettersGraph;

	// Held by reference, so the builder must outlive this object, and the const methods below can
	// still change its state.
	CLettersBuilder& Builder;

	explicit CLettersBuilderTestAccess(CLettersBuilder& builder) : Builder(builder) {}

	// The default size of 0 x 0 serves the first pass only; geometric weights in the second pass
	// require a width of at least 1.
	void SetPass(bool isFirstPass, const LObj::CSize& maxLetterSize = LObj::CSize(0, 0)) const
	{
		Builder.isFirstPass = isFirstPass;
		Builder.maxLetterSize = maxLetterSize;
	}
	// One greedy pass over a graph whose vertices are the builder's letters.
	void GreedyPass(CGraph* graph) const
	{
		// Vertices of an earlier graph must go first, because the map has to lead from each letter
		// to its index in this graph.
		Builder.letterVertices.DeleteAll();
		for (int v = 0; v < graph->GetNumberOfVertices(); v++) {
			Builder.letterVertices.Set(graph->GetVertexLetter(v), v);
		}
		Builder.buildLettersInGraph(graph);
	}
	// Stores the fragment's hull as a merge would.
	void StoreHull(const CTextWordFragment* fragment) const
	{
		// The fragment's address is the key, so the entry serves this very object and not an equal
		// fragment built later.
		CLettersBuilder::CMergedFragmentHull& stored = Builder.mergedFragmentHulls.GetOrCreate(fragment);
		stored.Fragment = fragment;
		CLettersBuilder::getMergedFragmentUpscaledConvexHull(fragment, stored.Hull);
	}

	double Weight(const CTextLetter* a, const CTextLetter* b) const
	{
		double halfDistance = 0;
		return Builder.getMergeWeight(a, b, halfDistance);
	}
	double Weight(const CTextLetter* letter, const CTextWordFragment* fragment) const
	{
		return Builder.getMergeWeight(letter, fragment);
	}
	double Weight(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.getMergeWeight(a, b);
	}
	double Geometric(double halfDistance, double halfGapLength, int sizeA, int sizeB, double partsAspect,
	                 const LObj::CArray<const CTextLetter*>& letters) const
	{
		return Builder.getGeometricMergeWeightQuality(halfDistance, halfGapLength, sizeA, sizeB,
		                                              CQuality(partsAspect), letters);
	}

	static void Gap(const Cobalt::GeometryOld::CPolygon& a, const Cobalt::GeometryOld::CPolygon& b,
	                double& distance, double& gapLength)
	{
		CLettersBuilder::getGapBetweenConvexHulls(a, b, distance, gapLength);
	}
	static double StrokeWidthMatch(double wA, double dA, double wB, double dB)
	{
		return CLettersBuilder::getStrokeWidthMatchQuality(wA, dA, wB, dB);
	}
	static double GrayMatch(double grayA, double grayB, double minStrokeWidth)
	{
		return CLettersBuilder::getAverageGrayMatchQuality(grayA, grayB, minStrokeWidth);
	}
	static double AspectQuality(double aspect) { return CLettersBuilder::getAspectRatioQuality(aspect); }
	static LObj::CPtr<CTextLetter> MergedLetter(const LObj::CArray<const CTextLetter*>& parts)
	{
		return CLettersBuilder::buildMergedLetter(parts);
	}
};

} // namespace Image

namespace LettersBuilderTests {

// Text letters of stroke width 3 from the black shapes drawn on a white 120 x 60 image, left to right.
inline LObj::CArray<LObj::CPtr<Image::CTextLetter>> drawnLetters(const std::function<void(cv::Mat&)>& draw)
{
	cv::Mat gray(60, 120, CV_8U, cv::Scalar(255));
	draw(gray);
	LObj::CArray<LObj::CPtr<Image::CTextLetter>> letters = TextFinderTests::darkLetters(gray);
	// Equal values make any two letters match in class, stroke and gray level, so a test changes
	// only the property it is about. The gray level of 40 is set by hand and is not that of the
	// black pixels drawn.
	for (const LObj::CPtr<Image::CTextLetter>& letter : letters) {
		letter->Class = Image::LC_Text;
		letter->StrokeWidth = 3;
		letter->StrokeWidthDeviation = 0.5;
		letter->MeanGrayLevel = 40;
		letter->Contrast = 150;
	}
	return letters;
}

inline void fill(cv::Mat& gray, int left, int top, int width, int height)
{
	cv::rectangle(gray, cv::Rect(left, top, width, height), cv::Scalar(0), cv::FILLED);
}

// The pointers don't own the letters, so the source array must outlive the result.
inline LObj::CArray<const Image::CTextLetter*>
rawLetters(const LObj::CArray<LObj::CPtr<Image::CTextLetter>>& letters)
{
	LObj::CArray<const Image::CTextLetter*> result;
	for (const LObj::CPtr<Image::CTextLetter>& letter : letters) {
		result.Add(letter.Ptr());
	}
	return result;
}

// Shares the letters instead of copying them, so tests can compare addresses between input and
// result.
inline LObj::CArray<LObj::CPtr<const Image::CTextLetter>>
constLetters(const LObj::CArray<LObj::CPtr<Image::CTextLetter>>& letters)
{
	LObj::CArray<LObj::CPtr<const Image::CTextLetter>> result;
	for (const LObj::CPtr<Image::CTextLetter>& letter : letters) {
		result.Add(LObj::CPtr<const Image::CTextLetter>(letter.Ptr()));
	}
	return result;
}

} // namespace LettersBuilderTests
