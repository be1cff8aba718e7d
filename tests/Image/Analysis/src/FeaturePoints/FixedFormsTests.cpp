/*
 * Checks the combination generator, the SRIF descriptor, the two neighbour searches and the
 * extractors built on them, mostly against values worked out by hand. Small builders turn
 * coordinates into feature points, and counts, a neighbour type and rectangles into detector
 * parameters. Descriptor values are compared with an independent computation; the extractors are
 * then driven in the order they need, SetImage before detection or description. Refusals are
 * matched by the text of the failed condition, and array sizes are checked again after some of
 * them to show that nothing was added or lost.
 */
#include <CombinationsFinder.h>
#include <DetectedCRAFTTextObject.h>
#include <FixedFormsFeatureExtraction.h>
#include <FixedFormsParams.h>
#include <SRIFDescriptors.h>

#include <InternalErrors.h>
#include <LObj/Registry.h>
#include <TestImages.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

CFeaturePoint at(double x, double y)
{
	CFeaturePoint point;
	point.Point = CFPoint(x, y);
	return point;
}

LObj::CArray<CFeaturePoint> pointsOf(const std::vector<CFPoint>& positions)
{
	LObj::CArray<CFeaturePoint> points;
	for (const CFPoint& p : positions) {
		points.Add(at(p.x, p.y));
	}
	return points;
}

std::vector<float> valuesOf(const IPointDescriptor* descriptor)
{
	const CDescriptorFloats& values = descriptor->GetDescriptorData();
	return std::vector<float>(values.begin(), values.end());
}

// The descriptor computed the plain way: every k-subset by nested index loops, angles by acos.
std::vector<float> naiveDescriptor(const CFPoint& p, const std::vector<CFPoint>& neighbours, int k)
{
	std::vector<std::vector<int>> subsets;
	const int n = static_cast<int>(neighbours.size());
	// Bit i of mask tells whether neighbour i is in the subset. Four neighbours give 16 masks, 6
	// of which have two bits set and so pass for k = 2.
	for (int mask = 0; mask < (1 << n); mask++) {
		std::vector<int> subset;
		for (int i = 0; i < n; i++) {
			if (mask & (1 << i)) {
				subset.push_back(i);
			}
		}
		if (static_cast<int>(subset.size()) == k) {
			subsets.push_back(subset);
		}
	}
	// Rising masks are not in lexicographic order: for k = 2 they give {0,1}, {0,2}, {1,2}, {0,3}.
	// Sorting moves {0,3} before {1,2}, the order in which CCombinationsFinder delivers subsets
	// and so the order of the descriptor values.
	std::sort(subsets.begin(), subsets.end());
	std::vector<float> values;
	for (const auto& subset : subsets) {
		for (int m = 0; m < k; m++) {
			for (int j = m + 1; j < k; j++) {
				const CFPoint& a = neighbours[static_cast<size_t>(subset[m])];
				const CFPoint& b = neighbours[static_cast<size_t>(subset[j])];
				const double ax = a.x - p.x, ay = a.y - p.y, bx = b.x - p.x, by = b.y - p.y;
				const double da = std::sqrt(ax * ax + ay * ay), db = std::sqrt(bx * bx + by * by);
				// Rounding can push the cosine of two nearly parallel directions slightly past 1,
				// where acos gives NaN; the clamp prevents that. Neither neighbour may lie at p,
				// because the lengths are divisors here.
				values.push_back(
				    static_cast<float>(std::acos(std::clamp((ax * bx + ay * by) / (da * db), -1.0, 1.0))));
				// Taking the smaller quotient keeps the ratio at most 1 and independent of which
				// neighbour comes first: lengths 10 and 20 give 0.5 either way.
				values.push_back(static_cast<float>(std::min(da / db, db / da)));
			}
		}
	}
	return values;
}

// Builds parameters for N = count neighbours taken k at a time. Nothing is checked here, so tests
// can pass combinations that the extractor must refuse, such as N below k, no fields at all or a
// type outside the enumeration.
LObj::CPtr<CFixedFormsFeaturesDetectorParams> detectorParams(int count, int k, TSRIFNeighboursType type,
                                                             const std::vector<LObj::CRect>& fields)
{
	LObj::CPtr<CFixedFormsFeaturesDetectorParams> params(new CFixedFormsFeaturesDetectorParams());
	LObj::CPtr<CFixedFormsSRIFParams> srif(new CFixedFormsSRIFParams());
	srif->SetPointsCount(count);
	srif->SetCombinationsSize(k);
	srif->SetPointsType(type);
	params->SetSRIFParams(srif.Ptr());
	LObj::CArray<LObj::CPtr<const IRegion>> regions;
	for (const LObj::CRect& rect : fields) {
		regions.Add(LObj::CPtr<const IRegion>(TestImages::RectRegion(rect).Ptr()));
	}
	params->SetFieldsRegions(regions);
	return params;
}

