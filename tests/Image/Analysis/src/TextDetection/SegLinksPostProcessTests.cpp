/*
 * Checks the decoding of SegLinks network maps into words. CSegLinksMaps writes logits cell by
 * cell, Blobs() and Strides() hand them to CSegLinkPostProcess, and Process turns cells above the
 * segment threshold into boxes, joins them through links above the link threshold and returns one
 * word per connected group. A table of cases covers links, thresholds, angles, outlines and class
 * probabilities, and a further test covers segment order and geometry. The rest checks that blobs
 * of a wrong shape are refused by the constructor, and how the geometry helpers treat empty or
 * degenerate input.
 */
#include "SegLinksMaps.h"

#include <SegLinksPostProcess.h>
#include <SegLinksUtils.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace Image {
namespace {

using TextDetectionTests::CSegLinksMaps;
using CQuadrangle = SegLinkUtils::CQuadrangle;

// What a case expects of one word. A negative Width means that quadrangle, width and height are
// not compared, and the quadrangle is then left empty in the table.
struct CExpectedWord
{
	int SegmentCount;
	CQuadrangle Quadrangle;
	double Width;
	double Height;
	double SegmentHeight;
	double Angle;
	std::vector<float> Probabilities;
};

// The corners of an axis-parallel box turned about its centre, in the order of the records.
CQuadrangle turnedBox(double left, double top, double right, double bottom, double angle = 0)
{
	// The corners go top left, top right, bottom right, bottom left before turning, so the side
	// from corner 0 to corner 1 keeps pointing along the angle. As y grows downwards, a positive
	// angle turns the box clockwise on the screen.
	const CFPoint centre((left + right) / 2, (top + bottom) / 2);
	const CFPoint corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
	CQuadrangle result;
	for (int i = 0; i < 4; i++) {
		const double dx = corners[i].x - centre.x;
		const double dy = corners[i].y - centre.y;
		result[i] = CFPoint(centre.x + dx * std::cos(angle) - dy * std::sin(angle),
		                    centre.y + dx * std::sin(angle) + dy * std::cos(angle));
	}
	return result;
}

// 12 exp(v) computed as the decoding does, in single precision.
double anchorTimesExp(float logSize, double anchor = 12)
{
	// The float overload of std::exp rounds the result to single precision before it is widened
	// for the product; taking the exponent in double would differ in the last digits. The anchor
	// is 1.5 times the stride: 12 for stride 8 and 24 for stride 16.
	return std::exp(logSize) * anchor;
}

// Maps is a function, so the maps of a case are built when its turn comes.
struct CDecodingCase
{
	std::string Name;
	std::function<CSegLinksMaps()> Maps;
	std::vector<CExpectedWord> Words;
};

std::vector<CDecodingCase> decodingCases()
{
	// A local array, which the lambda below captures by value because it runs after this function
	// has returned.
	const float logHeights[] = {0, 0.5f, -0.5f, 0.25f, 1.0f};
	const double secondHeight = anchorTimesExp(0.5f);
	const double e2 = std::exp(2.0f);
	return {
	    {"two layers: three linked cells, a single rotated cell, border links to nothing",
	     [] {
		     CSegLinksMaps maps;
		     // A cell's centre is (x + 0.5, y + 0.5) times the stride, so fine cell (0,0) sits at
		     // (4,4) and its box of 12 spans -2 to 10.
		     maps.AddLayer(4, 2, 8).AddLayer(2, 1, 16);
		     // (0,0) and (1,0), linked by the first only; (1,0) is child 1 of the coarse (0,0).
		     maps.Segment(0, 0, 0).Link(0, 0, 0, 3).Segment(0, 1, 0);
		     // The offset 0.5 is in anchors: 0.5 x 24 moves the centre from (8,8) to (20,8), and
		     // the box spans 8 to 32 by -4 to 20. Together with the fine boxes this gives -2 to 32
		     // by -4 to 20, which is 34 x 24, and a mean segment height of (12 + 12 + 24) / 3 =
		     // 16.
		     maps.Segment(1, 0, 0, 0.5f).CrossLink(1, 0, 0, 1);
		     // Links beyond the right and the left border, which a row-major index would wrap onto
		     // each other.
		     maps.Segment(0, 3, 0, 0, 0, 0, 0, 0.5f).Link(0, 3, 0, 3);
		     // In a map 4 wide, cell (3,0) has index 3 and (0,1) has index 4. Link 3 points right
		     // and link 7 left, so without a border check these two would join.
		     maps.Segment(0, 0, 1).Link(0, 0, 1, 7);
		     return maps;
	     },
	     {{3, turnedBox(-2, -4, 32, 20), 34, 24, 16, 0, {}},
	      {1, turnedBox(22, -2, 34, 10, 0.5), 12, 12, 12, 0.5, {}},
	      {1, turnedBox(-2, 6, 10, 18), 12, 12, 12, 0, {}}}},
	    {"scores at the thresholds count; a link predicted by the second cell only; two segments "
	     "take the circular mean of their angles",
	     [] {
		     CSegLinksMaps maps;
		     maps.AddLayer(3, 1, 8);
		     // The plain mean of 3.0 and -3.0 is 0, which points the opposite way; the circular
		     // mean is pi.
		     maps.Segment(0, 0, 0, 0, 0, 0, 0, 3.0f).Segment(0, 1, 0, 0, 0, 0, 0, -3.0f);
		     // Equal logits give a softmax of exactly 0.5, the threshold used, so the comparison
		     // must include equality. The link below scores 0.5 in the same way.
		     maps.At(0, 0, 0, 0) = maps.At(0, 0, 0, 1) = 0;
		     // Link 7 of (1,0) points at (0,0).
		     maps.At(0, 1, 0, 7 + 2 * 7) = maps.At(0, 1, 0, 8 + 2 * 7) = 1.5f;
		     return maps;
	     },
	     {{2, {}, -1, -1, 12, std::numbers::pi, {}}}},
	    {"a cross link predicted by the child only is no link",
	     [] {
		     CSegLinksMaps maps;
		     maps.AddLayer(4, 4, 4).AddLayer(2, 2, 8).AddLayer(1, 1, 16);
		     // The cross link of this cell points down to a cell of layer 0 that has no segment.
		     // The coarse cell above it predicts no link, so two words remain.
		     maps.Segment(1, 0, 0).CrossLink(1, 0, 0, 0);
		     maps.Segment(2, 0, 0);
		     return maps;
	     },
	     {{1, turnedBox(-2, -2, 10, 10), 12, 12, 12, 0, {}},
	      {1, turnedBox(-4, -4, 20, 20), 24, 24, 24, 0, {}}}},
	    {"five segments leave out the topmost top and the lowest bottom",
	     [logHeights] {
		     CSegLinksMaps maps;
		     maps.AddLayer(5, 1, 8);
		     for (int x = 0; x < 5; x++) {
			     // The heights are about 12, 19.8, 7.3, 15.4 and 32.6, all centred on y = 4. The
			     // last one has both the topmost top and the lowest bottom; with these left out,
			     // the second segment sets the height of the word. The mean segment height still
			     // counts all five.
			     maps.Segment(0, x, 0, 0, 0, 0, logHeights[x]);
			     if (x < 4) {
				     maps.Link(0, x, 0, 3);
			     }
		     }
		     return maps;
	     },
	     {{5,
	       turnedBox(-2, 4 - secondHeight / 2, 42, 4 + secondHeight / 2),
	       44,
	       secondHeight,
	       (12 + anchorTimesExp(0.5f) + anchorTimesExp(-0.5f) + anchorTimesExp(0.25f) +
	        anchorTimesExp(1.0f)) /
	           5,
	       0,
	       {}}}},
	    {"a long word follows the line of its centres, not its segment angles",
	     [] {
		     CSegLinksMaps maps;
		     maps.AddLayer(3, 3, 8);
		     for (int i = 0; i < 3; i++) {
			     // The centres lie at (4,4), (12,12) and (20,20), a direction of pi / 4, while
			     // each segment claims 0.3. Link 4 points to the neighbour right and below.
			     maps.Segment(0, i, i, 0, 0, 0, -2, 0.3f);
		     }
		     maps.Link(0, 0, 0, 4).Link(0, 1, 1, 4);
		     return maps;
	     },
	     {{3, {}, -1, -1, anchorTimesExp(-2), std::numbers::pi / 4, {}}}},
	    {"class probabilities: the mean of the segments' softmax, from channel 23 or 31",
	     [] {
		     CSegLinksMaps maps;
		     maps.AddLayer(2, 1, 8, 2).AddLayer(1, 1, 16, 2);
		     maps.Segment(0, 0, 0).Segment(0, 1, 0, 0, 0, 0, 0, 0);
		     // Logits 2 and 0 give a softmax of about 0.881 and 0.119. The coarse cell adds 0.5
		     // and 0.5, so the joined word gets 0.690 and 0.310. The coarse cell's classes start
		     // at 31; reading them from 23 would pick up the cross-link logits instead. Cell (1,0)
		     // has no link and stays a word of its own.
		     maps.At(0, 0, 0, 23) = 2;
		     maps.At(0, 0, 0, 24) = 0;
		     // Class logits 0, 0 behind strong cross-link logits.
		     maps.Segment(1, 0, 0).CrossLink(1, 0, 0, 0);
		     return maps;
	     },
	     {{2,
	       {},
	       -1,
	       -1,
	       18,
	       0,
	       {static_cast<float>((e2 / (e2 + 1) + 0.5) / 2), static_cast<float>((1 / (e2 + 1) + 0.5) / 2)}},
	      {1, turnedBox(6, -2, 18, 10), 12, 12, 12, 0, {0.5f, 0.5f}}}},
	    {"nothing above the threshold",
	     [] {
		     CSegLinksMaps maps;
		     maps.AddLayer(3, 3, 8).AddLayer(2, 2, 16);
		     // "No" at 0.1 against "yes" at 0 scores about 0.475, just under the threshold.
		     maps.At(0, 1, 1, 0) = 0.1f;
		     maps.At(0, 1, 1, 1) = 0;
		     return maps;
	     },
	     {}},
	};
}

void expectNear(const CQuadrangle& actual, const CQuadrangle& expected)
{
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(actual[i].x, expected[i].x, 1e-6) << "corner " << i;
		EXPECT_NEAR(actual[i].y, expected[i].y, 1e-6) << "corner " << i;
	}
}

