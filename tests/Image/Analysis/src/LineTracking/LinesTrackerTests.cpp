// The lines tracker on synthetic pages of CRAFT text objects: words placed along curved, columned
// and converging lines, labels across the text, degenerate objects and bad input; and the
// union-find of the group clustering.

#include "LinesTrackerGroupClustering.h"

#include <DetectedCRAFTTextObject.h>
#include <Image/LineTracker.h>
#include <InternalErrors.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Image::CLineTrackerParams;
using Image::IDetectedObjects;
using LObj::CPoint;
using LObj::CPtr;
using TestSupport::ExpectInternalError;

using CLines = LObj::CArray<LObj::CArray<int>>;

// A word of the given length and height centred at (x, y), running at `angle` radians.
CPtr<Image::IDetectedObject> word(double x, double y, double length, double height, double angle)
{
	const double c = std::cos(angle);
	const double s = std::sin(angle);
	const auto at = [&](double along, double across) {
		return CPoint(static_cast<int>(std::lround(x + along * c - across * s)),
		              static_cast<int>(std::lround(y + along * s + across * c)));
	};
	const CPoint corners[] = {at(-length / 2, -height / 2), at(length / 2, -height / 2),
	                          at(length / 2, height / 2), at(-length / 2, height / 2)};
	const Cobalt::Geometry::CPolyline central = Cobalt::Geometry::CPolyline::ConstructFromPointsArray(
	    {at(-length / 2, 0), at(0, 0), at(length / 2, 0)});
	return CPtr<Image::IDetectedObject>(
	    Image::CreateCRAFTTextObject(Cobalt::Geometry::CFixedPolygon<4>(
	                                     Cobalt::Geometry::CPolygon::ConstructFromPointsArray(corners, 4)),
	                                 central, 0.9)
	        .Ptr());
}

CLineTrackerParams defaultParams()
{
	CLineTrackerParams params;
	params.CentralLinesMapWeight = 1;
	params.BordersMapWeight = 1;
	params.MaxHistogramDistance = 0.5;
	params.FinalDistanceFactor = 1;
	return params;
}

CLines track(IDetectedObjects& objects, const CLineTrackerParams& params = defaultParams())
{
	const auto tracker =
	    LObj::CheckedCast<Image::ILineTracker>(LObj::DoCreateObject(L"Image.Analysis.LineTracker"));
	EXPECT_NE(tracker, nullptr);
	CLines lines;
	tracker->ClusterizeTextAreas(params, &objects, lines, {});
	return lines;
}

// The lines as sorted sets, sorted.
std::vector<std::vector<int>> linesOf(const CLines& lines)
{
	std::vector<std::vector<int>> result;
	for (const LObj::CArray<int>& line : lines) {
		std::vector<int> sorted(line.begin(), line.end());
		std::sort(sorted.begin(), sorted.end());
		result.push_back(sorted);
	}
	std::sort(result.begin(), result.end());
	return result;
}

// Each drawn line of `count` consecutive objects starting at first indexes.
std::vector<std::vector<int>> drawnLines(int lines, int count)
{
	std::vector<std::vector<int>> result;
	for (int l = 0; l < lines; l++) {
		std::vector<int>& line = result.emplace_back();
		for (int i = 0; i < count; i++) {
			line.push_back(l * count + i);
		}
	}
	return result;
}

TEST(LinesTracker, ThreeSineCurvedLines)
{
	const CPtr<IDetectedObjects> objects = Image::CreateDetectedObjects();
	for (int line = 0; line < 3; line++) {
		for (int w = 0; w < 8; w++) {
			const double x = 80 + w * 90;
			const double y = 100 + line * 80 + 25 * std::sin(x / 140);
			objects->Add(word(x, y, 70, 24, std::atan(25.0 / 140 * std::cos(x / 140))).Ptr());
		}
	}
	EXPECT_EQ(linesOf(track(*objects)), drawnLines(3, 8));
}

