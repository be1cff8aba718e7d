/*
 * Groups descriptors into clusters by repeated assignment and centroid updates, then weights the
 * surviving clusters by how rare they are among the images. The run seeds centroids from the first
 * group, alternates assignVectorsToClusters with the binary or float update until no centroid
 * changes or the iteration bound is hit, drops small clusters and passes the rest to
 * calculateClustersProperties. Assignments are one flat array indexed by a running position over
 * all groups, so the provider must return the same groups in the same order on every pass. The
 * random engine is used only while seeding.
 */
#include "DescriptorsClusterizer.h"

#include "ParallelChunks.h"
#include "VisualWordsAssigner.h"

#include <RandomInRange.h>

#include <LObj/Format.h>
#include <LObj/Map.h>
#include <LObj/System.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace Image {

using CDescriptors = LObj::CArray<LObj::CPtr<const IPointDescriptor>>;

double getDistanceBetweenDescriptors(const IPointDescriptor* first, const IPointDescriptor* second)
{
	// The float distance stays squared: leaving out the root does not change which centroid is
	// nearest.
	return first->IsBinaryDescriptor() ? HammingDistance(first, second)
	                                   : static_cast<double>(L2DistanceSquared(first, second));
}

// The descriptors of one cluster, in all and per image.
struct CDescriptorsClusterizer::CClusterStatistics
{
	int Count = 0;
	LObj::CMap<int, int> PerImage;
};

CDescriptorsClusterizer::CDescriptorsClusterizer(LObj::CXorShift64RandomGeneratorEngine& engine,
                                                 int minClusterSize)
    : minClusterSize(minClusterSize), threadCount(LObj::GetLogicalProcessorsCount()), engine(engine)
{
}

void CDescriptorsClusterizer::SetThreadCount(int threads)
{
	LOBJ_CHECK(threads >= 1);
	threadCount = threads;
}

void CDescriptorsClusterizer::report(const LObj::CUnicodeString& message) const
{
	// Without a callback the run is simply silent.
	if (callback != nullptr) {
		callback->ReportMessage(message);
	}
}

void CDescriptorsClusterizer::ClusterizeDescriptors(IDescriptorsProvider* newProvider, int clusterCount,
                                                    bool useLsh, LObj::CArray<CDescriptorsCluster>& result,
                                                    const IVisualWordsGeneratorProgressCallback* newCallback)
{
	LOBJ_CHECK(newProvider != nullptr);
	// Both pointers are kept in members for the helper methods, so the two objects must live until
	// the call returns.
	provider = newProvider;
	callback = newCallback;
	run(clusterCount, useLsh, provider->AreBinaryDescriptors(), result);
}

int CDescriptorsClusterizer::calculateNumberOfDescriptors() const
{
	int count = 0;
	for (int g = 0; g < provider->GetNumberOfGroups(); g++) {
		// This total sizes the assignments array, so a group must not change its count between
		// here and the later passes.
		count += provider->GetDescriptors(g).Count();
	}
	return count;
}

