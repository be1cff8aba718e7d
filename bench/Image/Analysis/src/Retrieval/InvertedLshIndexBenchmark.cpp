// Duplicate search over 10^6 binary descriptors of 1000 images, a fifth of which are near copies of
// others: 5 LSH tables of 24-bit keys with 60 bits of aux data per point. Ours (AddKeys, then
// FindDuplicatesMatchedItems) against a plain join over one std::unordered_multimap per table, which
// finds the same pairs (checked before timing); and, for context, building and querying
// cv::flann::Index with LshIndexParams over the same descriptors. Prints the time ratio and the peak
// memory per item of each, measured in a child process apiece.

#include <BinaryDescriptorsHashKeys.h>
#include <InvertedLshMatchIndexParams.h>
#include <InvertedLshMatchIndexWithHashTables.h>

#include <BenchmarkRatios.h>

#include <LObj/Random.h>

#include <benchmark/benchmark.h>
#include <opencv2/flann.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int ImageCount = 1000;
constexpr int PointsPerImage = 1000;
constexpr int ItemCount = ImageCount * PointsPerImage;
constexpr int DescriptorBits = 256;
constexpr int Tables = 5;
constexpr int BitsPerKey = 24;
constexpr int AuxBits = 60;

// Points of two images are compatible when the low byte of their aux data agrees (copies keep it).
class CLowByteMatcher : public Image::IAuxDataMatcherForInvertedLshIndex
{
public:
	bool IsMatched(const Image::CInvertedIndexAuxData& first,
	               const Image::CInvertedIndexAuxData& second) const override
	{
		return ((first.Value ^ second.Value) & 0xFF) == 0;
	}
};

struct CData
{
	cv::Mat Descriptors; // ItemCount × 32 bytes
	LObj::CArray<Image::CIdentifiedHashKeys> Items;
};

// Every fifth image copies the image before it with 4 of 256 bits flipped per descriptor.
const CData& data()
{
	static const CData instance = [] {
		CData d;
		d.Descriptors.create(ItemCount, DescriptorBits / 8, CV_8U);
		LObj::CXorShift64RandomGeneratorEngine engine(5);
		Image::CBinaryDescriptorsHashKeys keys;
		keys.RandomInitialize(DescriptorBits, BitsPerKey, Tables);
		LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor());
		d.Items.SetBufferSize(ItemCount);
		for (int image = 0; image < ImageCount; image++) {
			const bool copy = image % 5 == 4;
			for (int point = 0; point < PointsPerImage; point++) {
				const int row = image * PointsPerImage + point;
				unsigned char* bytes = d.Descriptors.ptr<unsigned char>(row);
				long long aux = static_cast<long long>(engine.Next() >> (64 - AuxBits));
				if (copy) {
					std::memcpy(bytes, d.Descriptors.ptr<unsigned char>(row - PointsPerImage),
					            DescriptorBits / 8);
					for (int flip = 0; flip < 4; flip++) {
						const int bit = static_cast<int>(engine.Next() % DescriptorBits);
						bytes[bit / 8] ^= static_cast<unsigned char>(0x80 >> (bit % 8));
					}
					aux = d.Items[row - PointsPerImage].AuxData;
				} else {
					for (int i = 0; i < DescriptorBits / 8; i++) {
						bytes[i] = static_cast<unsigned char>(engine.Next() >> 56);
					}
				}
				descriptor->InitializeAsBinary(bytes, DescriptorBits / 8, DescriptorBits);
				Image::CIdentifiedHashKeys item;
				item.PackedPointId = Image::PackPointId(image, point % 40 * 100, point / 40 * 150, 0);
				item.AuxData = aux;
				keys.HashKeys(descriptor.Ptr(), item.Keys);
				d.Items.Add(std::move(item));
			}
		}
		return d;
	}();
	return instance;
}

using CPairs = std::vector<std::pair<long long, long long>>;

CPairs ours()
{
	LObj::CPtr<Image::CInvertedLshMatchIndexWithHashTables> index(
	    new Image::CInvertedLshMatchIndexWithHashTables());
	LObj::CPtr<const Image::IInvertedLshMatchIndexParams> params(
	    new Image::CInvertedLshMatchIndexParams(Tables, BitsPerKey, AuxBits));
	index->Initialize(params.Ptr(), LObj::CUnicodeString());
	index->AddKeys(data().Items, nullptr);
	const CLowByteMatcher matcher;
	LObj::CPtr<Image::IMatchedItemsPairs> found =
	    index->FindDuplicatesMatchedItems(&matcher, nullptr, nullptr);
	CPairs pairs;
	pairs.reserve(found->GetNumberOfMatchedPairs());
	for (Image::CMatchedItemsPair pair = found->GetNextMatchedPair(); !pair.IsEndMarker();
	     pair = found->GetNextMatchedPair()) {
		pairs.emplace_back(pair.FirstId, pair.SecondId);
	}
	return pairs;
}

