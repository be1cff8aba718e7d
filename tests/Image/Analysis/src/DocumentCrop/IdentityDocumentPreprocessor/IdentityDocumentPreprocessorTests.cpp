// The identity-document pre-processor with the image services' document crop and scripted stand-ins
// of the SegLinks detector and the vanishing-point finder: where the text is searched, the
// fall-back to the source image, the turn of upright text, the choice between the crop, the
// perspective quadrangle and the whole image, the resolution and the rectification.

#include "IdentityDocumentPreprocessor.h"
#include "VanishPointFinder.h"

#include <CardScenes.h>
#include <InternalErrors.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <LObj/Registry.h>
#include <LObj/Trace.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Image::IDReader {

// Gives the tests static access to the pre-processor's state and to single steps of its work, so
// that these can be checked apart from a whole run.
class CIdentityDocumentPreprocessorTestAccess
{
public:
	static void SetVerdict(CIdentityDocumentPreprocessor& p, int verdict) { p.perspectiveVerdict = verdict; }
	// Verdict 4 and crop status 3 stand for "not run yet": the runs in these tests end with
	// verdicts 0 to 3 and statuses 0 to 2.
	static bool IsNew(const CIdentityDocumentPreprocessor& p)
	{
		return p.sourceImage == nullptr && p.currentImage == nullptr && p.currentConverter == nullptr &&
		       p.croppedImage == nullptr && p.cropConverter == nullptr && p.cropHypothesis == nullptr &&
		       p.textAreas.IsEmpty() && p.perspectiveVerdict == 4 && p.cropStatus == 3;
	}
	static int Answer(const CIdentityDocumentPreprocessor& p, bool usePerspective)
	{
		return p.selectPreproccesingResult(usePerspective);
	}
	// On the current image of the last Preprocess.
	static LObj::CVector<LObj::CPoint, 4> PerspectiveCorners(CIdentityDocumentPreprocessor& p,
	                                                         const CVanishPoints& points)
	{
		return p.calcImageWithPerspectiveCorners(points);
	}
	// Against the source image of the last Preprocess.
	static bool NeedsCrop(const CIdentityDocumentPreprocessor& p, const ICropHypothesis* hypothesis)
	{
		return p.checkNeedCrop(hypothesis);
	}
	// Only the size matters to the resolution, so the corners are left at their defaults.
	static CIDPreprocessingResult Result(LObj::CSize size)
	{
		return CIdentityDocumentPreprocessor::buildResult(size, {});
	}
};

} // namespace Image::IDReader

