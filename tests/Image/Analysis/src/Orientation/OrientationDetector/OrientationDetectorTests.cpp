/*
 * Tests the two-stage orientation detector, from single steps up to whole rendered pages. The
 * first stage blends a thumbnail network's row and column scores with a vote from the geometry of
 * the text objects. If that yields a line direction and there are objects, the second stage cuts
 * fragments, classifies them and votes on the turn. Block detection instead takes the line
 * direction from the rectangles. Scripted networks in a patterns folder fix the scores, and the
 * patterns manager must be released after each change there, before the next detection. The last
 * tests use the shipped networks.
 */
#include "OrientationTestFragments.h"

#include <LanguageGroupTestNetworks.h>
#include <OrientationDetector.h>

#include <DetectedCRAFTTextObject.h>
#include <Quadrangle.h>

#include <Image/TextDetectorBuilder.h>

#include <InternalErrors.h>
#include <ModelPackage.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using Image::COrientation;
using Image::COrietationDetector;
using Image::IOrientation;
using LObj::CPoint;
using LObj::CPtr;
using LObj::CRect;
using TestSupport::ExpectInternalError;

namespace Image {

// Forwards to inner steps of the detector. Where a step needs a detector the call builds a fresh
// one, so a test can feed a single step hand-made input and nothing carries over between calls.
class COrietationDetectorTestAccess
{
public:
	static CPtr<IOrientation> SecondStage(const IOrientation* primary, const IImage* image,
	                                      const IDetectedObjects* objects)
	{
		const CTextObjectsManager manager(objects, image);
		return COrietationDetector().classifyFragmentsOrientation(primary, image, manager);
	}
	static CPtr<IImage> Fragment(const IImage* image, const Cobalt::Geometry::CFixedPolygon<4>& quadrangle)
	{
		return CutTextFragment(image, quadrangle);
	}
	static int AcceptedInOnePass(const IImage* image, const CQuadrangles& quadrangles)
	{
		// A new calculator starts each call, so the count covers this pass alone.
		CPageOrientationByTextFragmentsCalculator calculator;
		COrietationDetector().classifyFragmentsAndAccumulateResult(image, quadrangles, LO_RowBased,
		                                                           calculator);
		return calculator.AcceptedFragments();
	}
	static TLinesOrientation BlockLines(const LObj::CArray<LObj::CRect>& rects)
	{
		return COrietationDetector().classifyBlockLinesDirection(rects);
	}
	static LObj::CArray<LObj::CRect> BlockRects(const IImage* image, const LObj::CArray<LObj::CRect>& rects,
	                                            TLinesOrientation lines)
	{
		return COrietationDetector().blockFragmentRects(image, rects, lines);
	}
};

} // namespace Image

using Access = Image::COrietationDetectorTestAccess;