TEST(SegLinkPostProcessTests, DecodesWordsFromTheMaps)
{
	for (const CDecodingCase& testCase : decodingCases()) {
		SCOPED_TRACE(testCase.Name);
		const CSegLinksMaps maps = testCase.Maps();
		CSegLinkPostProcess postProcess(maps.Blobs(), maps.Strides());
		LObj::CArray<CClassifiedTextArea> words;
		// Two stale words go in, and Process has to replace them: the last case expects none to
		// come back.
		words.SetSize(2);
		postProcess.Process(0.5, 0.5, words);
		ASSERT_EQ(words.Size(), static_cast<int>(testCase.Words.size()));
		for (int i = 0; i < words.Size(); i++) {
			SCOPED_TRACE(i);
			const CClassifiedTextArea& word = words[i];
			const CExpectedWord& expected = testCase.Words[static_cast<size_t>(i)];
			EXPECT_EQ(word.Segments.Size(), expected.SegmentCount);
			// Angles are compared as directions.
			EXPECT_NEAR(std::remainder(word.Angle - expected.Angle, 2 * std::numbers::pi), 0, 1e-9);
			EXPECT_NEAR(word.SegmentHeight, expected.SegmentHeight, 1e-5);
			if (expected.Width >= 0) {
				expectNear(word.Quadrangle, expected.Quadrangle);
				EXPECT_NEAR(word.Width, expected.Width, 1e-6);
				EXPECT_NEAR(word.Height, expected.Height, 1e-6);
			}
			// The quadrangle's upper side runs along the direction.
			const CFPoint& start = word.Quadrangle[0];
			const CFPoint& end = word.Quadrangle[1];
			EXPECT_NEAR(std::remainder(std::atan2(end.y - start.y, end.x - start.x) - word.Angle,
			                           2 * std::numbers::pi),
			            0, 1e-9);
			ASSERT_EQ(word.ClassProbabilities.Size(), static_cast<int>(expected.Probabilities.size()));
			for (int c = 0; c < word.ClassProbabilities.Size(); c++) {
				EXPECT_NEAR(word.ClassProbabilities[c], expected.Probabilities[static_cast<size_t>(c)], 1e-6);
			}
			// Decoding leaves the rectification fields at their defaults.
			EXPECT_TRUE(word.ToRectified == (LObj::CMatrix<double, 3, 3>()));
			EXPECT_EQ(word.RectifiedImage, nullptr);
		}
	}
}