void CDescriptorsClusterizer::run(int clusterCount, bool useLsh, bool binary,
                                  LObj::CArray<CDescriptorsCluster>& result)
{
	LOBJ_CHECK(clusterCount > 1);
	CDescriptors centroids;
	centroids.SetSize(clusterCount);
	const int count = calculateNumberOfDescriptors();
	report(LObj::Sprintf(
	    binary ? L"\nBinary descriptors clusterization: %d descriptors are to be clusterized.\n"
	           : L"\nNon-binary descriptors clusterization: %d descriptors are to be clusterized.\n",
	    count));
	report(L"min-max random initialization...\n");
	// Only group 0 supplies the seeds. The array is copied because the bunch is valid only until
	// another group is asked for, while the copy holds its own pointers.
	const CDescriptors firstGroup = provider->GetDescriptors(0).GetAllDescriptors();
	initializeCentroidsWithMaxMinAlgorithm(firstGroup, centroids);

	LObj::CArray<int> assignments;
	// Everything starts in cluster 0, so the first iteration reports as reassigned each descriptor
	// whose nearest centroid is another one.
	assignments.Add(0, count);
	LObj::CArray<int> sizes;
	sizes.Add(0, clusterCount);
	int iteration = 0;
	bool changed = true;
	while (changed && iteration < maxIterations) {
		report(LObj::Sprintf(L"iteration %d: ", iteration));
		// The order matters: the update divides or votes by the sizes and assignments that this
		// call has just written.
		assignVectorsToClusters(centroids, assignments, sizes, useLsh);
		changed = binary ? recalculateBinaryDescriptorsCentroids(centroids, assignments, sizes)
		                 : recalculateNonBinaryDescriptorsCentroids(centroids, assignments, sizes);
		iteration++;
	}
	report(changed
	           ? LObj::Sprintf(L"stopped at the bound of %d iterations: centroids still change\n", iteration)
	           : LObj::Sprintf(L"converged after %d iterations: no centroid changed\n", iteration));

	CDescriptors kept;
	for (int j = 0; j < clusterCount; j++) {
		// The sizes come from the last assignment step, made before the last centroid update. The
		// comparison is strict: with a minimum of 5, a cluster of 5 goes and one of 6 stays.
		if (sizes[j] > minClusterSize) {
			kept.Add(centroids[j]);
		}
	}
	if (kept.IsEmpty()) {
		// Weighting needs at least one centroid, because the mean count per image is divided by
		// their number.
		LObj::GenerateInternalError(__FILE__, __LINE__,
		                            "no cluster holds more descriptors than the minimum cluster size");
	}
	// Descriptors of dropped clusters are not lost: they are assigned again there, among the kept
	// centroids.
	calculateClustersProperties(kept, result);
	report(LObj::Sprintf(L"\nAll done, %d clusters \n", kept.Size()));
}

void CDescriptorsClusterizer::initializeCentroidsWithMaxMinAlgorithm(const CDescriptors& descriptors,
                                                                     CDescriptors& centroids)
{
	const int count = descriptors.Size();
	LOBJ_CHECK(centroids.Size() >= 1 && count >= 1);
	centroids[0] = descriptors[RandomInRange(engine, 0, count - 1)];
	// The huge start value makes the first comparison always take the real distance.
	std::vector<double> nearest(count, DBL_MAX);
	for (int j = 1; j < centroids.Size(); j++) {
		double largest = 0;
		for (int p = 0; p < count; p++) {
			// Only the newest centroid is compared, as nearest[p] already holds the minimum over
			// the earlier ones. A full seeding thus costs one distance per descriptor and round.
			nearest[p] = std::min(
			    nearest[p], getDistanceBetweenDescriptors(descriptors[p].Ptr(), centroids[j - 1].Ptr()));
			largest = std::max(largest, nearest[p]);
		}
		// The index is drawn before the value, every time.
		int chosen = 0;
		for (;;) {
			chosen = RandomInRange(engine, 0, count - 1);
			// Rejection sampling: a candidate passes with probability (nearest / largest)². With a
			// largest value of 10, a descriptor at 5 passes a quarter of the time and the one at
			// 10 always. For float descriptors these values are already squared distances.
			if (RandomInRange(engine, 0.0, largest * largest) <= nearest[chosen] * nearest[chosen]) {
				break;
			}
		}
		centroids[j] = descriptors[chosen];
	}
}

void CDescriptorsClusterizer::initializeCentroidsRandomly(const CDescriptors& descriptors,
                                                          CDescriptors& centroids)
{
	const int count = descriptors.Size();
	LOBJ_CHECK(centroids.Size() >= 1 && count >= centroids.Size());
	std::vector<bool> drawn(count, false);
	for (int j = 0; j < centroids.Size(); j++) {
		int index = 0;
		// Redrawing ends because the check above guarantees at least one undrawn index for each
		// centroid.
		do {
			index = RandomInRange(engine, 0, count - 1);
		} while (drawn[index]);
		drawn[index] = true;
		centroids[j] = descriptors[index];
	}
}

void CDescriptorsClusterizer::findWords(const CVisualWordsAssigner& assigner, const CDescriptorsBunch& bunch,
                                        bool useLsh, int* words) const
{
	// Long enough to outweigh taking a chunk and to read each block of centroids once for many
	// descriptors, short enough for their values to stay in a core's cache (64 GISTs: 295 KB).
	constexpr int chunk = 64;
	// Each chunk writes only words[first … last − 1], so the threads share no output element and
	// need no lock, and the result does not depend on how the chunks are spread.
	RunInChunks(bunch.Count(), chunk, threadCount, [&](int first, int last) {
		std::vector<const IPointDescriptor*> descriptors;
		for (int i = first; i < last; i++) {
			descriptors.push_back(bunch.GetDescriptor(i));
			if (useLsh) {
				words[i] = assigner.CalculateApproximateClusterIndexForDescriptor(descriptors.back());
			}
		}
		if (!useLsh) {
			// The exact search takes the chunk as a whole, whereas the LSH search above goes one
			// descriptor at a time.
			assigner.CalculateClusterIndicesForDescriptors(descriptors.data(), last - first, words + first);
		}
	});
}