LObj::CPtr<IImage> white()
{
	return TestImages::WhiteImage(400, 300);
}

} // namespace

TEST(FixedFormsTests, CombinationsComeInLexicographicOrder)
{
	struct CCase
	{
		int n;
		int k;
		std::vector<std::vector<int>> expected;
	};
	// The cases include both ends: k = n has a single combination, and k = 0 has one too, the
	// empty one, so Next must succeed once before it reports the end.
	const std::vector<CCase> cases = {
	    {4, 3, {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}},
	    {4, 2, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
	    {3, 3, {{0, 1, 2}}},
	    {2, 0, {{}}},
	};
	for (const CCase& c : cases) {
		CCombinationsFinder finder(c.n, c.k);
		LObj::CArray<int> combination;
		std::vector<std::vector<int>> found;
		while (finder.Next(combination)) {
			// Next fills the same array on every step, so each combination is copied out before
			// the following call.
			found.emplace_back(combination.begin(), combination.end());
		}
		EXPECT_EQ(found, c.expected) << c.n << " " << c.k;
	}
	// The constructor alone must refuse k above n. For a negative k the lambda below also calls
	// Next, so the refusal may come from either step.
	ExpectInternalError([] { CCombinationsFinder(2, 3); }, "n >= k");
	ExpectInternalError(
	    [] {
		    LObj::CArray<int> combination;
		    CCombinationsFinder(2, -1).Next(combination);
	    },
	    "k >= 0");
}

TEST(FixedFormsTests, DescriptorValuesFollowCombinationsAndPairsAngleBeforeRatio)
{
	const CFPoint p(100.2, 200.4);
	const std::vector<CFPoint> neighbours = {{110.2, 200.4}, {100.2, 220.4}, {70.2, 200.4}, {130.2, 160.4}};
	for (const int k : {3, 2, 4}) {
		const auto descriptor = ComputeSRIFDescriptor(at(p.x, p.y), pointsOf(neighbours), k);
		const std::vector<float> expected = naiveDescriptor(p, neighbours, k);
		// The length is C(4, k) subsets times the pairs in a subset times 2 values. For k = 3 that
		// is 4 * 3 * 2 = 24, for k = 2 it is 6 * 1 * 2 = 12, and for k = 4 it is 1 * 6 * 2 = 12.
		ASSERT_EQ(valuesOf(descriptor.Ptr()).size(), k == 3 ? 24u : 12u) << k;
		for (size_t i = 0; i < expected.size(); i++) {
			EXPECT_NEAR(valuesOf(descriptor.Ptr())[i], expected[i], 1e-6) << "k " << k << " value " << i;
		}
	}
	// A neighbour at the point itself: angle 0 and ratio 0; two there: angle 0 and ratio 1, not 0 / 0.
	const auto onPoint = ComputeSRIFDescriptor(at(5, 5), pointsOf({{5, 5}, {15, 5}, {5, 5}}), 2);
	// The pairs come as (0,1), (0,2), (1,2). Neighbours 0 and 2 lie on the point and neighbour 1
	// is 10 away, so the middle pair gives the ratio 1 and the outer two give 0.
	EXPECT_EQ(valuesOf(onPoint.Ptr()), (std::vector<float>{0, 0, 0, 1, 0, 0}));
	ExpectInternalError(
	    [] {
		    ComputeSRIFDescriptor(at(0, 0), pointsOf({{1, 0}, {0, 1}}), 1);
	    },
	    "combinationSize >= 2");
}

TEST(FixedFormsTests, NeighboursComeFromTheFirstWindowHoldingMoreThanNPoints)
{
	// The four corners of the first window (side 100) and P make five points: a point nearer than
	// the corners, but just outside the window (its right side is exclusive), does not count.
	const LObj::CArray<CFeaturePoint> points =
	    pointsOf({{0, 0}, {50, 0}, {-49, -49}, {49, -49}, {-49, 49}, {49, 49}, {300, 300}});
	LObj::CArray<CPointWithIndex> positions;
	for (int i = 0; i < points.Size(); i++) {
		positions.Add({static_cast<int>(points[i].Point.x), static_cast<int>(points[i].Point.y), i});
	}
	C2DTree<CPointWithIndex> tree;
	tree.Build(positions);
	// The corners are about 69.3 away and (50, 0) just 50, so a plain nearest-neighbour search
	// would put (50, 0) first. This result therefore shows that the window decides which points
	// are candidates before distances are compared.
	const LObj::CArray<CFeaturePoint> four = FindNNearestNeighbours(tree, points, 4, 0);
	ASSERT_EQ(four.Size(), 4);
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(four[i].Point, points[2 + i].Point) << "equal distances keep point order";
	}
	// Five neighbours need the window of side 200, where (50, 0) is the nearest.
	const LObj::CArray<CFeaturePoint> five = FindNNearestNeighbours(tree, points, 5, 0);
	// The first window holds five points with P itself, which is not more than 5. The next one
	// adds (50, 0) and makes six, enough for five neighbours besides P.
	EXPECT_EQ(five[0].Point, CFPoint(50, 0));
	// The point itself is one of the seven and is not its own neighbour, so at most six can be
	// asked for.
	ExpectInternalError([&] { FindNNearestNeighbours(tree, points, 7, 0); }, "count < points.Size()");

	const LObj::CArray<CFeaturePoint> markup = pointsOf({{30, 0}, {0, 10}, {0, -10}});
	// Here the centre is a free position and not a member of the array, so asking for as many
	// neighbours as there are points is allowed. The two points at distance 10 keep their array
	// order.
	const LObj::CArray<CFeaturePoint> byDistance = FindNearestNeighbours(markup, 3, LObj::CPoint(0, 0));
	EXPECT_EQ(byDistance[0].Point, CFPoint(0, 10));
	EXPECT_EQ(byDistance[1].Point, CFPoint(0, -10));
	EXPECT_EQ(byDistance[2].Point, CFPoint(30, 0));
	ExpectInternalError([&] { FindNearestNeighbours(markup, 4, LObj::CPoint(0, 0)); },
	                    "markup.Size() >= count");
}