TEST(SegLinkPostProcessTests, SegmentsInScanOrderWithTheirGeometry)
{
	CSegLinksMaps maps;
	maps.AddLayer(2, 2, 8).AddLayer(1, 1, 16);
	// Offsets of -0.25 and 0.5 anchors of 24 move the centre from (8,8) to (2,20), and the log
	// height ln 2 doubles 24 to 48. Child 3 is the fine cell (1,1).
	maps.Segment(1, 0, 0, -0.25f, 0.5f, 0, std::log(2.0f), 0.25f).CrossLink(1, 0, 0, 3);
	// Moves the centre from (12,12) to (18,6) and halves the width to 6; link 7 ties the cell to
	// (0,1) on its left.
	maps.Segment(0, 1, 1, 0.5f, -0.5f, std::log(0.5f), 0, -0.5f).Link(0, 1, 1, 7);
	// Set last but expected first, so the order follows the scan of the maps and not the order of
	// links or calls.
	maps.Segment(0, 0, 1);
	CSegLinkPostProcess postProcess(maps.Blobs(), maps.Strides());
	LObj::CArray<CClassifiedTextArea> words;
	postProcess.Process(0.5, 0.5, words);
	ASSERT_EQ(words.Size(), 1);
	const LObj::CArray<CSegmentPolygon>& segments = words[0].Segments;
	ASSERT_EQ(segments.Size(), 3);
	// Layer 0 row 1: (0,1), then (1,1); then the coarse cell.
	struct CExpectedSegment
	{
		CFPoint Center;
		double Width;
		double Height;
		double Angle;
	};
	const CExpectedSegment expected[] = {
	    {{4, 12}, 12, 12, 0},
	    {{12 + 6, 12 - 6}, anchorTimesExp(std::log(0.5f)), 12, -0.5},
	    {{8 - 6, 8 + 12}, 24, anchorTimesExp(std::log(2.0f), 24), 0.25},
	};
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		EXPECT_NEAR(segments[i].Center.x, expected[i].Center.x, 1e-6);
		EXPECT_NEAR(segments[i].Center.y, expected[i].Center.y, 1e-6);
		EXPECT_NEAR(segments[i].Height, expected[i].Height, 1e-6);
		EXPECT_NEAR(segments[i].Angle, expected[i].Angle, 1e-7);
		const CFPoint& c = expected[i].Center;
		const double w = expected[i].Width;
		const double h = expected[i].Height;
		const CQuadrangle box =
		    turnedBox(c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2, expected[i].Angle);
		ASSERT_EQ(segments[i].Polygon.Size(), 4);
		for (int k = 0; k < 4; k++) {
			EXPECT_NEAR(segments[i].Polygon[k].x, box[k].x, 1e-5);
			EXPECT_NEAR(segments[i].Polygon[k].y, box[k].y, 1e-5);
		}
	}

	// The post-processor keeps its copies: another run with a stricter link threshold drops links.
	postProcess.Process(0.5, 1.0, words);
	// A link with logits -8 and 8 scores 1 / (1 + exp(-16)), about 1e-7 short of 1, so a threshold
	// of 1.0 rejects both links and the three segments become separate words.
	EXPECT_EQ(words.Size(), 3);
}