namespace {

using Image::CSegLinksTextArea;
using Image::CVanishPoints;
using Image::IDReader::CIdentityDocumentPreprocessor;
using Image::IDReader::CIdentityDocumentPreprocessorTestAccess;
using LObj::CPoint;
using LObj::CPtr;
using LObj::CSize;
using TestSupport::ExpectInternalError;

using CAreas = LObj::CArray<CSegLinksTextArea>;
using CCorners = LObj::CVector<CPoint, 4>;

// What the stand-ins answer and what they were asked.
struct CScript
{
	// The areas of the first text search, of the second, ...; the last list answers every later one.
	std::vector<CAreas> Text;
	std::vector<CSize> TextImages;
	std::vector<std::pair<int, int>> TextParams;
	CVanishPoints Points;
	std::vector<CSize> PointsImages;
	CAreas PointsAreas;
};

CScript* script = nullptr;

CSize sizeOf(const Image::IImage* image)
{
	return CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

class CScriptedSegLinksParams : public Image::ISegLinksDetectorParams
{
public:
	double GetSegmentScoreThreshold() const override { return 0; }
	void SetSegmentScoreThreshold(double) override {}
	double GetLinksScoreThreshold() const override { return 0; }
	void SetLinksScoreThreshold(double) override {}
	PostProcessorOptions GetPostProcessorOptions() const override { return PPO_None; }
	void SetPostProcessorOptions(PostProcessorOptions) override {}
	NetType GetNetType() const override { return netType; }
	void SetNetType(NetType type) override { netType = type; }
	SearchMode GetSearchMode() const override { return searchMode; }
	void SetSearchMode(SearchMode mode) override { searchMode = mode; }
	bool GetOmitImages() const override { return false; }
	void SetOmitImages(bool) override {}

private:
	// The starting values differ from the net type and search mode the tests expect, so a
	// pre-processor that forgot to set them would be noticed.
	NetType netType = NT_BasicMnv2;
	SearchMode searchMode = SM_Half;
};

class CScriptedSegLinks : public Image::ISegLinks
{
public:
	void FindText(const Image::IImage* image, const Image::ISegLinksDetectorParams* params,
	              CAreas& areas) override
	{
		// The caller has to pass an empty list. Areas left over from a first search would
		// otherwise go unnoticed, since the assignment below replaces them.
		LOBJ_CHECK(areas.IsEmpty());
		// The number of searches so far picks the answer and is capped at the last list: with two
		// lists, a third search gets index 1 again. It must be read before this call is recorded,
		// and Text must hold at least one list.
		const size_t call = std::min(script->TextImages.size(), script->Text.size() - 1);
		script->TextImages.push_back(sizeOf(image));
		script->TextParams.emplace_back(params->GetNetType(), params->GetSearchMode());
		areas = script->Text[call];
	}
};

class CScriptedVanishPointFinder : public Image::IVanishPointFinder
{
public:
	CVanishPoints FindVanishPoints(const Image::IImage*, Image::TVPFDocumentType) override
	{
		// A negated string literal is always false, so this overload fails whenever it is called.
		// The return only satisfies the signature.
		LOBJ_CHECK(!"the finder is to get the pre-processor's text");
		return {};
	}
	CVanishPoints FindVanishPoints(const Image::IImage* image, const CAreas& areas,
	                               Image::TVPFDocumentType type) override
	{
		LOBJ_CHECK(type == Image::VPFDT_IDDocument);
		script->PointsImages.push_back(sizeOf(image));
		// The areas are kept whole, so a test can compare the coordinates that reach the finder
		// with those the detector gave.
		script->PointsAreas = areas;
		return script->Points;
	}
};

// A word 40 pixels long at (x, y), along x or along y.
CSegLinksTextArea word(double x, double y, bool vertical)
{
	CSegLinksTextArea area;
	const CFPoint along = vertical ? CFPoint(0, 40) : CFPoint(40, 0);
	// An upright word is a level one turned by a quarter: from (100, 30) its corners are (100,
	// 30), (100, 70), (90, 70) and (90, 30). The first edge follows the text in both cases, so
	// Width stays 40 and only the quadrangle shows the direction.
	const CFPoint across = vertical ? CFPoint(-10, 0) : CFPoint(0, 10);
	area.Quadrangle = {CFPoint(x, y), CFPoint(x + along.x, y + along.y),
	                   CFPoint(x + along.x + across.x, y + along.y + across.y),
	                   CFPoint(x + across.x, y + across.y)};
	area.Width = 40;
	area.Height = 10;
	return area;
}

// Level words come first, then upright ones, so in words(3, 3) index 3 is the first upright word.
CAreas words(int horizontal, int vertical)
{
	CAreas areas;
	for (int i = 0; i < horizontal; i++) {
		areas.Add(word(20 + 5 * i, 20 + 12 * i, false));
	}
	for (int i = 0; i < vertical; i++) {
		areas.Add(word(100 + 12 * i, 30 + 3 * i, true));
	}
	return areas;
}

// 300 x 200 gray images: a bright card well inside (the crop is used), a card that fills the image
// but for a thin frame (no crop is needed), and a blank image (no crop is found).
const CSize SourceSize(300, 200);
// Two thirds of the inset at top and bottom keep the card at the image's 3 : 2. An inset of 60
// covers x from 60 to 239 and y from 40 to 159; an inset of 4 leaves 4 columns and, by integer
// division, 2 rows.
CPtr<Image::IImage> cardImage(int inset)
{
	return TestImages::GrayImage(SourceSize.cx, SourceSize.cy, [inset](int x, int y) {
		return x >= inset && x < SourceSize.cx - inset && y >= inset * 2 / 3 &&
		               y < SourceSize.cy - inset * 2 / 3
		           ? 220
		           : 40;
	});
}
CPtr<Image::IImage> blankImage()
{
	return TestImages::GrayImage(SourceSize.cx, SourceSize.cy, [](int, int) { return 128; });
}

// The document crop as the pre-processor runs it, run here on its own.
struct CCropOf
{
	CPtr<Image::ICropHypothesis> Hypothesis;
	CPtr<Image::ICompoundCoordinatesConverter> Converter;
	CSize Size;

	explicit CCropOf(const Image::IImage* image)
	{
		const auto params = Image::FacadesDetail::CreateByName<Image::ICropParams>(L"Image.CropParams");
		// Has to agree with the setting the pre-processor uses, or the sizes and corners expected
		// from here would belong to a different crop.
		params->SetSetting(18, 3);
		const auto crop = Image::FacadesDetail::CreateByName<Image::ICrop>(L"Image.Crop");
		Hypothesis = crop->FindHypothesis(image, params.Ptr());
		Converter = Image::CreateConverter();
		// The crop is carried out even when no hypothesis was found, because the pre-processor
		// searches that image for text too. Crop also fills the converter, which the tests later
		// use to get from the crop back to the source.
		Size = sizeOf(crop->Crop(image, Hypothesis.Ptr(), Converter.Ptr()).Ptr());
	}
	CCorners Corners() const
	{
		CCorners corners;
		for (int i = 0; i < 4; i++) {
			corners[i] = Hypothesis->GetCorner(i);
		}
		return corners;
	}
};

// Clockwise from the top left, with the far corners at the full size, (300, 200), and not at the
// last pixel. Results are compared corner by corner, so the order counts.
CCorners rectangleOf(const CSize& size)
{
	return {CPoint(0, 0), CPoint(size.cx, 0), CPoint(size.cx, size.cy), CPoint(0, size.cy)};
}

// The quadrangle between the border lines x = 0 and x = w and the lines from the midpoints of the
// top and bottom edges to the point, by homogeneous coordinates.
CCorners towards(const CFPoint& point, const CSize& size)
{
	// For (3000, 100) and 300 x 200 the top line rises or falls by 150 * 100 / 2850 = 5.26 at the
	// borders. That gives (0, -5), (300, 5), (300, 195) and (0, 205), so corners may lie outside
	// the image.
	const double w = size.cx;
	const double h = size.cy;
	// In homogeneous coordinates the cross product of two points is the line through them, and
	// that of two lines is the point where they meet.
	const auto line = [](cv::Vec3d a, cv::Vec3d b) { return a.cross(b); };
	const cv::Vec3d vanishing(point.x, point.y, 1);
	const cv::Vec3d top = line({w / 2, 0, 1}, vanishing);
	const cv::Vec3d bottom = line({w / 2, h, 1}, vanishing);
	const cv::Vec3d left = line({0, 0, 1}, {0, h, 1});
	const cv::Vec3d right = line({w, 0, 1}, {w, h, 1});
	const auto meet = [](const cv::Vec3d& a, const cv::Vec3d& b) {
		// The third component is zero for parallel lines, so this helper must not be given a point
		// straight above or below the midpoints.
		const cv::Vec3d p = a.cross(b);
		return CPoint(static_cast<int>(std::lround(p[0] / p[2])), static_cast<int>(std::lround(p[1] / p[2])));
	};
	return {meet(left, top), meet(right, top), meet(right, bottom), meet(left, bottom)};
}

class IdentityDocumentPreprocessorTests : public testing::Test
{
protected:
	CScript Script;
	std::vector<std::wstring> Traces;
	CIdentityDocumentPreprocessor Preprocessor;

	void SetUp() override
	{
		script = &Script;
		// The previous sink is kept so that TearDown can put it back. The lambda holds this
		// fixture, and a trace line written after its end would otherwise reach a destroyed
		// object.
		previousSink =
		    LObj::SetTraceSink([this](const LObj::CUnicodeString& line) { Traces.emplace_back(line.Ptr()); });
		// With these kinds the verdict is 0, so tests that do not care about perspective get the
		// answer that the crop status alone decides.
		Script.Points.HorizontalType = Image::VPT_Unused;
		Script.Points.VerticalType = Image::VPT_Direction;
	}
	void TearDown() override
	{
		LObj::SetTraceSink(previousSink);
		script = nullptr;
	}

	// Runs with a fresh script of text answers.
	Image::CIDPreprocessingResult Run(const Image::IImage* image, std::vector<CAreas> text,
	                                  bool usePerspective = false)
	{
		// Clearing TextImages also restarts the choice of answers at the first list. Points is
		// left alone, so it must be set before the call.
		Script.Text = std::move(text);
		Script.TextImages.clear();
		Script.TextParams.clear();
		Script.PointsImages.clear();
		Traces.clear();
		return Preprocessor.Preprocess(image, usePerspective);
	}
	int Status() const { return Preprocessor.GetCropStatus(); }
	int Verdict() const { return Preprocessor.GetPerspectiveVerdict(); }
	bool Traced(const wchar_t* line) const
	{
		// Compares complete lines, so the text passed in needs its closing newline.
		return std::find(Traces.begin(), Traces.end(), line) != Traces.end();
	}

private:
	// The names are those the pre-processor asks for. The registrations are members, so they last
	// just as long as the fixture of one test.
	const LObj::CObjectRegistrar<CScriptedSegLinksParams> params{L"Image.Analysis.SegLinksDetectorParams"};
	const LObj::CObjectRegistrar<CScriptedSegLinks> segLinks{L"Image.Analysis.SegLinks"};
	const LObj::CObjectRegistrar<CScriptedVanishPointFinder> finder{L"Image.Analysis.VanishPointFinder"};
	LObj::TTraceSink previousSink;
};

TEST_F(IdentityDocumentPreprocessorTests, TheCropsOwnTestImages)
{
	// What the cases below rely on of the image services' crop.
	const CCropOf card(cardImage(60).Ptr());
	EXPECT_TRUE(card.Hypothesis->IsFound());
	EXPECT_NEAR(card.Hypothesis->GetCorner(0).x, 60, 3);
	EXPECT_NEAR(card.Hypothesis->GetCorner(2).y, 160, 3);
	const CCropOf full(cardImage(4).Ptr());
	EXPECT_TRUE(full.Hypothesis->IsFound());
	// 300 / 15 + 1 = 21 pixels is the widest margin at which the pre-processor still does without
	// a crop.
	EXPECT_LE(full.Hypothesis->GetCorner(0).x, SourceSize.cx / 15 + 1);
	EXPECT_FALSE(CCropOf(blankImage().Ptr()).Hypothesis->IsFound());
}

TEST_F(IdentityDocumentPreprocessorTests, TheTextIsSearchedOnTheCropOrTheSourceImage)
{
	const CPtr<Image::IImage> card = cardImage(60);
	const CPtr<Image::IImage> full = cardImage(4);
	const CPtr<Image::IImage> blank = blankImage();
	// The expected sizes are measured with the real crop and not written down, so they follow it
	// if its exact edges move.
	const CSize cardCrop = CCropOf(card.Ptr()).Size;
	const CSize blankCrop = CCropOf(blank.Ptr()).Size;
	// Away from status 1 five words are enough, and four send the search to the source image,
	// ending with status 2 even for a crop that was usable. When no crop is needed there is one
	// search and no minimum, not even one word.
	const struct
	{
		const char* What;
		const Image::IImage* Image;
		std::vector<CAreas> Text;
		int Status;
		std::vector<CSize> Searched;
		bool FindTextFailed;
	} cases[] = {
	    {"a used crop with five words", card.Ptr(), {words(5, 0)}, 0, {cardCrop}, false},
	    {"a used crop with four words",
	     card.Ptr(),
	     {words(4, 0), words(5, 0)},
	     2,
	     {cardCrop, SourceSize},
	     true},
	    {"no crop needed: four words are enough", full.Ptr(), {words(4, 0)}, 1, {SourceSize}, false},
	    {"no crop needed, no words", full.Ptr(), {words(0, 0)}, 1, {SourceSize}, false},
	    {"a rejected crop with five words", blank.Ptr(), {words(5, 0)}, 2, {blankCrop}, false},
	    {"a rejected crop with four words", blank.Ptr(), {words(4, 0)}, 2, {blankCrop, SourceSize}, true},
	};
	// One object for all: every call starts afresh.
	for (const auto& c : cases) {
		SCOPED_TRACE(c.What);
		Run(c.Image, c.Text);
		EXPECT_EQ(Status(), c.Status);
		EXPECT_EQ(Script.TextImages, c.Searched);
		// The finder is asked once, on the image searched last, so that its points and the text
		// areas share the same coordinates.
		EXPECT_EQ(Script.PointsImages, std::vector<CSize>{c.Searched.back()});
		for (const auto& [netType, searchMode] : Script.TextParams) {
			EXPECT_EQ(netType, Image::ISegLinksDetectorParams::NT_IDsMnv2);
			EXPECT_EQ(searchMode, Image::ISegLinksDetectorParams::SM_AsStored);
		}
		EXPECT_EQ(Traced(L"ID preprocessing: find text failed\n"), c.FindTextFailed);
		EXPECT_EQ(Traced(L"ID preprocessing: crop not need\n"), c.Status == 1);
	}
}

TEST_F(IdentityDocumentPreprocessorTests, NoCropIsNeededWithinAFifteenthAndAPixelOfTheCorners)
{
	// Run only for its source image, whose size the check measures the corners against.
	Run(blankImage().Ptr(), {words(5, 0)});
	// 300 x 200: margins of 300 / 15 + 1 = 21 and 200 / 15 + 1 = 14 pixels.
	const CCorners atMargins = {CPoint(21, 14), CPoint(279, 14), CPoint(279, 186), CPoint(21, 186)};
	// One pixel towards the middle for each corner, clockwise from the top left.
	const CPoint beyond[4] = {CPoint(1, 1), CPoint(-1, 1), CPoint(-1, -1), CPoint(1, -1)};
	const auto hypothesis =
	    Image::FacadesDetail::CreateByName<Image::ICropHypothesis>(L"Image.CropHypothesis");
	const auto needs = [&](const CCorners& corners) {
		for (int i = 0; i < 4; i++) {
			hypothesis->SetCorner(i, corners[i]);
		}
		return CIdentityDocumentPreprocessorTestAccess::NeedsCrop(Preprocessor, hypothesis.Ptr());
	};
	EXPECT_FALSE(needs(atMargins));
	EXPECT_FALSE(needs(rectangleOf(SourceSize)));
	for (int corner = 0; corner < 4; corner++) {
		for (const bool alongX : {true, false}) {
			// A single coordinate of a single corner is moved, for example x of corner 1 from 279
			// to 278, and that alone must call for the crop.
			CCorners moved = atMargins;
			(alongX ? moved[corner].x : moved[corner].y) += alongX ? beyond[corner].x : beyond[corner].y;
			EXPECT_TRUE(needs(moved)) << "corner " << corner << (alongX ? " along x" : " along y");
		}
	}
	ExpectInternalError([&] { CIdentityDocumentPreprocessorTestAccess::NeedsCrop(Preprocessor, nullptr); },
	                    "hypothesis != nullptr");
}

TEST_F(IdentityDocumentPreprocessorTests, MoreUprightWordsTurnTheImage)
{
	const CPtr<Image::IImage> full = cardImage(4);
	const CCorners crop = CCropOf(full.Ptr()).Corners();

	// Three against three is a tie and leaves the image as it is; upright words have to be in the
	// majority.
	const Image::CIDPreprocessingResult level = Run(full.Ptr(), {words(3, 3)});
	EXPECT_EQ(Script.PointsImages, std::vector<CSize>{SourceSize});
	EXPECT_EQ(level.Corners, crop);
	EXPECT_EQ(level.Size, SourceSize);
	EXPECT_EQ(Script.PointsAreas[3].Quadrangle, words(3, 3)[3].Quadrangle);

	const CAreas upright = words(3, 4);
	const Image::CIDPreprocessingResult turned = Run(full.Ptr(), {upright});
	EXPECT_EQ(Status(), 1);
	EXPECT_EQ(Script.PointsImages, std::vector<CSize>{CSize(200, 300)});
	EXPECT_EQ(turned.Size, CSize(200, 300));
	// Still source coordinates, but starting one corner later: the source's top right corner (300,
	// 0) becomes (0, 0) of the turned image and so its top left.
	EXPECT_EQ(turned.Corners, (CCorners{crop[1], crop[2], crop[3], crop[0]}));
	// Turned counter-clockwise: (x, y) goes to (y, w - x).
	ASSERT_EQ(Script.PointsAreas.Size(), upright.Size());
	// The areas must turn with the image, or the finder would see text that does not fit it. The
	// first upright word runs from (100, 30) to (100, 70) and must arrive running from (30, 200)
	// to (70, 200), along x.
	for (int i = 0; i < upright.Size(); i++) {
		for (int k = 0; k < 4; k++) {
			const CFPoint& was = upright[i].Quadrangle[k];
			EXPECT_NEAR(Script.PointsAreas[i].Quadrangle[k].x, was.y, 1e-9) << i << " " << k;
			EXPECT_NEAR(Script.PointsAreas[i].Quadrangle[k].y, SourceSize.cx - was.x, 1e-9) << i << " " << k;
		}
		// Width is measured along the text and so does not change with the turn.
		EXPECT_EQ(Script.PointsAreas[i].Width, upright[i].Width);
	}
}

TEST_F(IdentityDocumentPreprocessorTests, TheAnswerByVerdictAndCropStatus)
{
	const CPtr<Image::IImage> card = cardImage(60);
	const CPtr<Image::IImage> full = cardImage(4);
	const CPtr<Image::IImage> blank = blankImage();
	const CCropOf cardCrop(card.Ptr());
	const CCropOf fullCrop(full.Ptr());
	const CFPoint vanishing(3000, 100);

	// Perspective quadrangles in source coordinates: on the crop, mapped back through its converter.
	const auto onSource = [&](CCorners corners) {
		for (int i = 0; i < 4; i++) {
			CFPoint corner(corners[i]);
			cardCrop.Converter->ConvertPoint(corner, true);
			corners[i] =
			    CPoint(static_cast<int>(std::lround(corner.x)), static_cast<int>(std::lround(corner.y)));
		}
		return corners;
	};
	enum TAnswer
	{
		Crop,
		Perspective,
		Whole,
	};
	// Verdicts 0 and 3 ignore the flag: the crop is used unless its status is 2, then the whole
	// image. Verdict 1 gives the perspective when asked for, and without the flag only in place of
	// a failed crop. Verdict 2 gives it only where no crop was needed.
	const struct
	{
		Image::TVanishPointType Kind;
		bool UsePerspective;
		int Verdict;
		TAnswer Answers[3]; // crop statuses 0, 1, 2
		// Only kind 0 marks a usable point: the top and bottom lines run towards it.
		bool Usable;
	} cases[] = {
	    {Image::VPT_Unused, false, 0, {Crop, Crop, Whole}, false},
	    {Image::VPT_Unused, true, 0, {Crop, Crop, Whole}, false},
	    {Image::VPT_Direction, false, 3, {Crop, Crop, Whole}, false},
	    {Image::VPT_Direction, true, 3, {Crop, Crop, Whole}, false},
	    {Image::VPT_Point, false, 1, {Crop, Crop, Perspective}, true},
	    {Image::VPT_Point, true, 1, {Perspective, Perspective, Perspective}, true},
	    {Image::VPT_PointWithAngle, false, 1, {Crop, Crop, Perspective}, false},
	    {Image::VPT_PointWithAngle, true, 1, {Perspective, Perspective, Perspective}, false},
	    {Image::VPT_None, false, 2, {Crop, Perspective, Whole}, false},
	    {Image::VPT_None, true, 2, {Crop, Perspective, Whole}, false},
	};
	const struct
	{
		const Image::IImage* Image;
		CCorners Crop;
		// The size of the image the perspective is computed on: the crop for status 0, the source
		// otherwise. The blank image has no crop corners, since no case with status 2 answers with
		// the crop.
		CSize Current;
		// Towards the point, and the current image's rectangle.
		CCorners Perspective;
		CCorners Rectangle;
	} statuses[] = {
	    {card.Ptr(), cardCrop.Corners(), cardCrop.Size, onSource(towards(vanishing, cardCrop.Size)),
	     onSource(rectangleOf(cardCrop.Size))},
	    {full.Ptr(), fullCrop.Corners(), SourceSize, towards(vanishing, SourceSize), rectangleOf(SourceSize)},
	    {blank.Ptr(), {}, SourceSize, towards(vanishing, SourceSize), rectangleOf(SourceSize)},
	};
	for (const auto& c : cases) {
		for (int status = 0; status < 3; status++) {
			SCOPED_TRACE(testing::Message() << "kind " << c.Kind << (c.UsePerspective ? ", perspective" : "")
			                                << ", status " << status);
			// The point is filled in for every kind, including those that must not use it.
			Script.Points.HorizontalType = c.Kind;
			Script.Points.HorizontalPoint = vanishing;
			const auto& s = statuses[status];
			const Image::CIDPreprocessingResult result = Run(s.Image, {words(5, 0)}, c.UsePerspective);
			// The status picks both the image and the expected answer, so with a wrong status the
			// checks below would mean nothing.
			ASSERT_EQ(Status(), status);
			EXPECT_EQ(Verdict(), c.Verdict);
			switch (c.Answers[status]) {
			case Crop:
				EXPECT_EQ(result.Corners, s.Crop);
				EXPECT_EQ(result.Size, s.Current);
				break;
			case Perspective:
				// A point with an angle also leads to verdict 1, but its corners come out as the
				// plain rectangle of the current image.
				EXPECT_EQ(result.Corners, c.Usable ? s.Perspective : s.Rectangle);
				EXPECT_EQ(result.Size, s.Current);
				break;
			case Whole:
				EXPECT_EQ(result.Corners, rectangleOf(SourceSize));
				EXPECT_EQ(result.Size, SourceSize);
				break;
			}
		}
	}
}

TEST_F(IdentityDocumentPreprocessorTests, LinesThatCannotMeetGiveTheImageRectangle)
{
	const CPtr<Image::IImage> blank = blankImage();
	const double w = SourceSize.cx;
	const double h = SourceSize.cy;
	// In the second and third cases the finder's point coincides with the midpoint the line starts
	// from. Two equal points have a zero cross product and fix no line.
	const struct
	{
		const char* What;
		Image::TVanishPointType HorizontalKind;
		CFPoint Horizontal;
		Image::TVanishPointType VerticalKind;
		CFPoint Vertical;
	} cases[] = {
	    // The new top line is vertical, parallel to the left border.
	    {"a first point straight above the top edge's midpoint", Image::VPT_Point, CFPoint(w / 2, -500),
	     Image::VPT_Direction, CFPoint(0, 1)},
	    {"a first point on the top edge's midpoint", Image::VPT_Point, CFPoint(w / 2, 0),
	     Image::VPT_Direction, CFPoint(0, 1)},
	    {"a second point on the left edge's midpoint", Image::VPT_Point, CFPoint(3000, 100), Image::VPT_Point,
	     CFPoint(0, h / 2)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.What);
		Script.Points.HorizontalType = c.HorizontalKind;
		Script.Points.HorizontalPoint = c.Horizontal;
		Script.Points.VerticalType = c.VerticalKind;
		Script.Points.VerticalPoint = c.Vertical;
		const Image::CIDPreprocessingResult result = Run(blank.Ptr(), {words(5, 0)}, true);
		// The same kind of point gives verdict 1 when the lines do meet. Here the failed
		// quadrangle turns it into 3, even though perspective was asked for.
		EXPECT_EQ(Verdict(), 3);
		EXPECT_TRUE(Traced(L"ID preprocessing: invalid perspective\n"));
		EXPECT_EQ(result.Corners, rectangleOf(SourceSize));
		// Asked for directly as well, because with verdict 3 and status 2 the result is the whole
		// image anyway and would not show what the corner calculation returned.
		EXPECT_EQ(CIdentityDocumentPreprocessorTestAccess::PerspectiveCorners(Preprocessor, Script.Points),
		          rectangleOf(SourceSize));
	}
}

TEST_F(IdentityDocumentPreprocessorTests, TooLittleEvidenceForAVanishingPointGivesTheImageRectangle)
{
	// The finder's own answer for a card that fills the frame and holds no text.
	const CPtr<Image::IImage> full = cardImage(4);
	const CAreas noText;
	Image::CVanishPointFinder finder;
	Script.Points = finder.FindVanishPoints(full.Ptr(), noText, Image::VPFDT_IDDocument);
	ASSERT_EQ(Script.Points.HorizontalType, Image::VPT_None);
	ASSERT_EQ(Script.Points.VerticalType, Image::VPT_None);

	const Image::CIDPreprocessingResult result = Run(full.Ptr(), {noText}, true);
	ASSERT_EQ(Status(), 1);
	EXPECT_EQ(Verdict(), 2);
	// Status 1 with verdict 2 chooses the perspective, and without a usable point that is the full
	// rectangle, not the slightly smaller corners of the crop.
	EXPECT_EQ(result.Corners, rectangleOf(SourceSize));
	EXPECT_EQ(result.Size, SourceSize);
}

TEST(IdentityDocumentPreprocessor, PixelsPerInchFollowTheCardsLongSide)
{
	const auto landscape = CIdentityDocumentPreprocessorTestAccess::Result({856, 540});
	// 856 pixels over 85.6 mm are 10 per millimetre, or 254 per inch. The short side, 540 over
	// 53.98 mm, gives 254.09, which the tolerance just admits.
	EXPECT_NEAR(landscape.PixelsPerInchX, 254, 0.1);
	EXPECT_NEAR(landscape.PixelsPerInchY, 254, 0.1);
	const auto portrait = CIdentityDocumentPreprocessorTestAccess::Result({540, 856});
	EXPECT_DOUBLE_EQ(portrait.PixelsPerInchX, 540 / (53.98 / 25.4));
	EXPECT_DOUBLE_EQ(portrait.PixelsPerInchY, 856 / (85.6 / 25.4));
	// A square is no landscape.
	const auto square = CIdentityDocumentPreprocessorTestAccess::Result({500, 500});
	// The width of a square is divided by the card's short side, as for a portrait image.
	EXPECT_DOUBLE_EQ(square.PixelsPerInchX, 500 / Image::IDReader::IDHeightInch);
	EXPECT_EQ(portrait.Size, CSize(540, 856));
}

TEST(IdentityDocumentPreprocessor, TransformRectifiesTheCardByTheCorners)
{
	const TestImages::CCardScene scene =
	    TestImages::RenderCardScene({800, 600}, TestImages::TCardBackground::Photographic, 7);
	Image::CIDPreprocessingResult result;
	result.Size = CSize(428, 270);
	std::vector<cv::Point2f> from;
	for (int i = 0; i < 4; i++) {
		// The result holds whole pixels. The same rounded corners go into OpenCV's transform, so
		// both warps start from the same quadrangle.
		result.Corners[i] = CPoint(static_cast<int>(std::lround(scene.Corners[static_cast<size_t>(i)].x)),
		                           static_cast<int>(std::lround(scene.Corners[static_cast<size_t>(i)].y)));
		from.emplace_back(static_cast<float>(result.Corners[i].x), static_cast<float>(result.Corners[i].y));
	}
	// No Preprocess comes before: Transform takes the corners and the size from the result it is
	// given and not from an earlier run.
	const CIdentityDocumentPreprocessor preprocessor;
	const CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
	const CPtr<Image::IImage> card =
	    preprocessor.Transform(TestImages::ColorImage(scene.Image).Ptr(), result, converter.Ptr());
	ASSERT_EQ(sizeOf(card.Ptr()), result.Size);
	// OpenCV's warp of the same corners onto the same rectangle.
	const std::vector<cv::Point2f> to = {{0, 0}, {428, 0}, {428, 270}, {0, 270}};
	cv::Mat expected;
	cv::warpPerspective(scene.Image, expected, cv::getPerspectiveTransform(from, to), cv::Size(428, 270));
	cv::Mat difference;
	cv::absdiff(TestImages::MatOf(card.Ptr()), expected, difference);
	// Only the mean difference of the first channel is limited, since two warps may interpolate
	// differently at single pixels.
	EXPECT_LT(cv::mean(difference)[0], 12);
	// The converter maps the card's corners onto the rectangle's.
	CFPoint corner(scene.Corners[2].x, scene.Corners[2].y);
	// The exact corner goes in while the transform was built on the rounded one, hence the
	// tolerance of 2 pixels.
	converter->ConvertPoint(corner, false);
	EXPECT_NEAR(corner.x, 428, 2);
	EXPECT_NEAR(corner.y, 270, 2);
}

TEST_F(IdentityDocumentPreprocessorTests, PreprocessAndTransformCutsByItsOwnResult)
{
	const CPtr<Image::IImage> card = cardImage(60);
	// Set directly, because Run would call Preprocess alone.
	Script.Text = {words(5, 0)};
	// The card is 220 and its surroundings 40, so a mean above 200 allows at most a ninth of the
	// cut to be background. The converter may be null.
	const CPtr<Image::IImage> cut = Preprocessor.PreprocessAndTransform(card.Ptr(), false, nullptr);
	EXPECT_EQ(sizeOf(cut.Ptr()), CCropOf(card.Ptr()).Size);
	// The bright card fills the cut.
	EXPECT_GT(cv::mean(TestImages::MatOf(cut.Ptr()))[0], 200);
}

TEST_F(IdentityDocumentPreprocessorTests, ContractErrors)
{
	EXPECT_TRUE(CIdentityDocumentPreprocessorTestAccess::IsNew(CIdentityDocumentPreprocessor()));
	ExpectInternalError([&] { Preprocessor.Preprocess(nullptr, false); }, "image != nullptr");
	// A finished run comes first, so that the verdict set next is the only thing wrong when the
	// answer is chosen.
	Run(cardImage(4).Ptr(), {words(5, 0)});
	CIdentityDocumentPreprocessorTestAccess::SetVerdict(Preprocessor, 4);
	ExpectInternalError([&] { CIdentityDocumentPreprocessorTestAccess::Answer(Preprocessor, false); },
	                    "perspectiveVerdict <= PV_Invalid");
	ExpectInternalError([&] { Preprocessor.Transform(nullptr, {}, nullptr); }, "image != nullptr");
}

} // namespace
