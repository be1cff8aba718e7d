/*
 * Tests how CFeatureMatcher turns two arrays of described points into pairs of indices, the first
 * index into one array and the second into the other. Small hand-made descriptors pin the rules
 * for float and binary matching, unsuitable input must raise internal errors, and larger random
 * sets check that repeated calls agree. The last test runs feature extractors on an image and on
 * its warped copy. The match() helper makes its own matcher and sorts the pairs, so tests about
 * output order or appending call MatchFeatures directly.
 */
#include "HashKeysFixtures.h"
#include "MatcherScenes.h"

#include <FeatureMatcher.h>

#include <Image/FeaturesExtractor.h>
#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectInternalError;

namespace {

// Sets the descriptor alone; the position keeps its default value, since the tests that use this
// helper compare descriptors and not places.
CDescribedPoint pointWith(const LObj::CPtr<CPointDescriptor>& descriptor)
{
	CDescribedPoint point;
	point.Descriptor = descriptor.Ptr();
	return point;
}

LObj::CArray<CDescribedPoint> floatPoints(const std::vector<std::vector<float>>& values)
{
	LObj::CArray<CDescribedPoint> points;
	for (const auto& one : values) {
		points.Add(pointWith(FloatDescriptor(one)));
	}
	return points;
}

// Runs one call on a new matcher with an empty result array, so no state can pass from one
// expectation to the next.
std::vector<std::pair<int, int>> match(const LObj::CArray<CDescribedPoint>& first,
                                       const LObj::CArray<CDescribedPoint>& second,
                                       IFeaturePointsMatcher::TMatcherType kind, double threshold)
{
	CFeatureMatcher matcher;
	LObj::CArray<CIndexPair> pairs;
	matcher.MatchFeatures(first, second, kind, threshold, pairs);
	std::vector<std::pair<int, int>> result;
	for (const CIndexPair& pair : pairs) {
		result.emplace_back(pair.first, pair.second);
	}
	// Sorting by first index, then second, lets the expected lists be written in index order
	// whatever order the matcher emits.
	std::sort(result.begin(), result.end());
	return result;
}

using CPairs = std::vector<std::pair<int, int>>;

} // namespace

TEST(FeatureMatcherTests, FloatNeighboursAreMutualNearestWithTheRatioTest)
{
	// Point 0 of the first array has second[0] nearest, but second[0] has point 1 nearer.
	const auto first = floatPoints({{1, 0, 0, 0, 0}, {0.5, 0, 0, 0, 0}});
	// The second vector is a far one, about 22 away from both points of the first array. It gives
	// each of them a second neighbour, so the ratio test passes easily and the mutual check alone
	// drops point 0.
	const auto second = floatPoints({{0, 0, 0, 0, 0}, {10, 10, 10, 10, 10}});
	EXPECT_EQ(match(first, second, IFeaturePointsMatcher::MT_NearestNeighbours, 2), (CPairs{{1, 0}}));
	// The threshold is strict on d1.
	EXPECT_TRUE(match(first, second, IFeaturePointsMatcher::MT_NearestNeighbours, 0.5).empty());
	// One neighbour only: no ratio, no pair.
	EXPECT_TRUE(
	    match(first, floatPoints({{0, 0, 0, 0, 0}}), IFeaturePointsMatcher::MT_NearestNeighbours, 2).empty());
	// d1 = 4 and d2 = 5: d1 is not below 0.8 · d2.
	const auto origin = floatPoints({{0, 0, 0, 0, 0}, {100, 100, 100, 100, 100}});
	// Here 0.8 · 5 is 4, equal to d1, so the pair is refused. The far point of the first array is
	// over 200 away from both candidates, well past the threshold of 10.
	EXPECT_TRUE(match(origin, floatPoints({{4, 0, 0, 0, 0}, {0, 5, 0, 0, 0}}),
	                  IFeaturePointsMatcher::MT_NearestNeighbours, 10)
	                .empty());
	// With d2 = 5.1 the limit becomes 4.08, just above d1 = 4, and the pair is kept.
	EXPECT_EQ(match(origin, floatPoints({{4, 0, 0, 0, 0}, {0, 5.1f, 0, 0, 0}}),
	                IFeaturePointsMatcher::MT_NearestNeighbours, 10),
	          (CPairs{{0, 0}}));
}