LObj::CPtr<const KelpML::CDnnBlob> blobOf(int batch, int depth, int channels,
                                          KelpML::TBlobType type = KelpML::CT_Float)
{
	KelpML::CBlobDesc desc;
	desc.SetDimSize(KelpML::BD_BatchWidth, batch);
	desc.SetDimSize(KelpML::BD_Height, 2);
	desc.SetDimSize(KelpML::BD_Width, 2);
	desc.SetDimSize(KelpML::BD_Depth, depth);
	desc.SetDimSize(KelpML::BD_Channels, channels);
	const LObj::CPtr<KelpML::CDnnBlob> blob =
	    KelpML::CDnnBlob::CreateBlob(KelpML::GetDefaultCpuMathEngine(), type, desc);
	// The content is zeroed because these blobs are made for checks of shape and type, not for
	// decoding.
	blob->Clear();
	return blob;
}

TEST(SegLinkPostProcessTests, RefusesBlobsOfTheWrongShape)
{
	using CBlobs = LObj::CArray<LObj::CPtr<const KelpML::CDnnBlob>>;
	struct CCase
	{
		// Part of the text of the condition that should fail, so a case cannot pass on account of
		// a different check.
		const char* Fragment;
		CBlobs Blobs;
		LObj::CFastArray<int, 5> Strides;
	};
	// The first layer needs 2 score, 5 geometry and 16 link channels, 23 in all; later layers add
	// 8 for cross links, making 31. Extra channels are classes, and their number must match across
	// layers: 25 means two classes, so the second layer would need 33 and not 31.
	const CCase cases[] = {
	    {"blobs.Size() == strides.Size()", {blobOf(1, 1, 23)}, {8, 16}},
	    {"blob != nullptr", {blobOf(1, 1, 23), nullptr}, {8, 16}},
	    {"GetListSize() == 1", {blobOf(2, 1, 23)}, {8}},
	    {"GetDepth() == 1", {blobOf(1, 2, 23)}, {8}},
	    {"channels >= geometryChannels", {blobOf(1, 1, 22)}, {8}},
	    {"classCount + otherLayersChannels", {blobOf(1, 1, 23), blobOf(1, 1, 30)}, {8, 16}},
	    {"classCount + otherLayersChannels", {blobOf(1, 1, 25), blobOf(1, 1, 31)}, {8, 16}},
	    {"strides[i] > 0", {blobOf(1, 1, 23)}, {0}},
	};
	for (const CCase& testCase : cases) {
		TestSupport::ExpectInternalError([&] { CSegLinkPostProcess(testCase.Blobs, testCase.Strides); },
		                                 testCase.Fragment);
	}
	// The blob's own type check.
	EXPECT_THROW(CSegLinkPostProcess({blobOf(1, 1, 23, KelpML::CT_Int)}, {8}), LObj::CInternalError);
}

