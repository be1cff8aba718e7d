#pragma once
// The words builder's stages for its tests, and the scenes they run on: letters are the connected
// areas of drawn OpenCV images, made text letters with a stroke width.

#include <TextWordsBuilder.h>

#include <TextFinderTestLetters.h>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <initializer_list>
#include <memory>
#include <vector>

namespace Image {

class CTextWordsBuilderTestAccess
{
public:
	using CLine = CTextWordsBuilder::CLine;
	using CLetters = CTextWordsBuilder::CLetters;
	using CPoints = CTextWordsBuilder::CPoints;

	CTextWordsBuilder& Builder;

	explicit CTextWordsBuilderTestAccess(CTextWordsBuilder& builder) : Builder(builder) {}

	// State.
	void BeginRun(const CTextWordsBuilderParams& params) { Builder.beginRun(params); }
	void EndRun() { Builder.endRun(); }
	const CTextWordsBuilderParams Params() const
	{
		return {Builder.ImageRect, Builder.SeedRect,           Builder.VanishingPointModel,
		        Builder.IsCjkMode, Builder.OnlyHorizontalText, Builder.TrustModelOfSmallDistortions};
	}
	CTextWordFragmentPropertiesCalculator* Calculator() const { return Builder.Calculator.Ptr(); }
	void SetModes(bool cjk, bool onlyHorizontal)
	{
		Builder.IsCjkMode = cjk;
		Builder.OnlyHorizontalText = onlyHorizontal;
	}
	const CPoints& VanishingPoints() const { return Builder.VanishingPoints; }

	// Merge quality measures.
	CQuality Gap(double gap, const CFSize& a, const CFSize& b) const
	{
		return Builder.getGapQuality(gap, a, b);
	}
	CQuality StrictGap(double gap, const CFSize& a, const CFSize& b) const
	{
		return Builder.getStrictGapQuality(gap, a, b);
	}
	CQuality Sizes(const CFSize& a, const CFSize& b) const { return Builder.getSizesMatchQuality(a, b); }
	CQuality Overlap(const CFRect& a, const CFRect& b) const { return Builder.getOverlapQuality(a, b); }
	CQuality StrokeWidths(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.getStrokeWidthMatchQuality(a, b);
	}
	CQuality Proportions(const CFSize& size) const { return Builder.getLetterProporionsQuality(size); }
	CQuality Direction(const CTextWordFragment* fragment) const
	{
		return Builder.getDirectionQuality(fragment);
	}
	CQuality NewEdgeDirection(const CTextWordFragment* fragment, const CTextLetter* from,
	                          const CTextLetter* to) const
	{
		return Builder.getNewEdgeDirectionQuality(fragment, from, to);
	}
	CQuality CentralLine(const CTextWordFragment* fragment, const CTextLetter* letter) const
	{
		return Builder.getCentralLineQuality(fragment, letter);
	}
	CQuality CentralLines(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.getCentralLineQuality(a, b);
	}
	CQuality SurroundingRects(const CTextWordFragment* fragment, const CTextLetter* letter) const
	{
		return Builder.getSurroundingRectsQuality(fragment, letter);
	}
	CQuality StrictCenterLines(const CTextWordFragment* fragment, const CTextLetter* letter) const
	{
		return Builder.getFragmentAndLetterStrictCenterLinesQuality(fragment, letter);
	}
	CQuality StrictCenterLines(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.getTwoFragmentsStrictCenterLinesQuality(a, b);
	}
	CQuality BaseLines(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.getTwoFragmentsBaseLinesQuality(a, b);
	}
	CQuality BaseLines(const CTextWordFragment* fragment, const CTextLetter* letter) const
	{
		return Builder.getFragmentAndLetterBaseLinesQuality(fragment, letter);
	}
	CQuality PositionToBaseLines(double below, double above, double bottom, double top, double height) const
	{
		return Builder.getPositionRelativeToBaseLinesQuality(below, above, bottom, top, height);
	}
	static int CorrespondingVanishingPoint(const CTextWordFragment* fragment, const CPoints& points,
	                                       double& angle)
	{
		return CTextWordsBuilder::getCorrespondingVanishingPoint(fragment, points, angle);
	}
	static double ApproximateHeight(const CTextWordFragment* fragment, const CLine& line)
	{
		return CTextWordsBuilder::getFragmentApproximateHeight(fragment, line);
	}
	static LObj::CPtr<IRegion> RectInImage(const CTextWordsBuilder::CFrame& frame, const CFRect& rect)
	{
		return CTextWordsBuilder::getRotatedRectInverseTransform(frame, rect);
	}