// A large random page: columns of bent lines at random spacings, words of random length, height
// and gap with some left out, and stray words at random places and angles. The tracker's lines,
// in its own order, are pinned by a digest taken from the straightforward quadratic clustering
// that the indexed one replaced: any change of a merge, its order or a tie shows here.
TEST(LinesTracker, LargeRandomPageKeepsItsLines)
{
	std::mt19937 random(20261229);
	const auto uniform = [&](int from, int to) {
		return from + static_cast<int>(random() % (to - from + 1));
	};
	const CPtr<IDetectedObjects> objects = Image::CreateDetectedObjects();
	for (int column = 0; column < 3; column++) {
		int y = uniform(30, 60);
		for (int line = 0; line < 40; line++) {
			const double bend = uniform(0, 8);
			int x = 40 + column * 900 + uniform(0, 30);
			for (int w = 0; w < 10; w++) {
				const int length = uniform(25, 90);
				if (uniform(0, 9) > 0) {
					const double at = x + length / 2.0;
					objects->Add(word(at, y + bend * std::sin(at / 170.0), length, uniform(14, 22),
					                  bend / 170 * std::cos(at / 170.0))
					                 .Ptr());
				}
				x += length + uniform(8, 24);
			}
			y += uniform(28, 44);
		}
	}
	for (int stray = 0; stray < 40; stray++) {
		objects->Add(word(uniform(0, 2700), uniform(0, 1700), uniform(20, 80), uniform(12, 24),
		                  uniform(-30, 30) / 100.0)
		                 .Ptr());
	}
	CLineTrackerParams geometry = defaultParams();
	geometry.UseClusterGeometry = true;
	CLineTrackerParams looser = defaultParams();
	looser.MaxHistogramDistance = 0.3;
	looser.FinalDistanceFactor = 2;
	looser.UseLinkSegments = true;
	const std::pair<CLineTrackerParams, uint64_t> cases[] = {{defaultParams(), 10568167790768831519ull},
	                                                         {geometry, 15849676441770999851ull},
	                                                         {looser, 6624699745940500552ull}};
	for (const auto& [params, expected] : cases) {
		uint64_t digest = 14695981039346656037ull;
		const auto mix = [&](int value) {
			digest = (digest ^ static_cast<uint32_t>(value)) * 1099511628211ull;
		};
		const CLines lines = track(*objects, params);
		for (const LObj::CArray<int>& line : lines) {
			mix(-1);
			for (const int object : line) {
				mix(object);
			}
		}
		EXPECT_EQ(digest, expected) << lines.Size() << " lines";
	}
}

// The second column's lines lie half a line lower than the first's: lines that continue each
// other across the gap would be one line to the tracker.
TEST(LinesTracker, TwoColumnsOfThreeLines)
{
	const CPtr<IDetectedObjects> objects = Image::CreateDetectedObjects();
	for (int column = 0; column < 2; column++) {
		for (int line = 0; line < 3; line++) {
			for (int w = 0; w < 4; w++) {
				objects->Add(
				    word(60 + column * 500 + w * 90, 100 + line * 60 + column * 30, 70, 24, 0).Ptr());
			}
		}
	}
	EXPECT_EQ(linesOf(track(*objects)), drawnLines(6, 4));
}

TEST(LinesTracker, TenLinesInPerspective)
{
	// Every line heads for the vanishing point (2500, 400).
	const CPtr<IDetectedObjects> objects = Image::CreateDetectedObjects();
	for (int line = 0; line < 10; line++) {
		const double startY = 60 + line * 70;
		const double angle = std::atan2(400 - startY, 2500 - 50);
		for (int w = 0; w < 6; w++) {
			const double x = 90 + w * 100;
			const double y = startY + (x - 50) * std::tan(angle);
			objects->Add(word(x, y, 80, 26 * (1 - x / 3000), angle).Ptr());
		}
	}
	EXPECT_EQ(linesOf(track(*objects)), drawnLines(10, 6));
}

// A horizontal page of three lines and two vertical labels: the labels are lines of their own
// context, after the page's lines, or on no line with one pass.
TEST(LinesTracker, LabelsAcrossThePage)
{
	const CPtr<IDetectedObjects> objects = Image::CreateDetectedObjects();
	for (int line = 0; line < 3; line++) {
		for (int w = 0; w < 5; w++) {
			objects->Add(word(100 + w * 90, 100 + line * 60, 70, 24, 0).Ptr());
		}
	}
	objects->Add(word(700, 150, 120, 24, M_PI / 2).Ptr());
	objects->Add(word(800, 150, 120, 24, M_PI / 2).Ptr());
	const CLines both = track(*objects);
	ASSERT_EQ(both.Size(), 5);
	std::set<int> labels;
	for (int l = 3; l < 5; l++) {
		for (const int index : both[l]) {
			labels.insert(index);
		}
	}
	EXPECT_EQ(labels, std::set<int>({15, 16}));
	CLineTrackerParams onePass = defaultParams();
	onePass.OnePass = true;
	EXPECT_EQ(linesOf(track(*objects, onePass)), drawnLines(3, 5));

	// Words all within 45 degrees of the page's direction: one context only.
	const CPtr<IDetectedObjects> page = Image::CreateDetectedObjects();
	for (int w = 0; w < 5; w++) {
		page->Add(word(100 + w * 90, 100, 70, 24, w % 2 == 0 ? 0.1 : -0.1).Ptr());
	}
	EXPECT_EQ(linesOf(track(*page)), drawnLines(1, 5));
}