void CDescriptorsClusterizer::assignVectorsToClusters(const CDescriptors& centroids,
                                                      LObj::CArray<int>& assignments,
                                                      LObj::CArray<int>& sizes, bool useLsh)
{
	report(useLsh ? L"assignment step (LSH)..." : L"assignment step (brute force)...");
	// Sizes are counted anew in each pass, while the assignments keep their old values until
	// compared below.
	std::fill(sizes.begin(), sizes.end(), 0);
	CVisualWordsAssigner assigner;
	// The assigner is built again on each call because the centroids have moved since the previous
	// iteration.
	assigner.Initialize(centroids, useLsh);
	std::vector<int> changes(centroids.Size(), 0);
	std::vector<int> words;
	int reassigned = 0;
	int position = 0;
	for (int g = 0; g < provider->GetNumberOfGroups(); g++) {
		const CDescriptorsBunch& bunch = provider->GetDescriptors(g);
		words.resize(static_cast<size_t>(bunch.Count()));
		findWords(assigner, bunch, useLsh, words.data());
		for (const int cluster : words) {
			// The position runs on across groups and is never reset, which ties each entry to the
			// same descriptor in every pass.
			int& assigned = assignments[position++];
			if (cluster != assigned) {
				reassigned++;
				// A move touches two clusters: going from 2 to 5 raises the counters of both. A
				// cluster counts as affected even when its gains and losses cancel out.
				changes[assigned]++;
				changes[cluster]++;
			}
			assigned = cluster;
			sizes[cluster]++;
		}
	}
	const int affected =
	    static_cast<int>(std::count_if(changes.begin(), changes.end(), [](int c) { return c > 0; }));
	report(LObj::Sprintf(L"%.3f%% (=%i/%i) descriptors reassigned, %i clusters affected (max change: %i "
	                     L"descriptors); #clusters=%i, cluster sizes: [%i, %i]\n",
	                     100.0 * reassigned / assignments.Size(), reassigned, assignments.Size(), affected,
	                     *std::max_element(changes.begin(), changes.end()), sizes.Size(),
	                     *std::min_element(sizes.begin(), sizes.end()),
	                     *std::max_element(sizes.begin(), sizes.end())));
}

void CDescriptorsClusterizer::accumulateBitsFromDescriptor(const IPointDescriptor* descriptor, int* counters)
{
	const unsigned char* bytes = descriptor->GetBinaryDescriptorData().GetPtr();
	for (int k = 0; k < descriptor->GetBinaryDescriptorBitSize(); k++) {
		// Bit 0 is the top bit of byte 0; bit 10 is tested in byte 1 with mask 0x20.
		// getBitsFromAccumulators must use the same order, or the centroids would have their bits
		// shuffled.
		if ((bytes[k / 8] & (0x80 >> (k % 8))) != 0) {
			counters[k]++;
		}
	}
}

LObj::CPtr<const IPointDescriptor>
CDescriptorsClusterizer::getBitsFromAccumulators(const LObj::CArray<int>& counters, int threshold)
{
	LOBJ_CHECK(!counters.IsEmpty());
	// The byte count is rounded up, so 9 bits take 2 bytes and the unused low bits of the last one
	// stay zero.
	std::vector<unsigned char> bytes((counters.Size() + 7) / 8, 0);
	for (int k = 0; k < counters.Size(); k++) {
		if (counters[k] > threshold) {
			bytes[k / 8] |= static_cast<unsigned char>(0x80 >> (k % 8));
		}
	}
	LObj::CPtr<CPointDescriptor> centroid(new CPointDescriptor());
	centroid->InitializeAsBinary(bytes.data(), static_cast<int>(bytes.size()), counters.Size());
	return LObj::CPtr<const IPointDescriptor>(centroid.Ptr());
}