TEST(FixedFormsTests, ComputeDescriptorsChecksItsNeighbourSources)
{
	CSRIFFeatureExtraction extractor;
	LObj::CArray<CFeaturePoint> points = pointsOf({{10, 10}, {60, 15}, {20, 80}, {90, 90}, {50, 50}});
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
	const auto enough = detectorParams(4, 3, SNT_FeaturePoints, {{0, 0, 10, 10}});
	ExpectInternalError([&] { extractor.ComputeDescriptors(enough.Ptr(), points, descriptors); },
	                    "image != nullptr");
	extractor.SetImage(white().Ptr(), nullptr);

	// N + 1 points: each has all the others as neighbours.
	extractor.ComputeDescriptors(enough.Ptr(), points, descriptors);
	ASSERT_EQ(descriptors.Size(), 5);
	EXPECT_EQ(descriptors[0]->GetDescriptorSize(), 24);
	// N points do not suffice, and nothing is appended.
	LObj::CArray<CFeaturePoint> four = pointsOf({{10, 10}, {60, 15}, {20, 80}, {90, 90}});
	ExpectInternalError([&] { extractor.ComputeDescriptors(enough.Ptr(), four, descriptors); },
	                    "count < points.Size()");
	// The array still holds the five descriptors of the successful call, so a refused call neither
	// clears it nor leaves partial results in it.
	EXPECT_EQ(descriptors.Size(), 5);

	// Three field regions as the neighbours: N = 4 fails, N = 3 gives every point the same three by
	// distance.
	const std::vector<LObj::CRect> fields = {{0, 0, 11, 11}, {100, 0, 111, 11}, {0, 200, 11, 211}};
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> markupDescriptors;
	ExpectInternalError(
	    [&] {
		    extractor.ComputeDescriptors(detectorParams(4, 3, SNT_MarkupPoints, fields).Ptr(), points,
		                                 markupDescriptors);
	    },
	    "markup.Size() >= count");
	extractor.ComputeDescriptors(detectorParams(3, 2, SNT_MarkupPoints, fields).Ptr(), points,
	                             markupDescriptors);
	ASSERT_EQ(markupDescriptors.Size(), 5);
	const LObj::CArray<CFeaturePoint> centres =
	    ExtractMarkupFeaturePoints(detectorParams(3, 2, SNT_MarkupPoints, fields).Ptr());
	EXPECT_EQ(centres[0].Point, CFPoint(5, 5));
	// From (50, 50) the centres are about 63.6, 71.1 and 161.4 away, so the expected neighbours
	// are listed in that order. The order matters, because it fixes which pair each value belongs
	// to.
	EXPECT_EQ(valuesOf(markupDescriptors[4].Ptr()),
	          valuesOf(ComputeSRIFDescriptor(points[4], pointsOf({{5, 5}, {105, 5}, {5, 205}}), 2).Ptr()));

	// The other refusals.
	const auto noSrif = detectorParams(4, 3, SNT_FeaturePoints, {{0, 0, 10, 10}});
	// Each refusal below starts from parameters that are valid except for one point, so that the
	// expected condition is the one that fails.
	noSrif->SetSRIFParams(nullptr);
	ExpectInternalError([&] { extractor.ComputeDescriptors(noSrif.Ptr(), points, descriptors); },
	                    "srif != nullptr");
	ExpectInternalError(
	    [&] {
		    extractor.ComputeDescriptors(detectorParams(4, 3, SNT_FeaturePoints, {}).Ptr(), points,
		                                 descriptors);
	    },
	    "regions.Size() > 0");
	ExpectInternalError(
	    [&] {
		    extractor.ComputeDescriptors(detectorParams(2, 3, SNT_FeaturePoints, fields).Ptr(), points,
		                                 descriptors);
	    },
	    "count >= combinationSize");
	ExpectInternalError(
	    [&] {
		    // N = 3, k = 2 and three fields satisfy the other conditions, which leaves the
		    // neighbour type, a value outside the two used elsewhere, as the reason for the
		    // refusal.
		    extractor.ComputeDescriptors(
		        detectorParams(3, 2, static_cast<TSRIFNeighboursType>(2), fields).Ptr(), points, descriptors);
	    },
	    "SNT_FeaturePoints");
	LObj::CArray<CFeaturePoint> none;
	ExpectInternalError([&] { extractor.ComputeDescriptors(enough.Ptr(), none, descriptors); },
	                    "points.Size() > 0");
	ExpectInternalError([&] { extractor.ComputeDescriptors(nullptr, points, descriptors); },
	                    "typed != nullptr");
	EXPECT_EQ(descriptors.Size(), 5);
	// The number of values depends on N and k, which arrive with the parameters of a call: 24 for
	// N = 4 and k = 3, but 6 for N = 3 and k = 2. There is no fixed size to return.
	ExpectInternalError([&] { extractor.GetDescriptorSize(); }, "");
	ExpectInternalError([&] { extractor.GetScaleNormalizationFactor(); }, "");
	ExpectInternalError([&] { extractor.SetImage(nullptr, nullptr); }, "newImage != nullptr");
}

