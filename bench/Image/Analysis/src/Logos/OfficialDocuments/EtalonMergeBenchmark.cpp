// The builder's merge of near-duplicate etalon points on a 60,000-point description, against a
// brute-force merge written here: the same rule, each point compared with every other point in index
// order instead of the point tree's neighbours. A tenth of the points have a copy at their pixel
// with the same descriptor, and some copies a pixel away with a slightly changed one; the kept
// indices of both are compared before anything is timed.

#include <OfficialDocumentPatternBuilder.h>

#include <BenchmarkRatios.h>
#include <TimedCount.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int PointCount = 60000;
constexpr int DescriptorSize = 128;

using CKept = Image::COfficialDocumentPatternBuilder::CKeptIndices;

const LObj::CArray<Image::CDescribedPoint>& points()
{
	static const LObj::CArray<Image::CDescribedPoint> instance = [] {
		std::mt19937 random(41);
		std::uniform_real_distribution<double> x(0, 1000);
		std::uniform_real_distribution<double> y(0, 1400);
		std::uniform_real_distribution<float> value(0, 0.2f);
		LObj::CArray<Image::CDescribedPoint> result;
		while (result.Size() < PointCount) {
			std::vector<float> values(DescriptorSize);
			for (float& v : values) {
				v = value(random);
			}
			Image::CDescribedPoint point;
			point.Point = CFPoint(x(random), y(random));
			const LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor);
			descriptor->InitializeAsNonBinary(values.data(), DescriptorSize);
			point.Descriptor = descriptor.Ptr();
			result.Add(point);
			if (result.Size() % 10 == 0) {
				result.Add(point);
			} else if (result.Size() % 10 == 5) {
				Image::CDescribedPoint near = point;
				near.Point.x += 1;
				values[0] += 0.3f;
				const LObj::CPtr<Image::CPointDescriptor> changed(new Image::CPointDescriptor);
				changed->InitializeAsNonBinary(values.data(), DescriptorSize);
				near.Descriptor = changed.Ptr();
				result.Add(near);
			}
		}
		result.SetSize(PointCount);
		return result;
	}();
	return instance;
}

int roundHalfAway(double value)
{
	return static_cast<int>(value > 0 ? value + 0.5 : value - 0.5);
}

// The rule over all points in index order: the squared distance of the descriptors of every point in
// the half-open 6 × 6 square, a kept one below 0.25 making the point a duplicate.
CKept bruteForce()
{
	const LObj::CArray<Image::CDescribedPoint>& all = points();
	CKept kept;
	kept.Add(false, all.Size());
	for (int i = 0; i < all.Size(); i++) {
		const int x = roundHalfAway(all[i].Point.x);
		const int y = roundHalfAway(all[i].Point.y);
		int best = -1;
		float bestDistance = 0;
		bool duplicate = false;
		for (int j = 0; j < all.Size() && !duplicate; j++) {
			const int px = roundHalfAway(all[j].Point.x);
			const int py = roundHalfAway(all[j].Point.y);
			if (px < x - 3 || px >= x + 3 || py < y - 3 || py >= y + 3) {
				continue;
			}
			const float distance = Image::L2DistanceSquared(all[j].Descriptor.Ptr(), all[i].Descriptor.Ptr());
			if (kept[j]) {
				duplicate = distance < 0.25f;
			} else if (best < 0 || distance < bestDistance) {
				best = j;
				bestDistance = distance;
			}
		}
		if (best >= 0 && bestDistance < 0.25f) {
			kept[best] = true;
		} else if (!kept[i] && !duplicate) {
			kept[i] = true;
		}
	}
	return kept;
}

int keptCount(const CKept& kept)
{
	int count = 0;
	for (const bool k : kept) {
		count += k ? 1 : 0;
	}
	return count;
}

void treeMerge(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "kept", [] {
		return keptCount(Image::COfficialDocumentPatternBuilder::ClusterizeDescribedPoints(points()));
	});
}

void bruteForceMerge(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "kept", [] { return keptCount(bruteForce()); });
}

std::string sameKeptIndices()
{
	const CKept ours = Image::COfficialDocumentPatternBuilder::ClusterizeDescribedPoints(points());
	const CKept reference = bruteForce();
	if (!(ours == reference)) {
		return "kept " + std::to_string(keptCount(ours)) + " against " + std::to_string(keptCount(reference));
	}
	std::printf("kept %d of %d points on both sides\n", keptCount(ours), PointCount);
	return {};
}

} // namespace

int main(int argc, char** argv)
{
	benchmark::RegisterBenchmark("treeMerge", treeMerge)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("bruteForceMerge", bruteForceMerge)
	    ->Unit(benchmark::kMillisecond)
	    ->Iterations(1);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"treeMerge", "bruteForceMerge", sameKeptIndices}},
	    "Etalon merge of 60,000 points through the point tree against all "
	    "pairs; goal: ratio at most 0.05");
}