// A bit of a centroid is set when more than half of its cluster's descriptors have it.
bool CDescriptorsClusterizer::recalculateBinaryDescriptorsCentroids(CDescriptors& centroids,
                                                                    const LObj::CArray<int>& assignments,
                                                                    const LObj::CArray<int>& sizes)
{
	report(L"voting step...\n");
	const int bits = centroids[0]->GetBinaryDescriptorBitSize();
	// All clusters share one flat array in which cluster j starts at j × bits: with 256 bits,
	// cluster 2 starts at 512. The cast keeps that product from overflowing an int.
	std::vector<int> counters(static_cast<size_t>(centroids.Size()) * bits, 0);
	int position = 0;
	for (int g = 0; g < provider->GetNumberOfGroups(); g++) {
		const CDescriptorsBunch& bunch = provider->GetDescriptors(g);
		for (int i = 0; i < bunch.Count(); i++) {
			const IPointDescriptor* descriptor = bunch.GetDescriptor(i);
			LOBJ_CHECK(descriptor->IsBinaryDescriptor() && descriptor->GetBinaryDescriptorBitSize() == bits);
			accumulateBitsFromDescriptor(descriptor, counters.data() +
			                                             static_cast<size_t>(assignments[position++]) * bits);
		}
	}
	bool changed = false;
	LObj::CArray<int> clusterCounters;
	for (int j = 0; j < centroids.Size(); j++) {
		clusterCounters.DeleteAll();
		const int* first = counters.data() + static_cast<size_t>(j) * bits;
		for (int k = 0; k < bits; k++) {
			clusterCounters.Add(first[k]);
		}
		// Integer halving together with the strict comparison clears the bit on a tie: both 4 and
		// 5 descriptors give a threshold of 2, so 3 votes are needed. An empty cluster has no
		// votes and gets a centroid with all bits clear.
		LObj::CPtr<const IPointDescriptor> centroid = getBitsFromAccumulators(clusterCounters, sizes[j] / 2);
		// Once one centroid has changed, the remaining distances are skipped, but every centroid
		// is still replaced below.
		if (!changed && HammingDistance(centroid.Ptr(), centroids[j].Ptr()) > 0) {
			changed = true;
		}
		centroids[j] = centroid;
	}
	return changed;
}

bool CDescriptorsClusterizer::recalculateNonBinaryDescriptorsCentroids(CDescriptors& centroids,
                                                                       const LObj::CArray<int>& assignments,
                                                                       const LObj::CArray<int>& sizes)
{
	report(L"optimization step...\n");
	const int length = centroids[0]->GetDescriptorSize();
	// Sums are kept in double so that adding many float values loses little precision; only the
	// final mean is narrowed to float.
	std::vector<double> sums(static_cast<size_t>(centroids.Size()) * length, 0.0);
	int position = 0;
	for (int g = 0; g < provider->GetNumberOfGroups(); g++) {
		const CDescriptorsBunch& bunch = provider->GetDescriptors(g);
		for (int i = 0; i < bunch.Count(); i++) {
			const IPointDescriptor* descriptor = bunch.GetDescriptor(i);
			LOBJ_CHECK(!descriptor->IsBinaryDescriptor() && descriptor->GetDescriptorSize() == length);
			const float* values = descriptor->GetDescriptorData().GetPtr();
			double* sum = sums.data() + static_cast<size_t>(assignments[position++]) * length;
			for (int m = 0; m < length; m++) {
				sum[m] += values[m];
			}
		}
	}
	bool changed = false;
	std::vector<float> mean(length);
	for (int j = 0; j < centroids.Size(); j++) {
		// An empty cluster keeps its centroid.
		if (sizes[j] == 0) {
			continue;
		}
		const double* sum = sums.data() + static_cast<size_t>(j) * length;
		for (int m = 0; m < length; m++) {
			mean[m] = static_cast<float>(sum[m] / sizes[j]);
		}
		LObj::CPtr<CPointDescriptor> centroid(new CPointDescriptor());
		centroid->InitializeAsNonBinary(mean.data(), length);
		// The limit applies to the squared distance, so a centroid must move by more than 0.001 to
		// count as changed. Smaller moves are still stored but do not keep the loop going.
		if (!changed && L2DistanceSquared(centroid.Ptr(), centroids[j].Ptr()) > 1e-6) {
			changed = true;
		}
		centroids[j] = centroid.Ptr();
	}
	return changed;
}