TEST(FixedFormsTests, DescriptorsKeepUnderRotationAndScale)
{
	// Points of a form, and the same turned by 30 degrees and scaled by 1.5 about (500, 500). The
	// square windows do not turn with the points: only points that keep their neighbours (in order)
	// are compared, and most do.
	const std::vector<CFPoint> original = {{100, 120}, {340, 110}, {620, 160}, {130, 400}, {390, 420},
	                                       {700, 380}, {160, 690}, {450, 640}, {730, 720}, {300, 260},
	                                       {520, 250}, {250, 540}, {600, 560}, {420, 300}, {180, 250}};
	const double angle = 30 * std::numbers::pi / 180;
	std::vector<CFPoint> turned;
	for (const CFPoint& p : original) {
		// Offsets are taken from the centre, turned, scaled and moved back. The first point (100,
		// 120) has the offset (-400, -380) and lands at about (265.4, -293.6), so turned positions
		// can be negative.
		const double dx = p.x - 500, dy = p.y - 500;
		turned.emplace_back(500 + 1.5 * (dx * std::cos(angle) - dy * std::sin(angle)),
		                    500 + 1.5 * (dx * std::sin(angle) + dy * std::cos(angle)));
	}
	// Repeats the neighbour search outside the extractor, on positions rounded to integers as the
	// tree needs them, and returns the neighbours' Ids in the order found. The Ids must have been
	// set before the call.
	const auto neighboursOf = [](const LObj::CArray<CFeaturePoint>& points, int index) {
		LObj::CArray<CPointWithIndex> positions;
		for (int i = 0; i < points.Size(); i++) {
			const LObj::CPoint p = RoundedPosition(points[i]);
			positions.Add({p.x, p.y, i});
		}
		C2DTree<CPointWithIndex> tree;
		tree.Build(positions);
		std::vector<int> ids;
		const LObj::CArray<CFeaturePoint> found = FindNNearestNeighbours(tree, points, 4, index);
		for (int i = 0; i < found.Size(); i++) {
			ids.push_back(found[i].Id);
		}
		return ids;
	};
	CSRIFFeatureExtraction extractor;
	// The extractor demands an image before it describes, but these descriptors depend on
	// coordinates alone: many of the points lie outside this 400 x 300 picture.
	extractor.SetImage(white().Ptr(), nullptr);
	const auto params = detectorParams(4, 3, SNT_FeaturePoints, {{0, 0, 10, 10}});
	LObj::CArray<CFeaturePoint> first = pointsOf(original);
	LObj::CArray<CFeaturePoint> second = pointsOf(turned);
	for (int i = 0; i < first.Size(); i++) {
		// A point and its turned copy share one Id, which makes the neighbour lists of the two
		// sets comparable.
		first[i].Id = second[i].Id = i;
	}
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> a;
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> b;
	extractor.ComputeDescriptors(params.Ptr(), first, a);
	extractor.ComputeDescriptors(params.Ptr(), second, b);
	int compared = 0;
	for (int i = 0; i < first.Size(); i++) {
		// The same neighbours in another order would give the same angles and ratios at other
		// places in the descriptor, so the lists must agree in order as well as in content.
		if (neighboursOf(first, i) != neighboursOf(second, i)) {
			continue;
		}
		compared++;
		const std::vector<float> x = valuesOf(a[i].Ptr());
		const std::vector<float> y = valuesOf(b[i].Ptr());
		for (size_t v = 0; v < x.size(); v++) {
			EXPECT_NEAR(x[v], y[v], 0.02) << "point " << i << " value " << v;
		}
	}
	// Without this lower bound the test could pass by skipping every point. At least 10 of the 15
	// must really have been compared.
	EXPECT_GE(compared, 10);
}