namespace {

// Weight of the geometry vote in the first-stage shares; the thumbnail network gets the rest,
// 0.57476339. With a row score of 0.9 and a vote of (1, 0) the row share is 0.9 * 0.57476339 +
// 0.42523661 = 0.94252.
constexpr float textWeight = 0.42523661f;

CPtr<Image::IOrientationDetector> createdDetector()
{
	return LObj::CheckedCast<Image::IOrientationDetector>(
	    LObj::DoCreateObject(L"Image.Analysis.OrientationDetector"));
}

// Gives access to the line direction and first-stage shares, which the tests read from the
// concrete class. The reference points into the object held by the argument, so the caller must
// keep a pointer to it for as long as the reference is used.
const COrientation& asOrientation(const CPtr<IOrientation>& orientation)
{
	const auto* result = dynamic_cast<const COrientation*>(orientation.Ptr());
	EXPECT_NE(result, nullptr);
	return *result;
}

CPtr<Image::IImage> whitePage(int width = 400, int height = 400)
{
	return TestImages::GrayImage(width, height, [](int, int) { return 255; });
}

// Corners run clockwise as displayed, starting at the top left: CRect(10, 20, 110, 40) gives (10,
// 20), (110, 20), (110, 40), (10, 40).
Cobalt::Geometry::CFixedPolygon<4> box(const CRect& r)
{
	return Image::CreateQuadrangle(
	    {CPoint(r.left, r.top), CPoint(r.right, r.top), CPoint(r.right, r.bottom), CPoint(r.left, r.bottom)},
	    true);
}

// Text objects on the rectangles; a vertical one has its central line down the middle, an object
// of unknown direction has none.
CPtr<Image::IDetectedObjects> objectsOf(const std::vector<std::pair<CRect, std::optional<bool>>>& boxes)
{
	const CPtr<Image::IDetectedObjects> objects = Image::CreateDetectedObjects();
	for (const auto& [r, vertical] : boxes) {
		Cobalt::Geometry::CPolyline centre;
		// An object of unknown direction keeps the empty line. For CRect(50, 50, 250, 70) the
		// middle is (150, 60), so a horizontal object gets (50, 60) to (250, 60) and a vertical
		// one (150, 50) to (150, 70).
		if (vertical.has_value()) {
			const CPoint mid((r.left + r.right) / 2, (r.top + r.bottom) / 2);
			centre = *vertical ? Cobalt::Geometry::CPolyline::ConstructFromPointsArray(
			                         {CPoint(mid.x, r.top), CPoint(mid.x, r.bottom)})
			                   : Cobalt::Geometry::CPolyline::ConstructFromPointsArray(
			                         {CPoint(r.left, mid.y), CPoint(r.right, mid.y)});
		}
		objects->Add(Image::CreateCRAFTTextObject(box(r), centre, 0.9).Ptr());
	}
	return objects;
}

void writeNetwork(const TestSupport::CPatternsFolder& folder, const char* name,
                  const Image::Cnn::CNetworkStorage& net)
{
	Image::Cnn::WriteCnnModel(net, folder.Path(name));
	// Drops what the shared manager has loaded, so that the next detector reads the file just
	// written and not the network of an earlier case.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
}

// The thumbnail network answering (rows, columns) whatever it sees.
void writeThumbnail(const TestSupport::CPatternsFolder& folder, float rows, float columns)
{
	// Output 0 is the row score and output 1 the column score. With zero weights both biases come
	// out unchanged, whether or not they sum to 1.
	writeNetwork(folder, "Image.OrientationThumbnailClassifier.cnnmodel",
	             *LanguageGroupTest::HeadsNetwork(
	                 "image", 1, {{"ThumbnailClf::Orientation", {0, 0}, {rows, columns}}}, true));
}

// The fragment network answering the probabilities whatever it sees.
void writeFragments(const TestSupport::CPatternsFolder& folder, const std::vector<float>& probabilities)
{
	writeNetwork(folder, "Image.TextFragmentOrientationClassifier.cnnmodel",
	             *LanguageGroupTest::HeadsNetwork(
	                 "image", 1, {{"Prediction", std::vector<float>(4, 0.f), probabilities}}, true));
}

// The fragment network on a 2 x 2 copy of the fragment: HorizontalNormal when its upper half is dark
// and its lower half light, VerticalNormal when its left half is dark and its right half light.
void writeHalvesFragments(const TestSupport::CPatternsFolder& folder)
{
	// Pixels in row order: top left, top right, bottom left, bottom right.
	const CPtr<KelpML::CDnn> dnn = CnnTest::LinearNetwork(
	    "image", "Prediction", 4,
	    {-0.5f, -0.5f, 0.5f, 0.5f, 0, 0, 0, 0, -0.5f, 0.5f, -0.5f, 0.5f, 0, 0, 0, 0}, {0, 0, 0, 0});
	// With dark as 0 and light as 1, a dark upper half gives HorizontalNormal 0.5 + 0.5 = 1 and
	// VerticalNormal -0.5 + 0.5 = 0. A dark left half gives the reverse. The winner therefore
	// clears the 0.85 threshold, and a fragment turned the wrong way changes the class instead of
	// being rejected.
	const CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	const CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
	    LObj::CheckedCast<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
	        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
	filler->SetChannelsOrder({0});
	filler->SetScaleValues({1.f / 255, 1.f / 255, 1.f / 255});
	// The linear layer has weights for exactly four inputs, so fragments of whatever size must be
	// brought to 2 x 2 first.
	filler->SetImageSize(LObj::CSize(2, 2));
	storage->SetBlobFiller("image", filler.Ptr());
	writeNetwork(folder, "Image.TextFragmentOrientationClassifier.cnnmodel", *storage);
}

} // namespace