int CDescriptorsClusterizer::getKDescriptorsPerImage(double alpha)
{
	const double target = 1 - 0.02;
	// Starts at P(X = 0). Each step multiplies by alpha / k to get the next Poisson term without
	// computing powers or factorials. For alpha = 1 the running sums are 0.368, 0.736, 0.920 and
	// 0.981, so the result is 3.
	double term = std::exp(-alpha);
	double probability = 0;
	for (int k = 0; k < 50; k++) {
		if (k > 0) {
			term *= alpha / k;
		}
		probability += term;
		if (probability >= target) {
			return k;
		}
	}
	return 49;
}

void CDescriptorsClusterizer::calculateClustersProperties(const CDescriptors& centroids,
                                                          LObj::CArray<CDescriptorsCluster>& result)
{
	report(L"IDF calculation, step 1...\n");
	LObj::CHashTable<int> images;
	long long count = 0;
	for (int g = 0; g < provider->GetNumberOfGroups(); g++) {
		const CDescriptorsBunch& bunch = provider->GetDescriptors(g);
		for (int i = 0; i < bunch.Count(); i++) {
			// The table holds each image id once, so an image whose descriptors are spread over
			// several groups is counted as one.
			images.Add(bunch.GetImageId(i));
		}
		count += bunch.Count();
	}
	const int imagesCount = images.Size();
	const double perImage = static_cast<double>(count) / imagesCount;
	// The mean number of descriptors that one image gives to one cluster. With 5000 descriptors,
	// 100 images and 50 clusters it is 50 / 50 = 1, for which the typical count is 3.
	const double alpha = perImage / centroids.Size();
	const int typicalCount = getKDescriptorsPerImage(alpha);
	report(LObj::Sprintf(L"%lli descriptors / %i images = %.2f descriptorsPerImage, alpha = %.2f, K = %i\n",
	                     count, imagesCount, perImage, alpha, typicalCount));
	report(L"IDF calculation, step 2...\n");

	CVisualWordsAssigner assigner;
	// The exact search is used here even if the iterations used LSH. The counts are made afresh
	// because the earlier sizes included the dropped clusters.
	assigner.Initialize(centroids, false);
	std::vector<CClusterStatistics> statistics(centroids.Size());
	std::vector<int> words;
	for (int g = 0; g < provider->GetNumberOfGroups(); g++) {
		const CDescriptorsBunch& bunch = provider->GetDescriptors(g);
		words.resize(static_cast<size_t>(bunch.Count()));
		findWords(assigner, bunch, false, words.data());
		for (int i = 0; i < bunch.Count(); i++) {
			CClusterStatistics& cluster = statistics[static_cast<size_t>(words[static_cast<size_t>(i)])];
			cluster.Count++;
			cluster.PerImage.GetOrCreate(bunch.GetImageId(i))++;
		}
	}
	LObj::CArray<CDescriptorsCluster> clusters;
	for (int j = 0; j < centroids.Size(); j++) {
		int documents = 0;
		int total = 0;
		for (const auto& [image, inImage] : statistics[j].PerImage) {
			total += inImage;
			// An image counts only if it holds more than the typical number: with a typical count
			// of 3, an image with 3 descriptors of this cluster is ignored and one with 4 is
			// counted.
			if (inImage > typicalCount) {
				documents++;
			}
		}
		// Guards the bookkeeping: the per-image counts must add up to the cluster's own count.
		LOBJ_CHECK(total == statistics[j].Count);
		// Adding one keeps the logarithm finite when no image qualifies. With 100 images, 0
		// qualifying images give ln 100 ≈ 4.61 and 9 give ln 10 ≈ 2.30. If all 100 qualify, the
		// weight is slightly below zero, about −0.01.
		clusters.Add({-std::log((documents + 1.0) / imagesCount), centroids[j]});
	}
	// Equal weights keep the clusters' order.
	std::stable_sort(
	    clusters.begin(), clusters.end(),
	    [](const CDescriptorsCluster& a, const CDescriptorsCluster& b) { return a.IdfWeight < b.IdfWeight; });
	// The caller's array is replaced only here, after all the weights are known, so its old
	// content survives until then.
	result = std::move(clusters);
}

} // namespace Image