TEST(FixedFormsTests, DetectionGivesJunctionsOrTextCentresAndMarkupReplaces)
{
	const std::vector<int> columns = {80, 500, 920};
	const std::vector<int> rows = {90, 380, 690};
	CSRIFFeatureExtraction extractor;
	const auto params = detectorParams(4, 3, SNT_FeaturePoints, {{10, 20, 31, 41}, {100, 100, 201, 151}});
	LObj::CArray<CFeaturePoint> points;
	ExpectInternalError([&] { extractor.DetectFeaturePoints(params.Ptr(), points); }, "image != nullptr");
	extractor.SetImage(TestImages::GrayImage(TestImages::RuledForm(1000, 750, columns, rows, 3)).Ptr(),
	                   nullptr);
	points.Add(at(1, 2));
	// Detection appends: the point added beforehand stays, and the 3 columns crossing 3 rows add 9
	// junctions. The search below starts at index 1 to pass over that earlier point.
	extractor.DetectFeaturePoints(params.Ptr(), points);
	ASSERT_EQ(points.Size(), 1 + 9);
	EXPECT_EQ(points[0].Point, CFPoint(1, 2)); // earlier points stay in front
	for (const int x : columns) {
		for (const int y : rows) {
			bool found = false;
			for (int i = 1; i < points.Size(); i++) {
				found =
				    found || (std::abs(points[i].Point.x - x) <= 2 && std::abs(points[i].Point.y - y) <= 2);
			}
			EXPECT_TRUE(found) << x << " " << y;
		}
	}

	// Text regions, once set, are the points even when empty: then nothing is added and the ruling
	// lines are not searched.
	const LObj::CPtr<IDetectedObjects> regions = CreateDetectedObjects();
	params->SetTextRegions(regions.Ptr());
	LObj::CArray<CFeaturePoint> fromText;
	extractor.DetectFeaturePoints(params.Ptr(), fromText);
	EXPECT_EQ(fromText.Size(), 0);
	// The region is added after SetTextRegions, and the next detection sees it without another set
	// call. The parameters share the collection rather than hold a copy of its earlier state.
	regions->Add(CreateCRAFTTextObject(
	                 Cobalt::Geometry::CFixedPolygon<4>(Cobalt::Geometry::CPolygon::ConstructFromPointsArray(
	                     std::vector<LObj::CPoint>{{10, 10}, {50, 10}, {50, 31}, {10, 31}}.data(), 4)),
	                 Cobalt::Geometry::CPolyline(), 0.9)
	                 .Ptr());
	extractor.DetectFeaturePoints(params.Ptr(), fromText);
	ASSERT_EQ(fromText.Size(), 1);
	// The middle of x from 10 to 50 and y from 10 to 31 is (30, 20.5); the half pixel is kept. The
	// text supplies just the position, and size and angle are -1.
	EXPECT_EQ(fromText[0].Point, CFPoint(30, 20.5));
	EXPECT_EQ(fromText[0].Size, -1);
	EXPECT_EQ(fromText[0].Angle, -1);
	ExpectInternalError([&] { params->SetTextRegions(nullptr); }, "regions != nullptr");

	// The markup extractor replaces what the array held with the field centres.
	CFixedFormsMarkupFeatureExtraction markup;
	markup.SetImage(white().Ptr(), nullptr);
	// The same parameters still carry the text regions, but this extractor goes by the fields. Two
	// points afterwards, where the array held one, show that it does not append.
	markup.DetectFeaturePoints(params.Ptr(), fromText);
	ASSERT_EQ(fromText.Size(), 2);
	// The centres of the regions' rotated rectangles (over pixel centres).
	EXPECT_EQ(fromText[0].Point, CFPoint(20, 30));
	// The right and bottom sides are exclusive: columns 100 to 200 and rows 100 to 150 have their
	// middle at (150, 125). In the first field, columns 10 to 30 and rows 20 to 40 give (20, 30).
	EXPECT_EQ(fromText[1].Point, CFPoint(150, 125));
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
	ExpectInternalError([&] { markup.ComputeDescriptors(params.Ptr(), fromText, descriptors); }, "");
	ExpectInternalError(
	    [&] { markup.DetectFeaturePoints(detectorParams(4, 3, SNT_FeaturePoints, {}).Ptr(), fromText); },
	    "regions.Size() > 0");
	// The refused detection must leave the two earlier centres in place, so the fields have to be
	// checked before the array is replaced.
	EXPECT_EQ(fromText.Size(), 2);
}

