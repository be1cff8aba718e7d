/*
 * Checks the matchers, the cascade classifier and the color converter of the helper library, then
 * the create and release exports of these and of its other kinds. The tests get their objects
 * through Make, which pairs each with its release function; the last one calls the raw exports
 * instead. A matcher is driven in a fixed order: Build takes the set, FindNearest runs one query,
 * and GetResultCount and GetResult read what that query left in the object. The classifier
 * likewise needs a successful Load before Detect. Expected values come from the test data itself,
 * from points worked out by hand or from OpenCV.
 */
#include "CvHelperLibrary.h"

#include <cvHelper/FeatureDetectors.h>
#include <cvHelper/ImageTools.h>
#include <cvHelper/Matchers.h>

#include <TestFolder.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

using namespace CvHelperTesting;

namespace {

using CBinaryMatcher = std::unique_ptr<cvHelper::IBinaryFeaturesMatcher,
                                       cvHelper::TReleaseFunction<cvHelper::IBinaryFeaturesMatcher>>;

// The binary matchers share one release export, so the name of the create export alone selects the
// algorithm.
CBinaryMatcher binaryMatcher(const char* create)
{
	return Make<cvHelper::IBinaryFeaturesMatcher>(create, cvHelper::BinaryFeaturesMatcherReleaseFunctionName);
}

// The standard fixes the sequence of mt19937 and no distribution is involved, so a seed gives the
// same bytes on every platform. The cast keeps the low 8 bits of each draw.
std::vector<uint8_t> randomBytes(int count, unsigned seed)
{
	std::mt19937 random(seed);
	std::vector<uint8_t> bytes(count);
	for (uint8_t& b : bytes) {
		b = static_cast<uint8_t>(random());
	}
	return bytes;
}

} // namespace

// Each query is a descriptor of the set itself, so the first result must be that descriptor at
// distance 0. The same object is then built again with smaller sets, which shows that Build
// replaces the earlier set.
TEST(CvHelperToolsTests, BinaryMatchersFindCopiesInAscendingDistance)
{
	constexpr int bytes = 32;
	constexpr int count = 200;
	const std::vector<uint8_t> set = randomBytes(bytes * count, 5);
	for (const char* create : {cvHelper::BruteForceMatcherCreateFunctionName,
	                           cvHelper::HierarchicalClusteringTreesMatcherCreateFunctionName,
	                           cvHelper::LshMatcherCreateFunctionName}) {
		SCOPED_TRACE(create);
		const CBinaryMatcher matcher = binaryMatcher(create);
		matcher->Build(set.data(), bytes, count);
		// The first, an inner and the last descriptor; query 57 starts at byte 57 * 32 = 1824.
		for (int query : {0, 57, 199}) {
			matcher->FindNearest(set.data() + query * bytes, 5);
			// Only a lower bound: an LSH search is approximate and may find fewer than the 5 asked
			// for. The assertion must come before GetResult(0), which would be out of range on an
			// empty result.
			ASSERT_GE(matcher->GetResultCount(), 1);
			EXPECT_EQ(matcher->GetResult(0).index, query);
			EXPECT_EQ(matcher->GetResult(0).distance, 0);
			for (int r = 1; r < matcher->GetResultCount(); r++) {
				EXPECT_LE(matcher->GetResult(r - 1).distance, matcher->GetResult(r).distance);
			}
		}
		EXPECT_THROW(matcher->FindNearest(set.data(), 0), std::invalid_argument);
		// The count itself is the first index past the results.
		EXPECT_THROW(matcher->GetResult(matcher->GetResultCount()), std::out_of_range);

		// More neighbors are asked for than the set holds, so the count is limited by the 3
		// descriptors and not by the 10.
		matcher->Build(set.data(), bytes, 3);
		matcher->FindNearest(set.data(), 10);
		EXPECT_LE(matcher->GetResultCount(), 3);
		// An empty set may come with a null pointer; searching it is no error and yields no
		// results.
		matcher->Build(nullptr, bytes, 0);
		matcher->FindNearest(set.data(), 2);
		EXPECT_EQ(matcher->GetResultCount(), 0);
	}
	// The exact matchers return the whole of a small set, with the true Hamming distances.
	for (const char* create : {cvHelper::BruteForceMatcherCreateFunctionName,
	                           cvHelper::HierarchicalClusteringTreesMatcherCreateFunctionName}) {
		const CBinaryMatcher matcher = binaryMatcher(create);
		matcher->Build(set.data(), bytes, 3);
		// Descriptor 3 is the first one outside the built set of 0 to 2, so this is a query
		// without an exact copy and the distances to check are not trivially 0.
		matcher->FindNearest(set.data() + 3 * bytes, 10);
		ASSERT_EQ(matcher->GetResultCount(), 3);
		for (int r = 0; r < 3; r++) {
			const cvHelper::CBinaryMatch result = matcher->GetResult(r);
			// The order of the results is left open here: each distance is recomputed for the
			// index the matcher reported. The const_cast is needed because cv::Mat wraps only
			// non-const data; cv::norm just reads it.
			EXPECT_EQ(
			    result.distance,
			    cv::norm(cv::Mat(1, bytes, CV_8U, const_cast<uint8_t*>(set.data() + 3 * bytes)),
			             cv::Mat(1, bytes, CV_8U, const_cast<uint8_t*>(set.data() + result.index * bytes)),
			             cv::NORM_HAMMING));
		}
	}
}