struct CEntry
{
	long long Id;
	long long Aux;
};

struct CPairHash
{
	size_t operator()(const std::pair<long long, long long>& pair) const
	{
		return std::hash<long long>()(pair.first * 0x9E3779B97F4A7C15LL ^ pair.second);
	}
};

// The same duplicate search over one multimap per table.
CPairs peer()
{
	const CLowByteMatcher matcher;
	std::vector<std::unordered_multimap<uint32_t, CEntry>> tables(Tables);
	for (const Image::CIdentifiedHashKeys& item : data().Items) {
		for (int t = 0; t < Tables; t++) {
			tables[t].emplace(static_cast<uint32_t>(item.Keys.Keys[t]),
			                  CEntry{item.PackedPointId, item.AuxData});
		}
	}
	std::unordered_map<std::pair<long long, long long>, float, CPairHash> found;
	for (const auto& table : tables) {
		for (auto group = table.begin(); group != table.end();) {
			const auto range = table.equal_range(group->first);
			for (auto q = range.first; q != range.second; ++q) {
				for (auto p = range.first; p != range.second; ++p) {
					if ((q->second.Id >> 32) < (p->second.Id >> 32) &&
					    matcher.IsMatched(q->second.Aux, p->second.Aux)) {
						found.emplace(std::make_pair(q->second.Id, p->second.Id), 1.f);
					}
				}
			}
			group = range.second;
		}
	}
	CPairs pairs;
	pairs.reserve(found.size());
	for (const auto& [pair, weight] : found) {
		pairs.push_back(pair);
	}
	std::sort(pairs.begin(), pairs.end());
	return pairs;
}

// Two nearest descriptors of every descriptor through FLANN's LSH index of the same shape.
int flannLsh()
{
	cv::flann::Index index(data().Descriptors, cv::flann::LshIndexParams(Tables, BitsPerKey, 0),
	                       cvflann::FLANN_DIST_HAMMING);
	cv::Mat indices;
	cv::Mat distances;
	index.knnSearch(data().Descriptors, indices, distances, 2, cv::flann::SearchParams());
	return indices.rows;
}

void oursBenchmark(benchmark::State& state)
{
	size_t pairs = 0;
	for (auto _ : state) {
		pairs = ours().size();
	}
	state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(oursBenchmark)->Name("ours")->Unit(benchmark::kMillisecond)->Iterations(3);

void peerBenchmark(benchmark::State& state)
{
	size_t pairs = 0;
	for (auto _ : state) {
		pairs = peer().size();
	}
	state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(peerBenchmark)->Name("unorderedMultimap")->Unit(benchmark::kMillisecond)->Iterations(3);

void flannBenchmark(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(flannLsh());
	}
}
BENCHMARK(flannBenchmark)->Name("flannLshContext")->Unit(benchmark::kMillisecond)->Iterations(1);

long long statusKilobytes(const char* field)
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind(field, 0) == 0) {
			return std::stoll(line.substr(std::strlen(field)));
		}
	}
	return -1;
}

// The growth of the peak resident size while `work` runs, in a child process of its own.
double peakBytesPerItem(const std::function<void()>& work)
{
	int channel[2];
	if (pipe(channel) != 0) {
		return -1;
	}
	const pid_t child = fork();
	if (child == 0) {
		const long long before = statusKilobytes("VmRSS:");
		work();
		const long long growth = statusKilobytes("VmHWM:") - before;
		const ssize_t written = write(channel[1], &growth, sizeof(growth));
		_exit(written == sizeof(growth) ? 0 : 1);
	}
	long long growth = -1;
	const ssize_t got = read(channel[0], &growth, sizeof(growth));
	close(channel[0]);
	close(channel[1]);
	waitpid(child, nullptr, 0);
	return got == sizeof(growth) ? growth * 1024.0 / ItemCount : -1;
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	data();
	// Each child starts from the same heap, before any search ran here.
	malloc_trim(0);
	const double oursMemory = peakBytesPerItem([] { benchmark::DoNotOptimize(ours().size()); });
	const double peerMemory = peakBytesPerItem([] { benchmark::DoNotOptimize(peer().size()); });
	const double flannMemory = peakBytesPerItem([] { benchmark::DoNotOptimize(flannLsh()); });
	const CPairs expected = peer();
	if (ours() != expected || expected.empty()) {
		std::fprintf(stderr, "the two duplicate searches disagree\n");
		return 1;
	}
	std::printf(
	    "Peak memory per item: ours %.1f bytes, unordered_multimap %.1f bytes (ratio %.2f), FLANN LSH %.1f "
	    "bytes; %zu pairs\n",
	    oursMemory, peerMemory, oursMemory / peerMemory, flannMemory, expected.size());
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"ours/iterations:3", "unorderedMultimap/iterations:3"}},
	    "Duplicate search of 10^6 points, goal <= 1.5 in time and memory");
}