	// Merge edge weights.
	CQuality TwoLetters(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.getTwoLettersMergeQualityAsEdgeWeight(a, b);
	}
	CQuality WordToLetter(const CTextWordFragment* word, const CTextLetter* end,
	                      const CTextWordFragment* letter) const
	{
		return Builder.getWordToLetterMergeQualityAsEdgeWeight(word, end, letter);
	}
	CQuality WordToWord(const CTextWordFragment* a, const CTextLetter* aEnd, const CTextWordFragment* b,
	                    const CTextLetter* bEnd) const
	{
		return Builder.getWordToWordMergeQualityAsEdgeWeight(a, aEnd, b, bEnd);
	}
	CQuality MergeGap(CTextWordFragment* a, CTextWordFragment* b, double distance) const
	{
		return Builder.getWeightOfTwoFragmentsMergeGap(a, b, distance);
	}
	CLettersGeometricAlignment Alignment(const CTextWordFragment* merged, const CTextWordFragment* a,
	                                     const CTextWordFragment* b) const
	{
		return Builder.getLettersGeometricAlignment(merged, a, b);
	}
	LObj::CPtr<CTextWordFragment> Merge(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.mergeFragments(a, b);
	}
};

} // namespace Image

namespace TextWordsBuilderTests {

// A white image with the black rectangles drawn on it.
inline cv::Mat drawRects(int width, int height, const std::vector<cv::Rect>& rects)
{
	cv::Mat gray(height, width, CV_8U, cv::Scalar(255));
	for (const cv::Rect& rect : rects) {
		gray(rect).setTo(0);
	}
	return gray;
}

// The dark letters of the image, left to right, of the given class with stroke width 3.
inline LObj::CArray<LObj::CPtr<Image::CTextLetter>> textLetters(const cv::Mat& gray,
                                                                int letterClass = Image::LC_Text)
{
	LObj::CArray<LObj::CPtr<Image::CTextLetter>> letters = TextFinderTests::darkLetters(gray);
	for (const LObj::CPtr<Image::CTextLetter>& letter : letters) {
		letter->Class = letterClass;
		letter->StrokeWidth = 3;
	}
	return letters;
}

inline Image::CTextWordsBuilder::CLetters asConst(const LObj::CArray<LObj::CPtr<Image::CTextLetter>>& letters)
{
	Image::CTextWordsBuilder::CLetters result;
	for (const LObj::CPtr<Image::CTextLetter>& letter : letters) {
		result.Add(LObj::CPtr<const Image::CTextLetter>(letter.Ptr()));
	}
	return result;
}

// Letters drawn as black rectangles (distinct left edges), a builder over them as dark letters and
// a started run.
struct CScene
{
	cv::Mat Gray;
	LObj::CArray<LObj::CPtr<Image::CTextLetter>> Letters;
	Image::CTextWordsBuilder::CLetters Dark;
	Image::CTextWordsBuilder::CLetters Light;
	LObj::CPtr<Image::IImage> Image;
	std::unique_ptr<Image::CTextWordsBuilder> Builder;
	std::unique_ptr<Image::CTextWordsBuilderTestAccess> Access;

	CScene(int width, int height, const std::vector<cv::Rect>& rects)
	    : Gray(drawRects(width, height, rects)), Letters(textLetters(Gray)), Dark(asConst(Letters)),
	      Image(TestImages::GrayImage(Gray)),
	      Builder(std::make_unique<Image::CTextWordsBuilder>(Dark, Light, Image.Ptr())),
	      Access(std::make_unique<Image::CTextWordsBuilderTestAccess>(*Builder))
	{
		Access->BeginRun({{0, 0, width, height}, {0, 0, width, height}});
	}

	// The letter whose rect starts at the left edge.
	Image::CTextLetter* At(int left) const
	{
		for (const LObj::CPtr<Image::CTextLetter>& letter : Letters) {
			if (letter->Region->GetBoundingRect().left == left) {
				return letter.Ptr();
			}
		}
		ADD_FAILURE() << "no letter starts at " << left;
		return nullptr;
	}
	// The letters starting at the left edges in one fragment with its parameters, without base lines.
	LObj::CPtr<Image::CTextWordFragment> Word(std::initializer_list<int> lefts) const
	{
		LObj::CPtr<Image::CTextWordFragment> fragment(new Image::CTextWordFragment);
		for (const int left : lefts) {
			fragment->Letters.Add(LObj::CPtr<const Image::CTextLetter>(At(left)));
		}
		fragment->Id = Image::CTextWordFragmentPropertiesCalculator::calcFragmentId(fragment.Ptr());
		Access->Calculator()->CalcFragmentParameters(fragment.Ptr(), false);
		return fragment;
	}
};

} // namespace TextWordsBuilderTests