TEST(OrientationDetectorTests, FirstStageSharesAndWhenTheSecondRuns)
{
	const TestSupport::CPatternsFolder folder("OrientationDetectorTests");
	const CPtr<Image::IImage> page = whitePage();
	const CPtr<Image::IDetectedObjects> none = Image::CreateDetectedObjects();
	// One horizontal line: the geometry vote is (1, 0).
	const CPtr<Image::IDetectedObjects> oneLine = objectsOf({{CRect(50, 50, 250, 70), false}});
	struct CCase
	{
		std::string Name;
		// Not owned: the objects are held by the pointers declared above, which outlive the cases.
		const Image::IDetectedObjects* Objects;
		float Rows;
		float Columns;
		// Fragment answers; none: no fragment network, so none may be classified.
		std::optional<std::vector<float>> Fragments;
		float RowShare;
		Image::TLinesOrientation Lines;
		Image::TOrientation Orientation;
	};
	const float networkWeight = 1 - textWeight;
	// A direction is set only when its share reaches the threshold of about 0.52761769. For the
	// single line, 0.1781 * 0.57476339 + 0.42523661 = 0.527602 stays below it and 0.1782 gives
	// 0.527659, above it. A step of 0.0001 in the network's row score thus decides whether the
	// second stage runs.
	const std::vector<CCase> cases = {
	    // No objects: the network alone decides and nothing is cut.
	    {"no objects", none.Ptr(), 0.7f, 0.3f, std::nullopt, 0.7f, Image::LO_RowBased, Image::O_Unknown},
	    {"no objects, columns", none.Ptr(), 0.2f, 0.8f, std::nullopt, 0.2f, Image::LO_ColumnBased,
	     Image::O_Unknown},
	    {"equal shares", none.Ptr(), 0.5f, 0.5f, std::nullopt, 0.5f, Image::LO_Unknown, Image::O_Unknown},
	    // Shares 0.52760 and 0.52766 around 0.52761769.
	    {"just below", oneLine.Ptr(), 0.1781f, 0.8219f, std::nullopt, 0.1781f * networkWeight + textWeight,
	     Image::LO_Unknown, Image::O_Unknown},
	    {"just above", oneLine.Ptr(), 0.1782f, 0.8218f, std::vector<float>{0.9f, 0.1f, 0, 0},
	     0.1782f * networkWeight + textWeight, Image::LO_RowBased, Image::O_Unknown},
	    // A single fragment is too few for a vote; all rejected likewise.
	    {"rejected", oneLine.Ptr(), 0.9f, 0.1f, std::vector<float>{0.5f, 0.5f, 0, 0},
	     0.9f * networkWeight + textWeight, Image::LO_RowBased, Image::O_Unknown},
	    // Zero outputs and no objects: no shares, no direction.
	    {"zero sum", none.Ptr(), 0, 0, std::nullopt, 0, Image::LO_Unknown, Image::O_Unknown},
	};
	for (const CCase& test : cases) {
		writeThumbnail(folder, test.Rows, test.Columns);
		if (test.Fragments) {
			writeFragments(folder, *test.Fragments);
		} else {
			// The file may be left from an earlier case or may not exist yet; remove accepts both.
			// The release must follow, or a fragment network already loaded could still answer and
			// hide that a fragment was classified.
			std::filesystem::remove(folder.Root() / "Image.TextFragmentOrientationClassifier.cnnmodel");
			Image::CImageAnalysisPatternsManager::ReleaseObject();
		}
		const CPtr<IOrientation> result =
		    createdDetector()->DetectDocumentOrientation(page.Ptr(), test.Objects);
		const COrientation& orientation = asOrientation(result);
		EXPECT_EQ(orientation.LinesOrientation(), test.Lines) << test.Name;
		EXPECT_EQ(orientation.Orientation(), test.Orientation) << test.Name;
		EXPECT_EQ(orientation.LinesReadingDirection(), Image::LRD_Unknown) << test.Name;
		// The two shares sum to 1 except when both network outputs are 0 and there is no vote;
		// then both stay 0, and 1 - 0 would be the wrong expectation.
		const float columnShare = test.Rows + test.Columns > 0 ? 1 - test.RowShare : 0;
		EXPECT_NEAR(orientation.FirstStageProbabilities()[0], test.RowShare, 1e-6) << test.Name;
		EXPECT_NEAR(orientation.FirstStageProbabilities()[1], columnShare, 1e-6) << test.Name;
	}

	ExpectInternalError([&] { createdDetector()->DetectDocumentOrientation(nullptr, none.Ptr()); },
	                    "image != nullptr");
	ExpectInternalError([&] { createdDetector()->DetectDocumentOrientation(page.Ptr(), nullptr); },
	                    "objects != nullptr");
	// Three outputs cannot be read as a row and a column score, so the size check has to refuse
	// them even though the first two look usable.
	writeNetwork(folder, "Image.OrientationThumbnailClassifier.cnnmodel",
	             *LanguageGroupTest::HeadsNetwork(
	                 "image", 1, {{"ThumbnailClf::Orientation", {0, 0, 0}, {1, 0, 0}}}, true));
	ExpectInternalError([&] { createdDetector()->DetectDocumentOrientation(page.Ptr(), none.Ptr()); },
	                    "GetDataSize() == 2");
}