TEST(LinesTracker, DegenerateObjectsAndWeights)
{
	// A polyline whose ends coincide: no direction, one line.
	const CPtr<IDetectedObjects> single = Image::CreateDetectedObjects();
	single->Add(Image::CreateCRAFTTextObject(
	                Cobalt::Geometry::CFixedPolygon<4>(Cobalt::Geometry::CPolygon::ConstructFromPointsArray(
	                    std::vector<CPoint>{{0, 0}, {20, 0}, {20, 10}, {0, 10}}.data(), 4)),
	                Cobalt::Geometry::CPolyline::ConstructFromPointsArray({{5, 5}, {9, 6}, {5, 5}}), 0.5)
	                .Ptr());
	EXPECT_EQ(linesOf(track(*single)), drawnLines(1, 1));

	const CPtr<IDetectedObjects> points = Image::CreateDetectedObjects();
	for (int i = 0; i < 5; i++) {
		points->Add(word(50 + i * 60, 50, 0, 0, 0).Ptr());
	}
	EXPECT_EQ(linesOf(track(*points)), drawnLines(5, 1));

	// No map can be drawn without weights.
	const CPtr<IDetectedObjects> objects = Image::CreateDetectedObjects();
	for (int w = 0; w < 5; w++) {
		objects->Add(word(100 + w * 90, 100, 70, 24, 0).Ptr());
	}
	CLineTrackerParams noWeights = defaultParams();
	noWeights.CentralLinesMapWeight = 0;
	noWeights.BordersMapWeight = 0;
	EXPECT_EQ(track(*objects, noWeights).Size(), 0);

	// With links the second clustering is the result: every object on exactly one line.
	CLineTrackerParams links = defaultParams();
	links.UseLinkSegments = true;
	EXPECT_EQ(linesOf(track(*objects, links)), drawnLines(1, 5));
}

TEST(LinesTracker, BadInputIsRefusedBeforeAnyWork)
{
	const auto tracker =
	    LObj::CheckedCast<Image::ILineTracker>(LObj::DoCreateObject(L"Image.Analysis.LineTracker"));
	CLines lines;
	const CPtr<IDetectedObjects> empty = Image::CreateDetectedObjects();
	ExpectInternalError([&] { tracker->ClusterizeTextAreas(defaultParams(), empty.Ptr(), lines, {}); },
	                    "objects->Count() > 0");
	const CPtr<IDetectedObjects> objects = Image::CreateDetectedObjects();
	objects->Add(word(100, 100, 70, 24, 0).Ptr());
	lines.Append().Add(7);
	ExpectInternalError([&] { tracker->ClusterizeTextAreas(defaultParams(), objects.Ptr(), lines, {}); },
	                    "lines.IsEmpty()");
	ASSERT_EQ(lines.Size(), 1);
	EXPECT_EQ(lines[0][0], 7);
	// A text object without a central polyline.
	lines.DeleteAll();
	objects->Add(
	    LObj::CheckedCast<Image::IDetectedObject>(LObj::DoCreateObject(L"Image.Analysis.CRAFTTextObject"))
	        .Ptr());
	EXPECT_THROW(tracker->ClusterizeTextAreas(defaultParams(), objects.Ptr(), lines, {}),
	             LObj::CInternalError);
	EXPECT_TRUE(lines.IsEmpty());
}

TEST(LinesTracker, UnionFindKeepsTheSecondRoot)
{
	CDisjointSetUnion<LObj::CDynamicBitSet<1>> sets;
	for (int i = 0; i < 5; i++) {
		LObj::CDynamicBitSet<1> self;
		self.Set(i * 70);
		sets.Add(self);
	}
	sets.Merge(0, 1);
	EXPECT_EQ(sets.findRepresentative(0), 1);
	sets.Merge(3, 0);
	EXPECT_EQ(sets.findRepresentative(3), 1);
	sets.Merge(1, 1);
	sets.Merge(4, 2);
	EXPECT_EQ(sets.findRepresentative(4), 2);
	const LObj::CDynamicBitSet<1>& merged = sets.Data(1);
	EXPECT_EQ(merged.Count(), 3);
	EXPECT_TRUE(merged.Has(0) && merged.Has(70) && merged.Has(210));
	EXPECT_TRUE(sets.Data(0).IsEmpty());
}

} // namespace