// 2000 random descriptors, each queried with 40 of its bits flipped, so that its source is by far the
// nearest: the search goes on past the first tree's first leaf and finds the source among the 10
// nearest for at least three queries in four (about half when it stops in that leaf).
TEST(CvHelperToolsTests, HierarchicalClusteringTreesSearchBeyondTheFirstLeaf)
{
	constexpr int bytes = 64;
	constexpr int count = 2000;
	const std::vector<uint8_t> set = randomBytes(bytes * count, 9);
	std::mt19937 random(11);
	const CBinaryMatcher matcher =
	    binaryMatcher(cvHelper::HierarchicalClusteringTreesMatcherCreateFunctionName);
	matcher->Build(set.data(), bytes, count);
	int found = 0;
	for (int query = 0; query < count; query++) {
		std::vector<uint8_t> noisy(set.begin() + query * bytes, set.begin() + (query + 1) * bytes);
		for (int flip = 0; flip < 40; flip++) {
			// One of 512 bits: bit 77, for example, is bit 5 of byte 9. A bit drawn twice flips
			// back, so the copy differs from its source in at most 40 bits, while two unrelated
			// random descriptors differ in about 256.
			const unsigned bit = random() % (bytes * 8);
			noisy[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
		}
		matcher->FindNearest(noisy.data(), 10);
		for (int r = 0; r < matcher->GetResultCount(); r++) {
			found += matcher->GetResult(r).index == query ? 1 : 0;
		}
	}
	// At least 1500 of the 2000 sources must be found.
	EXPECT_GE(found, 0.75 * count);
}

TEST(CvHelperToolsTests, KdTreesMatcherReportsEuclideanDistances)
{
	const auto matcher = Make<cvHelper::IFeaturesMatcher>(cvHelper::KdTreesMatcherCreateFunctionName,
	                                                      cvHelper::FeaturesMatcherReleaseFunctionName);
	// Four points of two coordinates: (3, 4), (10, 10), (0, 1) and (-6, -8). From the origin they
	// lie at 5, the root of 200, 1 and 10, which gives the index order 2, 0, 3, 1 expected below.
	// Squared distances would show up as 25 instead of 5.
	const float set[] = {3, 4, 10, 10, 0, 1, -6, -8};
	matcher->Build(set, 2, 4);
	const float origin[] = {0, 0};
	// Asking for 9 of 4 points must give all four, nearest first.
	matcher->FindNearest(origin, 9);
	ASSERT_EQ(matcher->GetResultCount(), 4);
	const int indices[] = {2, 0, 3, 1};
	const float distances[] = {1, 5, 10, std::sqrt(200.f)};
	for (int r = 0; r < 4; r++) {
		EXPECT_EQ(matcher->GetResult(r).index, indices[r]);
		EXPECT_FLOAT_EQ(matcher->GetResult(r).distance, distances[r]);
	}
	// The offset counts floats, so set + 2 is point 1, (10, 10), which finds itself at distance 0.
	matcher->FindNearest(set + 2, 1);
	ASSERT_EQ(matcher->GetResultCount(), 1);
	EXPECT_EQ(matcher->GetResult(0).index, 1);
	EXPECT_EQ(matcher->GetResult(0).distance, 0);
}

// Load reports a bad file by returning false, whereas Detect without a loaded cascade throws. The
// steps share one classifier, so the throwing Detect has to come before the load that succeeds.
TEST(CvHelperToolsTests, CascadeLoadsOnlyRealCascades)
{
	const auto cascade = Make<cvHelper::ICascadeClassifier>(cvHelper::CascadeClassifierCreateFunctionName,
	                                                        cvHelper::CascadeClassifierReleaseFunctionName);
	const TestSupport::CTestFolder folder("cascade");
	EXPECT_FALSE(cascade->Load(LObj::Utf8FromUnicode(folder.Path("missing.xml")).c_str()));
	// The root element is never closed and the cascade holds plain text instead of stages.
	const LObj::CUnicodeString garbage = folder.Write("garbage.xml", "<opencv_storage><cascade>no</cascade>");
	EXPECT_FALSE(cascade->Load(LObj::Utf8FromUnicode(garbage).c_str()));
	const cv::Mat uniform(240, 320, CV_8U, cv::Scalar(200));
	const CComplementedView view(uniform);
	EXPECT_THROW(cascade->Detect(view.View(), {1.1, 3, {0, 0}, {0, 0}}), std::logic_error);

	ASSERT_TRUE(cascade->Load(FACE_CASCADE_PATH));
	// A picture of one gray level holds nothing to detect: the call succeeds with an empty result,
	// and even index 0 is out of range.
	cascade->Detect(view.View(), {1.1, 3, {0, 0}, {0, 0}});
	EXPECT_EQ(cascade->GetResultCount(), 0);
	EXPECT_THROW(cascade->GetResult(0), std::out_of_range);
}

// A damaged cascade is refused before OpenCV reads it: OpenCV trusts its counts and indices.
TEST(CvHelperToolsTests, CascadeStructureIsCheckedFirst)
{
	const auto cascade = Make<cvHelper::ICascadeClassifier>(cvHelper::CascadeClassifierCreateFunctionName,
	                                                        cvHelper::CascadeClassifierReleaseFunctionName);
	std::ifstream in(FACE_CASCADE_PATH);
	const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// Two tree nodes of four values each: left child, right child, feature, threshold. A positive
	// child is a node index, and zero or a negative one is a negated leaf index. Node 0 thus leads
	// to leaf 0 or node 1, and node 1 to leaf 1 or leaf 2. With two nodes and three leaves, the
	// child 2 and the child -3 used below are each the first index out of range.
	const std::string firstNode = "0 1 0 4.3272329494357109e-03 -1 -2 1 1.3076160103082657e-02";
	const struct
	{
		const char* What;
		std::string From;
		std::string To;
	} damages[] = {
	    {"a feature index past the features", firstNode,
	     "0 1 0 4.3272329494357109e-03 -1 -2 100000 1.3076160103082657e-02"},
	    {"a node index past the nodes", firstNode,
	     "0 2 0 4.3272329494357109e-03 -1 -2 1 1.3076160103082657e-02"},
	    {"a leaf index past the leaves", firstNode,
	     "0 1 0 4.3272329494357109e-03 -1 -3 1 1.3076160103082657e-02"},
	    {"a rectangle outside the window", "5 8 3 12 -1.", "5 8 16 12 -1."},
	    {"more stages claimed than held", "<stageNum>20</stageNum>", "<stageNum>21</stageNum>"},
	    {"more weak classifiers claimed than held", "<maxWeakCount>3</maxWeakCount>",
	     "<maxWeakCount>4</maxWeakCount>"},
	};
	const TestSupport::CTestFolder folder("damaged-cascade");
	for (const auto& damage : damages) {
		std::string damaged = original;
		// Only the first occurrence is replaced. The assertion makes sure that the text was there
		// at all, since otherwise an undamaged file would be tested.
		const size_t at = damaged.find(damage.From);
		ASSERT_NE(at, std::string::npos) << damage.What;
		damaged.replace(at, damage.From.size(), damage.To);
		const LObj::CUnicodeString file = folder.Write("damaged.xml", damaged);
		EXPECT_FALSE(cascade->Load(LObj::Utf8FromUnicode(file).c_str())) << damage.What;
	}
	// The unchanged text, written and loaded the same way by the same classifier, must still load.
	// This ties the refusals above to the damage and shows that they leave the object usable.
	const LObj::CUnicodeString intact = folder.Write("intact.xml", original);
	EXPECT_TRUE(cascade->Load(LObj::Utf8FromUnicode(intact).c_str()));
}

TEST(CvHelperToolsTests, ColorConverterEqualsCvtColor)
{
	const auto converter = Make<cvHelper::ICvColorConverter>(cvHelper::ColorConverterCreateFunctionName,
	                                                         cvHelper::ColorConverterReleaseFunctionName);
	cv::Mat rgb(37, 53, CV_8UC3);
	// The upper bound is exclusive, so 256 lets every byte value from 0 to 255 occur.
	cv::randu(rgb, cv::Scalar::all(0), cv::Scalar::all(256));
	const struct
	{
		int Code;
		int OpenCvCode;
	} cases[] = {{cvHelper::ICvColorConverter::RgbToLab, cv::COLOR_RGB2Lab},
	             {cvHelper::ICvColorConverter::RgbToHsv, cv::COLOR_RGB2HSV}};
	for (const auto& c : cases) {
		cv::Mat expected;
		cv::cvtColor(rgb, expected, c.OpenCvCode);
		// Convert writes into the caller's buffer. The fill with 7 keeps a conversion that writes
		// nothing from passing by chance.
		cv::Mat converted(rgb.size(), CV_8UC3, cv::Scalar::all(7));
		converter->Convert({rgb.cols, rgb.rows, rgb.data, 2},
		                   {converted.cols, converted.rows, converted.data, 2}, c.Code);
		// The infinity norm is the largest difference of any channel, so 0 means that all bytes
		// are equal.
		EXPECT_EQ(cv::norm(converted, expected, cv::NORM_INF), 0) << c.Code;
	}
	cv::Mat other(rgb.size(), CV_8UC3);
	// Both pictures match in size here; the call is refused for its code.
	EXPECT_THROW(
	    converter->Convert({rgb.cols, rgb.rows, rgb.data, 2}, {other.cols, other.rows, other.data, 2}, 1),
	    std::invalid_argument);
	// A 5 by 5 target is named for a source of 53 by 37.
	EXPECT_THROW(converter->Convert({rgb.cols, rgb.rows, rgb.data, 2}, {5, 5, other.data, 2}, 0),
	             std::invalid_argument);
}

// Under the address sanitizer this shows that nothing of any kind leaks.
TEST(CvHelperToolsTests, EveryKindIsCreatedAndReleasedRepeatedly)
{
	const std::pair<const char*, const char*> kinds[] = {
	    {cvHelper::AkazeCreateFunctionName, cvHelper::AkazeReleaseFunctionName},
	    {cvHelper::KazeCreateFunctionName, cvHelper::KazeReleaseFunctionName},
	    {cvHelper::BriskCreateFunctionName, cvHelper::BriskReleaseFunctionName},
	    {cvHelper::OrbCreateFunctionName, cvHelper::OrbReleaseFunctionName},
	    {cvHelper::SiftCreateFunctionName, cvHelper::SiftReleaseFunctionName},
	    {cvHelper::BruteForceMatcherCreateFunctionName, cvHelper::BinaryFeaturesMatcherReleaseFunctionName},
	    {cvHelper::HierarchicalClusteringTreesMatcherCreateFunctionName,
	     cvHelper::BinaryFeaturesMatcherReleaseFunctionName},
	    {cvHelper::LshMatcherCreateFunctionName, cvHelper::BinaryFeaturesMatcherReleaseFunctionName},
	    {cvHelper::KdTreesMatcherCreateFunctionName, cvHelper::FeaturesMatcherReleaseFunctionName},
	    {cvHelper::CascadeClassifierCreateFunctionName, cvHelper::CascadeClassifierReleaseFunctionName},
	    {cvHelper::ColorConverterCreateFunctionName, cvHelper::ColorConverterReleaseFunctionName},
	    {"CreateCvContourExtractor", "ReleaseCvContourExtractor"},
	    {cvHelper::MedianBlurCreateFunctionName, cvHelper::MedianBlurReleaseFunctionName},
	    {cvHelper::CannyCreateFunctionName, cvHelper::CannyReleaseFunctionName},
	    {cvHelper::PerspectiveTransformCreateFunctionName, cvHelper::PerspectiveTransformReleaseFunctionName},
	    {cvHelper::RoughScreenshotFilterCreateFunctionName,
	     cvHelper::RoughScreenshotFilterReleaseFunctionName},
	};
	for (const auto& [create, release] : kinds) {
		// Every kind is handled as an opaque void pointer so that one loop serves them all; the
		// pointer goes back to the release export exactly as the create export returned it.
		const auto createFunction = Library().GetFunction<void* (*)()>(create);
		const auto releaseFunction = Library().GetFunction<void (*)(void*)>(release);
		ASSERT_NE(createFunction, nullptr) << create;
		ASSERT_NE(releaseFunction, nullptr) << release;
		// Each object is released before the next is created, so at most one is alive at a time.
		for (int i = 0; i < 1000; i++) {
			void* object = createFunction();
			ASSERT_NE(object, nullptr) << create;
			releaseFunction(object);
		}
	}
}