TEST(FeatureMatcherTests, BinaryNeighboursWithinTheThresholdAndAppendedResults)
{
	LObj::CArray<CDescribedPoint> first;
	LObj::CArray<CDescribedPoint> second;
	// The seeds run 50 … 55 in the first array and 55 … 50 in the second, so first[i] has its twin
	// at second[5 − i].
	for (int i = 0; i < 6; i++) {
		first.Add(pointWith(RandomBinaryDescriptor(50 + i, 512)));
		second.Add(pointWith(RandomBinaryDescriptor(50 + 5 - i, 512)));
	}
	// A seventh descriptor without a twin: it must stay out of the pairs at threshold 0.
	second.Add(pointWith(BinaryDescriptorWithBits(512, {1, 2, 3})));
	// Threshold 0 keeps identical descriptors only.
	EXPECT_EQ(match(first, second, IFeaturePointsMatcher::MT_NearestNeighbours, 0),
	          (CPairs{{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 0}}));

	CFeatureMatcher matcher;
	LObj::CArray<CIndexPair> result;
	// A marker pair put in beforehand shows whether the matcher appends to the array or clears it.
	result.Add({7, 7});
	matcher.MatchFeatures(first, second, IFeaturePointsMatcher::MT_VisualWordsLSH, 0, result);
	// The marker and six new pairs make 7; the next call adds its own six, which makes 13.
	ASSERT_EQ(result.Size(), 7);
	EXPECT_EQ(result[0], (CIndexPair{7, 7}));
	matcher.MatchFeatures(first, second, IFeaturePointsMatcher::MT_NearestNeighbours, 0, result);
	EXPECT_EQ(result.Size(), 13);
}

TEST(FeatureMatcherTests, RefusesWhatItCannotMatch)
{
	CFeatureMatcher matcher;
	// Shared by all the refused calls below, so the final check proves that none of them left a
	// pair behind.
	LObj::CArray<CIndexPair> result;
	LObj::CArray<CDescribedPoint> short256;
	short256.Add(pointWith(RandomBinaryDescriptor(1, 256)));
	short256.Add(pointWith(RandomBinaryDescriptor(2, 256)));
	ExpectInternalError(
	    [&] {
		    // The same 256-bit points get past this check with the nearest-neighbour kind, as the
		    // later cases reach other errors; here the LSH kind itself refuses their length.
		    matcher.MatchFeatures(short256, short256, IFeaturePointsMatcher::MT_VisualWordsLSH, 50, result);
	    },
	    "binaryCascadeBits");
	ExpectInternalError(
	    [&] {
		    // The cast makes a matcher kind that is neither of the two used in these tests, and it
		    // must be refused rather than treated as one of them.
		    matcher.MatchFeatures(short256, short256, static_cast<IFeaturePointsMatcher::TMatcherType>(2), 50,
		                          result);
	    },
	    "MT_NearestNeighbours");
	ExpectInternalError(
	    [&] { matcher.MatchFeatures({}, short256, IFeaturePointsMatcher::MT_NearestNeighbours, 50, result); },
	    "IsEmpty");
	// The odd descriptor comes last, after two good ones, so a check of the first element alone
	// would not find it.
	LObj::CArray<CDescribedPoint> mixedLengths = short256;
	mixedLengths.Add(pointWith(RandomBinaryDescriptor(3, 512)));
	ExpectInternalError(
	    [&] {
		    matcher.MatchFeatures(mixedLengths, short256, IFeaturePointsMatcher::MT_NearestNeighbours, 50,
		                          result);
	    },
	    "length");
	LObj::CArray<CDescribedPoint> mixedKinds = short256;
	mixedKinds.Add(pointWith(RandomFloatDescriptor(3, 128)));
	ExpectInternalError(
	    [&] {
		    // The mixed array is the second argument this time, so both inputs are covered by the
		    // checks on their contents.
		    matcher.MatchFeatures(short256, mixedKinds, IFeaturePointsMatcher::MT_NearestNeighbours, 50,
		                          result);
	    },
	    "IsBinaryDescriptor() == isBinary");
	EXPECT_TRUE(result.IsEmpty());
}