TEST(OrientationDetectorTests, TheFirstStageObjectComesBackWhenTheSecondDoesNotRun)
{
	const TestSupport::CPatternsFolder folder("OrientationDetectorTests");
	// Only the fragment network is needed, because the primary result is handed in and the first
	// stage does not run.
	writeFragments(folder, {0.95f, 0.05f, 0, 0});
	const CPtr<Image::IImage> page = whitePage();
	const CPtr<Image::IDetectedObjects> lines = objectsOf({{CRect(50, 50, 250, 70), false},
	                                                       {CRect(50, 100, 250, 120), false},
	                                                       {CRect(50, 150, 250, 170), false}});
	const CPtr<IOrientation> unknown =
	    new COrientation(Image::O_Unknown, {0.5f, 0.5f}, Image::LO_Unknown, Image::LRD_Unknown);
	// Compares pointers, not contents: without a line direction the very object passed in must
	// come back, although three usable lines are present.
	EXPECT_EQ(Access::SecondStage(unknown.Ptr(), page.Ptr(), lines.Ptr()), unknown);
	const CPtr<IOrientation> rows =
	    new COrientation(Image::O_Unknown, {0.9f, 0.1f}, Image::LO_RowBased, Image::LRD_Unknown);
	// A known direction is not enough on its own; with no text objects there is nothing to vote
	// on.
	EXPECT_EQ(Access::SecondStage(rows.Ptr(), page.Ptr(), Image::CreateDetectedObjects().Ptr()), rows);
	// Three lines, each scored 0.95 for HorizontalNormal, clear the 0.85 threshold and agree,
	// which on a row page means upright text read left to right.
	const CPtr<IOrientation> decided = Access::SecondStage(rows.Ptr(), page.Ptr(), lines.Ptr());
	EXPECT_NE(decided, rows);
	EXPECT_EQ(decided->Orientation(), Image::O_Normal);
	EXPECT_EQ(decided->LinesReadingDirection(), Image::LRD_LeftToRight);
	EXPECT_EQ(asOrientation(decided).FirstStageProbabilities(), (LObj::CVector<float, 2>{0.9f, 0.1f}));
	// The decision went into a new object that took over the first-stage shares. The primary
	// result must keep its undecided state.
	EXPECT_EQ(rows->Orientation(), Image::O_Unknown);

	// Only the module's own result class is a primary result.
	class COther : public IOrientation
	{
	public:
		Image::TOrientation Orientation() const override { return Image::O_Normal; }
		Image::TLinesReadingDirection LinesReadingDirection() const override
		{
			return Image::LRD_LeftToRight;
		}
	};
	// Its values describe a fully decided page, so it is the type and not the content that makes
	// the call fail.
	const CPtr<IOrientation> other = new COther;
	ExpectInternalError([&] { Access::SecondStage(other.Ptr(), page.Ptr(), lines.Ptr()); },
	                    "result != nullptr");
}

TEST(OrientationDetectorTests, UnusableQuadranglesGiveNoFragment)
{
	const TestSupport::CPatternsFolder folder("OrientationDetectorTests");
	writeFragments(folder, {0.95f, 0.05f, 0, 0});
	const CPtr<Image::IImage> page = whitePage();
	// All four points lie on y = 10, so the quadrangle has a length but no height and leaves
	// nothing to cut.
	const Cobalt::Geometry::CFixedPolygon<4> flat =
	    Image::CreateQuadrangle({CPoint(10, 10), CPoint(60, 10), CPoint(110, 10), CPoint(60, 10)}, false);
	EXPECT_EQ(Access::Fragment(page.Ptr(), flat), nullptr);
	const CPtr<Image::IImage> fragment = Access::Fragment(page.Ptr(), box(CRect(10, 20, 110, 40)));
	ASSERT_NE(fragment, nullptr);
	// Right and bottom edges are exclusive: 110 - 10 = 100 pixels wide and 40 - 20 = 20 high.
	EXPECT_EQ(TestImages::MatOf(fragment.Ptr()).size(), cv::Size(100, 20));
	// The flat quadrangle stands first and again between the usable ones, so a count of 2 shows
	// that the pass skips it and carries on.
	EXPECT_EQ(Access::AcceptedInOnePass(
	              page.Ptr(), {flat, box(CRect(10, 20, 110, 40)), flat, box(CRect(10, 60, 110, 80))}),
	          2);
}