TEST(FixedFormsTests, RegisteredClassesGiveTheirDefaults)
{
	const auto srif =
	    LObj::CastOrFail<ISRIFDescriptorParams>(LObj::DoCreateObject(L"Image.Analysis.FixedFormsSRIFParams"));
	EXPECT_EQ(srif->GetPointsCount(), 4);
	EXPECT_EQ(srif->GetCombinationsSize(), 3);
	EXPECT_EQ(srif->GetPointsType(), SNT_FeaturePoints);
	const auto params = LObj::CastOrFail<IFixedFormsFeaturesDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.FixedFormsFeaturesDetectorParams"));
	EXPECT_EQ(params->GetFeaturePointCount(), 25);
	// A new parameter object has no SRIF part, so a caller has to supply one before computing
	// descriptors, as the end of this test does.
	EXPECT_EQ(params->GetSRIFParams(), nullptr);
	EXPECT_EQ(params->GetTextRegions(), nullptr);
	for (const wchar_t* name : {L"Image.Analysis.FixedFormsFeaturesExtractor",
	                            L"Image.Analysis.FixedFormsMarkupFeaturesExtractor"}) {
		EXPECT_FALSE(LObj::CastOrFail<IFeaturesExtractor>(LObj::DoCreateObject(name))->IsBinaryDescriptor());
	}
	// With the registered defaults (no SRIF parameters) descriptors are refused.
	params->SetFieldsRegions({LObj::CPtr<const IRegion>(TestImages::RectRegion({0, 0, 5, 5}).Ptr())});
	CSRIFFeatureExtraction extractor;
	extractor.SetImage(white().Ptr(), nullptr);
	// Five points are the fewest that work with the default of four neighbours, since a point does
	// not count as its own neighbour.
	LObj::CArray<CFeaturePoint> points = pointsOf({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
	ExpectInternalError([&] { extractor.ComputeDescriptors(params.Ptr(), points, descriptors); },
	                    "srif != nullptr");
	params->SetSRIFParams(srif.Ptr());
	extractor.ComputeDescriptors(params.Ptr(), points, descriptors);
	EXPECT_EQ(descriptors.Size(), 5);
}