// Random descriptors and noisy copies of them, many enough that the searchers' trees are approximate:
// one matcher object gives the same pairs, in the same order, on every call, and so does a new one.
TEST(FeatureMatcherTests, RepeatedCallsGiveTheSamePairs)
{
	struct CKind
	{
		bool Binary;
		// The binary value equals the descriptor length, the largest distance two 512-bit
		// descriptors can have, so it excludes nothing by itself.
		double Threshold;
	};
	for (const CKind& kind : {CKind{true, 512}, CKind{false, 100}}) {
		// The fixed seed, started again for each kind, gives the same noise in every run.
		LObj::CXorShift64RandomGeneratorEngine noise(7);
		LObj::CArray<CDescribedPoint> first;
		LObj::CArray<CDescribedPoint> second;
		for (int i = 0; i < 1500; i++) {
			if (kind.Binary) {
				const auto original = RandomBinaryDescriptor(1000 + i, 512);
				std::vector<unsigned char> bytes(original->GetBinaryDescriptorData().GetPtr(),
				                                 original->GetBinaryDescriptorData().GetPtr() + 64);
				// A bit drawn twice flips back, so a copy differs from its original in at most 40
				// of the 512 bits.
				for (int flip = 0; flip < 40; flip++) {
					const int bit = static_cast<int>(noise.Next() % 512);
					// Bits count from the high end of each byte: bit 10 is mask 0x20 of byte 1.
					bytes[bit / 8] ^= static_cast<unsigned char>(0x80 >> (bit % 8));
				}
				LObj::CPtr<CPointDescriptor> copy(new CPointDescriptor());
				copy->InitializeAsBinary(bytes.data(), 64, 512);
				first.Add(pointWith(original));
				second.Add(pointWith(copy));
			} else {
				const auto original = RandomFloatDescriptor(1000 + i, 128);
				std::vector<float> values(original->GetDescriptorData().GetPtr(),
				                          original->GetDescriptorData().GetPtr() + 128);
				for (float& value : values) {
					// The shift leaves 53 bits and the divisor is 2^53, so the quotient lies in
					// [0, 1) and the noise added to each value runs from −0.3 to 0.3.
					value += static_cast<float>(static_cast<double>(noise.Next() >> 11) / 9007199254740992.0 -
					                            0.5) *
					         0.6f;
				}
				first.Add(pointWith(original));
				second.Add(pointWith(FloatDescriptor(values)));
			}
		}
		CFeatureMatcher matcher;
		std::vector<LObj::CArray<CIndexPair>> calls(3);
		matcher.MatchFeatures(first, second, IFeaturePointsMatcher::MT_NearestNeighbours, kind.Threshold,
		                      calls[0]);
		matcher.MatchFeatures(first, second, IFeaturePointsMatcher::MT_NearestNeighbours, kind.Threshold,
		                      calls[1]);
		// The first two calls share a matcher and show that it carries nothing over; this
		// temporary one shows that a new object starts from the same state.
		CFeatureMatcher().MatchFeatures(first, second, IFeaturePointsMatcher::MT_NearestNeighbours,
		                                kind.Threshold, calls[2]);
		// Without this lower bound, three empty results would pass as equal.
		ASSERT_GT(calls[0].Size(), 100) << "binary " << kind.Binary;
		for (int call = 1; call < 3; call++) {
			ASSERT_EQ(calls[call].Size(), calls[0].Size()) << "binary " << kind.Binary << ", call " << call;
			for (int i = 0; i < calls[0].Size(); i++) {
				// Compared position by position and unsorted, because the order of the pairs is
				// part of what is promised.
				ASSERT_EQ(calls[call][i], calls[0][i]) << "binary " << kind.Binary << ", call " << call;
			}
		}
	}
}

// An image and its copy turned by 20° and scaled by 0.8 about its centre: most mutual matches of
// both kinds follow the known transformation.
TEST(FeatureMatcherTests, MatchesOfARotatedScaledCopyFollowTheTransformation)
{
	const cv::Mat original = PhotoLike(640, 480, 5, 60);
	// A 2 × 3 matrix of doubles that takes points of the original to points of the copy; the
	// centre (320, 240) stays where it is.
	const cv::Mat transformation = cv::getRotationMatrix2D(cv::Point2f(320, 240), 20, 0.8);
	cv::Mat copy;
	cv::warpAffine(original, copy, transformation, original.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
	struct CKind
	{
		const wchar_t* Extractor;
		const wchar_t* Params;
		// In the units of each descriptor's distance, hence 0.5 for the float kind and 90
		// differing bits for the binary one.
		double Threshold;
	};
	for (const CKind& kind :
	     {CKind{L"Image.Analysis.SIFTFeaturesExtractor", L"Image.Analysis.SIFTDetectorParams", 0.5},
	      CKind{L"Image.Analysis.BRISKFeaturesExtractor", L"Image.Analysis.BRISKDetectorParams", 90}}) {
		const auto first = DescribedPoints(kind.Extractor, kind.Params, original);
		const auto second = DescribedPoints(kind.Extractor, kind.Params, copy);
		for (const auto type :
		     {IFeaturePointsMatcher::MT_NearestNeighbours, IFeaturePointsMatcher::MT_VisualWordsLSH}) {
			CFeatureMatcher matcher;
			LObj::CArray<CIndexPair> pairs;
			matcher.MatchFeatures(first, second, type, kind.Threshold, pairs);
			int agreeing = 0;
			for (const CIndexPair& pair : pairs) {
				const CFPoint& p = first[pair.first].Point;
				// Applies the matrix by hand to the point in the original, which gives the place
				// where its partner should lie in the copy.
				const double x = transformation.at<double>(0, 0) * p.x +
				                 transformation.at<double>(0, 1) * p.y + transformation.at<double>(0, 2);
				const double y = transformation.at<double>(1, 0) * p.x +
				                 transformation.at<double>(1, 1) * p.y + transformation.at<double>(1, 2);
				const CFPoint& q = second[pair.second].Point;
				// A match agrees when its partner lies within 3 pixels of the predicted place,
				// which leaves room for detection and interpolation error.
				agreeing += std::hypot(x - q.x, y - q.y) <= 3 ? 1 : 0;
			}
			// The minimum keeps the share below from holding on an empty or tiny result; with 20
			// pairs, 16 must agree.
			EXPECT_GE(pairs.Size(), 20) << "kind " << type;
			EXPECT_GE(agreeing, 0.8 * pairs.Size())
			    << "kind " << type << ": " << agreeing << " of " << pairs.Size();
		}
	}
}