// Columns of text objects drawn dark above (or left of) light: which pass turns its fragments by
// -90 degrees shows in the answer of a fragment network that tells the two apart.
TEST(OrientationDetectorTests, FragmentsOfColumnPassesAreTurnedAQuarterCounterClockwise)
{
	const TestSupport::CPatternsFolder folder("OrientationDetectorTests");
	writeHalvesFragments(folder);
	// Tall boxes whose upper half is dark: upright they look HorizontalNormal to the network, turned
	// by -90 degrees (the upper half going left) VerticalNormal.
	const std::vector<CRect> columns = {CRect(40, 40, 60, 240), CRect(100, 40, 120, 240),
	                                    CRect(160, 40, 180, 240)};
	const CPtr<Image::IImage> page = TestImages::GrayImage(400, 400, [&](int x, int y) {
		for (const CRect& c : columns) {
			// The tones run 40 pixels past both ends of a box, so a cut reaching slightly beyond
			// it meets the column's own dark or light and not the white page. The column from 40
			// to 240 is drawn from 0 to 280.
			if (x >= c.left && x < c.right && y >= c.top - 40 && y < c.bottom + 40) {
				// The change falls on the middle of the box, y = 140 for these columns, so that
				// the 2 x 2 copy of a cut has one dark and one light half.
				return y < (c.top + c.bottom) / 2 ? 0 : 255;
			}
		}
		return 255;
	});
	struct CCase
	{
		std::string Name;
		std::optional<bool> Vertical;
		// Row score of the thumbnail network. A score of 0.95 keeps the page row based even if the
		// whole geometry vote goes to columns: 0.95 * 0.57476339 = 0.5460 is still above
		// 0.52761769. With 0.1 and the same vote the row share is only 0.0575.
		float Rows;
		Image::TOrientation Orientation;
		Image::TLinesReadingDirection Direction;
	};
	const std::vector<CCase> cases = {
	    // Vertical objects are turned in both the column pass of a column page and the second pass of
	    // a row page: VerticalNormal answers.
	    {"vertical objects, columns", true, 0.1f, Image::O_Normal, Image::LRD_TopToBottom},
	    {"vertical objects, rows", true, 0.95f, Image::O_RotatedToLeft, Image::LRD_TopToBottom},
	    // Objects of unknown direction are horizontal ones: not turned, HorizontalNormal answers.
	    {"unknown objects, columns", std::nullopt, 0.1f, Image::O_RotatedToRight, Image::LRD_LeftToRight},
	};
	for (const CCase& test : cases) {
		writeThumbnail(folder, test.Rows, 1 - test.Rows);
		std::vector<std::pair<CRect, std::optional<bool>>> boxes;
		for (const CRect& c : columns) {
			boxes.emplace_back(c, test.Vertical);
		}
		const CPtr<IOrientation> result =
		    createdDetector()->DetectDocumentOrientation(page.Ptr(), objectsOf(boxes).Ptr());
		// Pixels and boxes are the same in all cases, so the answers differ only through the
		// direction stored in the objects and the line direction of the page.
		EXPECT_EQ(result->Orientation(), test.Orientation) << test.Name;
		EXPECT_EQ(result->LinesReadingDirection(), test.Direction) << test.Name;
	}
}

TEST(OrientationDetectorTests, LogsTheReport)
{
	const COrientation orientation(Image::O_RotatedToLeft, {0.25f, 0.75f}, Image::LO_ColumnBased,
	                               Image::LRD_LeftToRight);
	// The shares are logged in index order, 0 for rows and 1 for columns, with six decimals.
	EXPECT_EQ(Image::LogOrientationDetectionReport(&orientation, L"page"),
	          L"Final orientation: RotatedToLeft\nPrimary direction: ColumnBased\nLines reading direction: "
	          L"LeftToRight\n\n"
	          L"First stage probs: {\n0.250000 - Row based\n0.750000 - Column based\n}\n\n");
	// A result made through the registry starts undecided in each of the three values checked
	// here.
	const CPtr<IOrientation> created =
	    LObj::CheckedCast<IOrientation>(LObj::DoCreateObject(L"Image.Analysis.Orientation"));
	EXPECT_EQ(created->Orientation(), Image::O_Unknown);
	EXPECT_EQ(created->LinesReadingDirection(), Image::LRD_Unknown);
	EXPECT_EQ(asOrientation(created).LinesOrientation(), Image::LO_Unknown);
}

