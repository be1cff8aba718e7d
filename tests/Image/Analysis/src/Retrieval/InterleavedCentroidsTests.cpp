#include "HashKeysFixtures.h"

#include <InterleavedCentroids.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Image;
using namespace RetrievalTests;

namespace {

using CCentroids = LObj::CArray<LObj::CPtr<const IPointDescriptor>>;

// Values of magnitudes from 2^-12 to 2^12, so that summing them in another order or precision
// changes the last bits of a distance.
LObj::CPtr<CPointDescriptor> wideRanged(uint64_t seed, int length)
{
	LObj::CXorShift64RandomGeneratorEngine engine(seed * 7919 + 3);
	std::vector<float> values(static_cast<size_t>(length));
	for (float& value : values) {
		const double unit = static_cast<double>(engine.Next() >> 11) / 9007199254740992.0;
		value = static_cast<float>(std::ldexp(unit - 0.5, static_cast<int>(engine.Next() % 25) - 12));
	}
	return FloatDescriptor(values);
}

uint32_t bitsOf(float value)
{
	uint32_t bits = 0;
	std::memcpy(&bits, &value, sizeof(bits));
	return bits;
}

} // namespace

// Every length around the groups of four and the blocks of four centroids: the distances are those
// of L2DistanceSquared to the bit, and the nearest is the first of the least distant.
TEST(InterleavedCentroidsTests, DistancesAndNearestAreThoseOfTheScalarScan)
{
	for (const int length : {1, 3, 4, 5, 8, 15, 16, 17, 33, 128, 1152}) {
		for (const int count : {1, 3, 4, 5, 11}) {
			SCOPED_TRACE(testing::Message() << length << " values, " << count << " centroids");
			CCentroids centroids;
			for (int j = 0; j < count; j++) {
				centroids.Add(wideRanged(100 * length + j, length).Ptr());
			}
			// A copy of an earlier centroid ties with it.
			if (count > 3) {
				centroids[count - 1] = centroids[1];
			}
			CInterleavedCentroids interleaved;
			interleaved.Initialize(centroids);
			ASSERT_EQ(interleaved.Count(), count);
			// Two centroids themselves among the queries.
			CCentroids queries{centroids[0], centroids[count - 1]};
			for (uint64_t q = 0; q < 4; q++) {
				queries.Add(wideRanged(5000 + q, length).Ptr());
			}
			std::vector<const IPointDescriptor*> all;
			std::vector<int> expectedNearest;
			LObj::CArray<float> distances;
			for (int q = 0; q < queries.Size(); q++) {
				const IPointDescriptor* query = queries[q].Ptr();
				interleaved.CalculateDistances(query, distances);
				ASSERT_EQ(distances.Size(), count);
				int nearest = 0;
				for (int j = 0; j < count; j++) {
					const float expected = L2DistanceSquared(query, centroids[j].Ptr());
					EXPECT_EQ(bitsOf(distances[j]), bitsOf(expected)) << "centroid " << j << ", query " << q;
					if (expected < L2DistanceSquared(query, centroids[nearest].Ptr())) {
						nearest = j;
					}
				}
				EXPECT_EQ(interleaved.FindNearest(query), nearest) << "query " << q;
				all.push_back(query);
				expectedNearest.push_back(nearest);
			}
			std::vector<int> together(all.size(), -2);
			interleaved.FindNearest(all.data(), static_cast<int>(all.size()), together.data());
			EXPECT_EQ(together, expectedNearest);
		}
	}
}

TEST(InterleavedCentroidsTests, RefusesMixedSizesAndKinds)
{
	CInterleavedCentroids interleaved;
	TestSupport::ExpectInternalError([&] { interleaved.Initialize(CCentroids()); }, "IsEmpty");
	TestSupport::ExpectInternalError(
	    [&] {
		    interleaved.Initialize({RandomFloatDescriptor(1, 8).Ptr(), RandomFloatDescriptor(2, 9).Ptr()});
	    },
	    "GetDescriptorSize() == length");
	interleaved.Initialize({RandomFloatDescriptor(1, 8).Ptr()});
	TestSupport::ExpectInternalError([&] { interleaved.FindNearest(RandomFloatDescriptor(3, 7).Ptr()); },
	                                 "GetDescriptorSize() == length");
	TestSupport::ExpectInternalError([&] { interleaved.FindNearest(RandomBinaryDescriptor(3, 256).Ptr()); },
	                                 "IsBinaryDescriptor");
}