TEST(SegLinkPostProcessTests, ClassCountOfALayer)
{
	// The second argument is the layer index. Layer 0 subtracts 23 and the others 31: 25 - 23 = 2
	// and 34 - 31 = 3. Fewer channels than that are refused rather than giving a negative count.
	EXPECT_EQ(CSegLinkPostProcess::GetClassCount(23, 0), 0);
	EXPECT_EQ(CSegLinkPostProcess::GetClassCount(25, 0), 2);
	EXPECT_EQ(CSegLinkPostProcess::GetClassCount(31, 1), 0);
	EXPECT_EQ(CSegLinkPostProcess::GetClassCount(34, 3), 3);
	TestSupport::ExpectInternalError([] { CSegLinkPostProcess::GetClassCount(22, 0); },
	                                 "channels >= geometryChannels");
	TestSupport::ExpectInternalError([] { CSegLinkPostProcess::GetClassCount(30, 1); },
	                                 "channels >= geometryChannels");
}

TEST(SegLinkUtilsTests, GeometryOfNoSegmentsIsRefused)
{
	const LObj::CArray<CSegmentPolygon> none;
	CSegLinksTextArea area;
	// Asking whether no segments make a long word is allowed and answers false; the helpers below
	// that would have to average or bound them refuse.
	EXPECT_FALSE(SegLinkUtils::isWordLongEnough(none));
	TestSupport::ExpectInternalError([&] { SegLinkUtils::FillSegLinksTextArea(area, none); }, "IsEmpty");
	TestSupport::ExpectInternalError([&] { SegLinkUtils::FillSegLinksTextArea(area, none, 0.5); }, "IsEmpty");
	TestSupport::ExpectInternalError([&] { SegLinkUtils::getAverageHeight(none); }, "IsEmpty");
	TestSupport::ExpectInternalError([&] { SegLinkUtils::getAverageAngle(none); }, "IsEmpty");
	TestSupport::ExpectInternalError([&] { SegLinkUtils::getSegmentsCenterPoint(none); }, "IsEmpty");
	TestSupport::ExpectInternalError([&] { SegLinkUtils::getWordQuadrangle(none, 0); }, "IsEmpty");
	// A line through centres needs two of them, so one segment is refused by a condition of its
	// own.
	LObj::CArray<CSegmentPolygon> one;
	one.Add(CSegmentPolygon());
	TestSupport::ExpectInternalError([&] { SegLinkUtils::getRegressionAngle(one); }, "segments.Size() >= 2");
}

TEST(SegLinkUtilsTests, RegressionAngleOfCentresWithoutADirectionIsMinusHalfPi)
{
	LObj::CArray<CSegmentPolygon> segments;
	segments.SetSize(3);
	for (CSegmentPolygon& segment : segments) {
		segment.Center = CFPoint(5, 7);
	}
	// Three equal centres have no spread, and the result is a fixed -pi / 2 rather than NaN or an
	// error.
	EXPECT_DOUBLE_EQ(SegLinkUtils::getRegressionAngle(segments), -std::numbers::pi / 2);
	segments[0].Center = CFPoint(5, 0);
	segments[2].Center = CFPoint(5, 14);
	// Centres on a vertical line may give either sign, hence the absolute value.
	EXPECT_NEAR(std::abs(SegLinkUtils::getRegressionAngle(segments)), std::numbers::pi / 2, 1e-12);
	segments[0].Center = CFPoint(0, 14);
	segments[2].Center = CFPoint(10, 0);
	// The centres (0,14), (5,7) and (10,0) rise to the right on the screen, which is a negative
	// angle, about -54.5 degrees, because y grows downwards.
	EXPECT_NEAR(SegLinkUtils::getRegressionAngle(segments), std::atan2(-14, 10), 1e-12);
}

} // namespace
} // namespace Image