TEST(OrientationDetectorTests, BlockLinesDirectionAndFragments)
{
	const CPtr<Image::IImage> page = whitePage(200, 200);
	using Rects = LObj::CArray<CRect>;
	// W and H are the summed widths and heights, and a direction needs its sum to reach T. Two
	// lines of 100 x 10 give W = 200 against 132, so rows; three squares give 30 and 30 against
	// 36, so neither. The empty list has T = 0 and is expected to count as rows. In the last case
	// W is 4000000000, above the int maximum of 2147483647.
	struct CLinesCase
	{
		Rects Lines;
		Image::TLinesOrientation Orientation;
	};
	// T = 0.6 (W + H): 132 for W = 200, H = 20; 36 for three squares.
	for (const CLinesCase& test :
	     {CLinesCase{{}, Image::LO_RowBased},
	      CLinesCase{{CRect(0, 0, 100, 10), CRect(0, 20, 100, 30)}, Image::LO_RowBased},
	      CLinesCase{{CRect(0, 0, 10, 10), CRect(20, 0, 30, 10), CRect(40, 0, 50, 10)}, Image::LO_Unknown},
	      CLinesCase{{CRect(0, 0, 10, 100), CRect(20, 0, 30, 100)}, Image::LO_ColumnBased},
	      // Widths that sum past an int.
	      CLinesCase{{CRect(0, 0, 2000000000, 10), CRect(0, 20, 2000000000, 30)}, Image::LO_RowBased}}) {
		EXPECT_EQ(Access::BlockLines(test.Lines), test.Orientation) << test.Lines.Size();
	}
	// A line is split from aspect 10 on. For 250 x 20 the pieces are 140 long and overlap by 14,
	// giving 0..126 and 112..252, and the second is cut at the image edge, 200. Growth is 2
	// across, so the top of -2 is clipped to 0 and the bottom becomes 22. For the 4 x 36 column a
	// tenth of the thickness is 0.4, raised to 1.
	struct CRectsCase
	{
		Rects Lines;
		Image::TLinesOrientation Orientation;
		Rects Fragments;
	};
	// 100 x 10 (aspect 10): pieces of 70 overlapping by 7, 0..63 and 56..126 clipped to 100; grown by
	// a tenth of the thickness across. 99 x 10 stays whole; 4 x 36 grows by at least a pixel. Pieces
	// and growth are clipped to the image.
	for (const CRectsCase& test :
	     {CRectsCase{
	          {CRect(0, 50, 100, 60)}, Image::LO_RowBased, {CRect(0, 49, 63, 61), CRect(56, 49, 100, 61)}},
	      CRectsCase{{CRect(0, 50, 99, 60)}, Image::LO_RowBased, {CRect(0, 49, 99, 61)}},
	      CRectsCase{{CRect(50, 0, 54, 36)}, Image::LO_ColumnBased, {CRect(49, 0, 55, 36)}},
	      CRectsCase{
	          {CRect(0, 0, 100, 10)}, Image::LO_RowBased, {CRect(0, 0, 63, 11), CRect(56, 0, 100, 11)}},
	      CRectsCase{
	          {CRect(0, 0, 250, 20)}, Image::LO_RowBased, {CRect(0, 0, 126, 22), CRect(112, 0, 200, 22)}}}) {
		Rects fragments = Access::BlockRects(page.Ptr(), test.Lines, test.Orientation);
		// Makes the comparison independent of the order in which pieces are produced. Sorting by
		// the left edge is enough, since the pieces expected in each case start at different x.
		std::sort(fragments.begin(), fragments.end(),
		          [](const CRect& a, const CRect& b) { return a.left < b.left; });
		EXPECT_EQ(std::vector<CRect>(fragments.begin(), fragments.end()),
		          std::vector<CRect>(test.Fragments.begin(), test.Fragments.end()))
		    << test.Lines[0].Width();
	}
}

TEST(OrientationDetectorTests, BlockVote)
{
	const TestSupport::CPatternsFolder folder("OrientationDetectorTests");
	using Rects = LObj::CArray<CRect>;
	// Lines of thickness 10 to 14 (median 12), visited 12, 13, 11, 14, 10: the line of thickness 11
	// is dark, the others light.
	const Rects lines = {CRect(10, 10, 50, 20), CRect(10, 40, 50, 51), CRect(10, 70, 50, 82),
	                     CRect(10, 100, 50, 113), CRect(10, 130, 50, 144)};
	// The dark band from 38 to 53 is 2 pixels larger on both sides than the line at 40 to 51. A
	// cut grown by a tenth of its thickness therefore stays fully dark, and the neighbouring lines
	// at 20 and 70 stay fully light.
	const CPtr<Image::IImage> page = TestImages::GrayImage(
	    200, 200, [](int x, int y) { return x >= 10 && x < 50 && y >= 38 && y < 53 ? 0 : 255; });
	struct CCase
	{
		std::string Name;
		Rects Lines;
		// Fragment answers, or the lightness network (light HorizontalNormal, dark HorizontalInverted).
		std::optional<std::vector<float>> Fragments;
		Image::TOrientation Orientation;
		// An undecided vote clears the line direction too: the three lines of the HN, HN, HI case
		// are clearly rows, yet LO_Unknown is expected.
		Image::TLinesOrientation Lines_;
		Image::TLinesReadingDirection Direction;
	};
	// In the last case the lines are visited by their distance from the median thickness 12. After
	// 12, 13 and 11 the vote stands at two to one, a minority of 1/3, and stays open. Thickness 14
	// is light and makes it three to one, a minority of 1/4, which decides for HorizontalNormal.
	const std::vector<CCase> cases = {
	    {"empty list", {}, std::nullopt, Image::O_Unknown, Image::LO_Unknown, Image::LRD_Unknown},
	    {"three squares",
	     {CRect(0, 0, 10, 10), CRect(20, 0, 30, 10), CRect(40, 0, 50, 10)},
	     std::nullopt,
	     Image::O_Unknown,
	     Image::LO_Unknown,
	     Image::LRD_Unknown},
	    {"three HorizontalNormal on columns",
	     {CRect(10, 10, 20, 50), CRect(30, 10, 40, 50), CRect(50, 10, 60, 50)},
	     std::vector<float>{0.9f, 0.1f, 0, 0},
	     Image::O_RotatedToRight,
	     Image::LO_ColumnBased,
	     Image::LRD_LeftToRight},
	    {"three VerticalNormal on rows",
	     {CRect(10, 10, 50, 20), CRect(10, 30, 50, 40), CRect(10, 50, 50, 60)},
	     std::vector<float>{0, 0.1f, 0.9f, 0},
	     Image::O_RotatedToLeft,
	     Image::LO_RowBased,
	     Image::LRD_TopToBottom},
	    // HN, HN, HI: the minority of a third leaves the vote undecided.
	    {"HN, HN, HI alone",
	     {lines[1], lines[2], lines[3]},
	     std::vector<float>{},
	     Image::O_Unknown,
	     Image::LO_Unknown,
	     Image::LRD_Unknown},
	    // More light lines after them decide it.
	    {"HN, HN, HI, HN", lines, std::vector<float>{}, Image::O_Normal, Image::LO_RowBased,
	     Image::LRD_LeftToRight},
	};
	for (const CCase& test : cases) {
		std::filesystem::remove(folder.Root() / "Image.TextFragmentOrientationClassifier.cnnmodel");
		// The optional has three states: unset leaves no fragment network in the folder, so
		// classifying a fragment cannot go unnoticed; an empty vector selects the lightness
		// network; other values are constant answers.
		if (test.Fragments && test.Fragments->empty()) {
			// The scores are (m, 1 - m, 0, 0) for a mean lightness m. A white cut gives (1, 0, 0,
			// 0) and a black one (0, 1, 0, 0), so neither is rejected by the threshold.
			writeNetwork(folder, "Image.TextFragmentOrientationClassifier.cnnmodel",
			             *LanguageGroupTest::HeadsNetwork(
			                 "image", 1, {{"Prediction", {1, -1, 0, 0}, {0, 1, 0, 0}}}, true));
		} else if (test.Fragments) {
			writeFragments(folder, *test.Fragments);
		}
		// Placed after the branches so that it also covers the case where the file was only
		// removed.
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		const CPtr<IOrientation> result = createdDetector()->DetectBlockOrientation(page.Ptr(), test.Lines);
		const COrientation& orientation = asOrientation(result);
		EXPECT_EQ(orientation.Orientation(), test.Orientation) << test.Name;
		EXPECT_EQ(orientation.LinesOrientation(), test.Lines_) << test.Name;
		EXPECT_EQ(orientation.LinesReadingDirection(), test.Direction) << test.Name;
		// Block detection has no thumbnail shares to report, so both stay 0 even when the vote
		// decides.
		EXPECT_EQ(orientation.FirstStageProbabilities(), (LObj::CVector<float, 2>{0, 0})) << test.Name;
	}
	ExpectInternalError([&] { createdDetector()->DetectBlockOrientation(nullptr, lines); },
	                    "image != nullptr");
}

namespace {

// The page turned as cv::rotate turns it, and a point of the upright page where the turn takes it.
struct CTurn
{
	// Empty for the upright page, because cv::RotateFlags has no value for no turn.
	std::optional<cv::RotateFlags> Flag;
	Image::TOrientation Expected;
	const char* Name;
};

// Upright and the three turns, with the orientation each gives. Turns as displayed:
// cv::ROTATE_90_CLOCKWISE (90 degrees for the rotation service) gives RotatedToRight,
// cv::ROTATE_90_COUNTERCLOCKWISE RotatedToLeft.
const std::vector<CTurn>& fourTurns()
{
	static const std::vector<CTurn> turns = {
	    {std::nullopt, Image::O_Normal, "upright"},
	    {cv::ROTATE_90_CLOCKWISE, Image::O_RotatedToRight, "a quarter clockwise"},
	    {cv::ROTATE_180, Image::O_Inverted, "180 degrees"},
	    {cv::ROTATE_90_COUNTERCLOCKWISE, Image::O_RotatedToLeft, "a quarter counter-clockwise"}};
	return turns;
}

cv::Mat turnedImage(const cv::Mat& image, const CTurn& turn)
{
	// The clone gives the upright case pixels of its own, so the sample's image is not shared with
	// the page built from it.
	cv::Mat turned = image.clone();
	if (turn.Flag) {
		cv::rotate(image, turned, *turn.Flag);
	}
	return turned;
}

// The size is that of the upright page, before the turn. On a page 400 wide and 600 high, (10, 20)
// goes to (580, 10) clockwise, to (390, 580) by 180 degrees and to (20, 390) counter-clockwise.
// These formulas must match cv::rotate, or the objects would lie beside the text.
cv::Point2f turnedPoint(const cv::Point2f& p, const CTurn& turn, cv::Size size)
{
	if (!turn.Flag) {
		return p;
	}
	switch (*turn.Flag) {
	case cv::ROTATE_90_CLOCKWISE:
		return {static_cast<float>(size.height) - p.y, p.x};
	case cv::ROTATE_180:
		return {static_cast<float>(size.width) - p.x, static_cast<float>(size.height) - p.y};
	default:
		return {p.y, static_cast<float>(size.width) - p.x};
	}
}

CPoint rounded(const cv::Point2f& p)
{
	return CPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
}

// The rendered lines as text objects of the turned page, each with its central line from the middle
// of its start side to the middle of its end side.
CPtr<Image::IDetectedObjects> lineObjects(const TextRender::CSample& sample, const CTurn& turn)
{
	const cv::Size size = sample.Image.size();
	const CPtr<Image::IDetectedObjects> objects = Image::CreateDetectedObjects();
	for (const TextRender::CTextLine& line : sample.Lines) {
		const TextRender::CQuad& q = line.Quad;
		LObj::CArray<CPoint> corners;
		for (const cv::Point2f& corner : q) {
			// Corners keep their order in the text through the turn, so the first one is the same
			// corner of the line on each turned page.
			corners.Add(rounded(turnedPoint(corner, turn, size)));
		}
		// Corners 3 and 0 bound the start side of the line, 1 and 2 its end side. The line is
		// directed: after a clockwise quarter turn it runs down the page, after a
		// counter-clockwise one up. Rounding comes last, so the midpoint is not taken from rounded
		// corners.
		const cv::Point2f start = turnedPoint((q[3] + q[0]) * 0.5f, turn, size);
		const cv::Point2f end = turnedPoint((q[1] + q[2]) * 0.5f, turn, size);
		objects->Add(
		    Image::CreateCRAFTTextObject(
		        Image::CreateQuadrangle(corners, true),
		        Cobalt::Geometry::CPolyline::ConstructFromPointsArray({rounded(start), rounded(end)}), 0.9)
		        .Ptr());
	}
	return objects;
}

} // namespace

// The shipped thumbnail and fragment networks on held-out rendered pages in the four turns, with the
// pages' text lines as the text objects.
TEST(OrientationDetectorTests, TheShippedNetworksTellHowRenderedPagesAreTurned)
{
	ModelPackage::UsePatterns();
	// Clears any scripted network left by an earlier test before the shipped ones are used; the
	// release at the end does the same for the tests that follow.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const CPtr<Image::IOrientationDetector> detector = createdDetector();
	const TextRender::CTextRenderer renderer;
	for (const int seed : {100000, 100001, 100002, 100003}) {
		const TextRender::CSample sample = renderer.Render(TextRender::TKind::Page, seed);
		for (const CTurn& turn : fourTurns()) {
			const cv::Mat turned = turnedImage(sample.Image, turn);
			const CPtr<Image::IImage> page = TestImages::ColorImage(turned);
			const CPtr<IOrientation> result =
			    detector->DetectDocumentOrientation(page.Ptr(), lineObjects(sample, turn).Ptr());
			// Only a quarter turn swaps rows and columns. The 180 degree page stays row based, so
			// the first stage cannot tell it from the upright one and the fragments must.
			const bool quarter = turn.Flag && *turn.Flag != cv::ROTATE_180;
			EXPECT_EQ(result->Orientation(), turn.Expected) << seed << ", " << turn.Name;
			EXPECT_EQ(result->LinesReadingDirection(), Image::LRD_LeftToRight) << seed << ", " << turn.Name;
			EXPECT_EQ(asOrientation(result).LinesOrientation(),
			          quarter ? Image::LO_ColumnBased : Image::LO_RowBased)
			    << seed << ", " << turn.Name;
		}
	}
	Image::CImageAnalysisPatternsManager::ReleaseObject();
}

// The same pages with the text objects that the text-detector builder's FAST detector (and our
// trained network) finds on them.
TEST(OrientationDetectorTests, TheFastDetectorsObjectsOnRenderedPages)
{
	ModelPackage::UsePatterns();
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const CPtr<Image::IOrientationDetector> detector = createdDetector();
	const TextRender::CTextRenderer renderer;
	for (const int seed : {100001, 100002}) {
		const TextRender::CSample sample = renderer.Render(TextRender::TKind::Page, seed);
		for (const CTurn& turn : fourTurns()) {
			const cv::Mat turned = turnedImage(sample.Image, turn);
			const CPtr<Image::IImage> page = TestImages::ColorImage(turned);
			const auto builder = LObj::CheckedCast<Image::ITextDetectorBuilder>(
			    LObj::DoCreateObject(L"Image.Analysis.TextDetectorBuilder"));
			// The builder is made anew for each page because a quarter turn swaps width and
			// height, and the size must be set before Build.
			builder->SetSourceImageSize(LObj::CSize(turned.cols, turned.rows));
			const CPtr<Image::IDetectedObjects> objects = builder->Build()->DetectText(page.Ptr());
			const CPtr<IOrientation> result = detector->DetectDocumentOrientation(page.Ptr(), objects.Ptr());
			// The object count in the message helps to tell a page on which little text was found
			// from one where the vote itself went wrong.
			EXPECT_EQ(result->Orientation(), turn.Expected)
			    << seed << ", " << turn.Name << ", " << objects->Count();
			EXPECT_EQ(result->LinesReadingDirection(), Image::LRD_LeftToRight) << seed << ", " << turn.Name;
		}
	}
	Image::CImageAnalysisPatternsManager::ReleaseObject();
}
