// The SQLite-backed index at the scale of a retrieval collection: a directory index of 10^6 synthetic
// images of 50 points each (TARF-like 30-bit keys drawn with a Zipf-like skew over 2^22 keys, the 256
// commonest stop-listed, 60-bit aux values, every 100th image a near duplicate of one stored before),
// added in batches of 1000 images, its B-tree index built; then 1000 new images, half of them near
// duplicates of stored ones, each checked against it: its keys into a temporary index, FindMatchedItems,
// grouping by image and the geometric verification down to its matched images. The same check runs on
// 10^5 images of 500 points each (as many rows). Peers on the same keys, each in a child process of its
// own so that peak memories do not mix: a std::unordered_multimap in memory and plain SQLite (one table
// with an index on hashKey, one prepared look-up per query key), with the same aux test, grouping and
// verification; all three must verify the same images (checked before the ratios are printed).
//
// --quick runs the first collection with 10^4 images (the second with 10^3), for routine checks;
// BTREE_SCALE_IMAGES=N with N images (the second with N / 10).

#include <InvertedLSHMatchIndexWithBTrees.h>
#include <InvertedLshMatchIndexParams.h>
#include <MatchedImagesPairs.h>
#include <MatchedItemsPairsInMemory.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using namespace Image;

constexpr int KeyBits = 22;
constexpr int StopListed = 256;
constexpr int CheckedImages = 1000;
constexpr int BatchImages = 1000;
constexpr int SharedPoints = 40;
constexpr const char* RunSuffix = "/manual_time";

struct CFeature
{
	long long Key = 0;
	long long PointId = 0;
	long long Aux = 0;
};

struct CCollection
{
	int Images = 0;
	int Points = 0;
	const char* Name = "";
};

// The key of a rank: a bijection of the ranks into 30 bits, so that common keys are scattered.
long long keyOfRank(uint64_t rank)
{
	return static_cast<long long>((rank * 2654435761ULL) & ((1ULL << 30) - 1));
}

const std::unordered_set<long long>& stopListedKeys()
{
	static const std::unordered_set<long long> keys = [] {
		std::unordered_set<long long> result;
		for (uint64_t rank = 0; rank < StopListed; rank++) {
			result.insert(keyOfRank(rank));
		}
		return result;
	}();
	return keys;
}

// Random points of an image: log-uniform ranks (a density of about 1 / rank) over 2^22 keys.
std::vector<CFeature> randomFeatures(int image, int points, uint64_t salt)
{
	std::mt19937_64 random(static_cast<uint64_t>(image) * 0x9E3779B97F4A7C15ULL ^ salt);
	std::uniform_real_distribution<double> unit(0, 1);
	std::vector<CFeature> features;
	for (int i = 0; i < points; i++) {
		const uint64_t rank =
		    std::min<uint64_t>((1ULL << KeyBits) - 1,
		                       static_cast<uint64_t>(std::exp(unit(random) * KeyBits * std::log(2.0))) - 1);
		const int x = static_cast<int>(random() % 4000);
		const int y = static_cast<int>(random() % 4000);
		features.push_back(
		    {keyOfRank(rank), PackPointId(image, x, y, 0), static_cast<long long>(random() >> 4)});
	}
	return features;
}

// The first points of the source, shifted by (3, 2), under the image's own id; the rest random.
std::vector<CFeature> nearDuplicate(int image, int source, int points, uint64_t salt)
{
	std::vector<CFeature> features = randomFeatures(image, points, salt ^ 1);
	const std::vector<CFeature> original = randomFeatures(source, points, salt);
	for (int i = 0; i < SharedPoints * points / 50; i++) {
		const LObj::CPoint at =
		    PointFromPackedPoint(PackedPointOfItem(original[static_cast<size_t>(i)].PointId));
		features[static_cast<size_t>(i)] = {original[static_cast<size_t>(i)].Key,
		                                    PackPointId(image, at.x + 3, at.y + 2, 0),
		                                    original[static_cast<size_t>(i)].Aux};
	}
	return features;
}

constexpr uint64_t StoredSalt = 0x51;

std::vector<CFeature> storedImage(const CCollection& collection, int image)
{
	return image % 100 == 99 ? nearDuplicate(image, image - 50, collection.Points, StoredSalt)
	                         : randomFeatures(image, collection.Points, StoredSalt);
}

// Even checked images are near duplicates of stored ones, odd ones new.
int sourceOfChecked(const CCollection& collection, int checked)
{
	return checked % 2 == 0 ? static_cast<int>((static_cast<long long>(checked) * 7919) % collection.Images)
	                        : -1;
}

std::vector<CFeature> checkedImage(const CCollection& collection, int checked)
{
	const int source = sourceOfChecked(collection, checked);
	const int image = collection.Images + checked;
	return source >= 0 ? nearDuplicate(image, source, collection.Points, StoredSalt)
	                   : randomFeatures(image, collection.Points, 0x77);
}

// The 12 highest of the 60 aux bits agree.
bool auxAgrees(long long first, long long second)
{
	return ((first ^ second) >> 48) == 0;
}

class CAuxMatcher : public IAuxDataMatcherForInvertedLshIndex
{
public:
	bool IsMatched(const CInvertedIndexAuxData& a, const CInvertedIndexAuxData& b) const override
	{
		return auxAgrees(a.Value, b.Value);
	}
};

class CStopList : public IIdfCalculatorForInvertedLshIndex
{
public:
	void SetKeyIndex(int) override {}
	float GetIdfWeight(long long) const override { return 1.f; }
	bool IsInStopList(long long key) const override { return stopListedKeys().count(key) != 0; }
};

LObj::CArray<CIdentifiedHashKeys> itemsOf(const std::vector<CFeature>& features)
{
	LObj::CArray<CIdentifiedHashKeys> items;
	for (const CFeature& feature : features) {
		CIdentifiedHashKeys& item = items.Append();
		item.PackedPointId = feature.PointId;
		item.AuxData = feature.Aux;
		item.Keys.Keys.Add(feature.Key);
	}
	return items;
}

// Grouping by image pair and the geometric verification: the stored images the check accepts.
std::vector<int> verifiedImages(const LObj::CArray<CMatchedItemsPair>& pairs)
{
	const LObj::CPtr<CMatchedItemsPairsInMemory> list(new CMatchedItemsPairsInMemory());
	list->CopyFrom(pairs);
	CMatchedImagesPairs verified(new CMatchedImagesPairsInMemory(list.Ptr()));
	std::vector<int> images;
	for (CMatchedImages pair = verified.GetNextMatchedImagesPair(); !pair.IsEndMarker();
	     pair = verified.GetNextMatchedImagesPair()) {
		images.push_back(pair.ImageIdInIndex);
	}
	std::sort(images.begin(), images.end());
	return images;
}

// What a child sends back.
struct CRunResult
{
	double BuildSeconds = 0;
	long long StoredRows = 0;
	long long DatabaseBytes = 0;
	double Median = 0;
	double Percentile99 = 0;
	uint64_t Checksum = 0;
	int PlantedFound = 0;
	long PeakKiB = 0;
};

// A store of the collection and its check of one image, timed per checked image.
class IStore
{
public:
	virtual ~IStore() = default;
	virtual void Add(const std::vector<CFeature>& features) = 0;
	virtual void Finish() = 0;
	virtual LObj::CArray<CMatchedItemsPair> Match(const std::vector<CFeature>& query) = 0;
	virtual long long Rows() const = 0;
	virtual long long Bytes() const { return 0; }
};

class COurs : public IStore
{
public:
	explicit COurs(const std::string& folder) : folder(folder)
	{
		index.Initialize(params.Ptr(), LObj::UnicodeFromUtf8(folder));
	}
	void Add(const std::vector<CFeature>& features) override { index.AddKeys(itemsOf(features), &stopList); }
	void Finish() override { index.BuildSearchIndex(nullptr); }
	LObj::CArray<CMatchedItemsPair> Match(const std::vector<CFeature>& features) override
	{
		CInvertedLSHMatchIndexWithBTrees query;
		query.Initialize(params.Ptr(), L"");
		query.AddKeys(itemsOf(features), &stopList);
		query.BuildSearchIndex(nullptr);
		const LObj::CPtr<IMatchedItemsPairs> found =
		    index.FindMatchedItems(&query, &matcher, nullptr, nullptr);
		LObj::CArray<CMatchedItemsPair> pairs;
		for (CMatchedItemsPair pair = found->GetNextMatchedPair(); !pair.IsEndMarker();
		     pair = found->GetNextMatchedPair()) {
			pairs.Add(pair);
		}
		return pairs;
	}
	// The rows stored (the index's own count holds the stop-listed keys it skipped too).
	long long Rows() const override
	{
		sqlite3* db = nullptr;
		sqlite3_open_v2((folder + "/inverted_lsh_index.dat").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
		sqlite3_stmt* count = nullptr;
		sqlite3_prepare_v2(db, "SELECT count(*) FROM InvertedTable_0", -1, &count, nullptr);
		const long long rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
		sqlite3_finalize(count);
		sqlite3_close(db);
		return rows;
	}
	long long Bytes() const override
	{
		return static_cast<long long>(std::filesystem::file_size(folder + "/inverted_lsh_index.dat"));
	}

private:
	std::string folder;
	LObj::CPtr<const IInvertedLshMatchIndexParams> params{new CInvertedLshMatchIndexParams(1, 30, 60)};
	CInvertedLSHMatchIndexWithBTrees index;
	CStopList stopList;
	CAuxMatcher matcher;
};

class CMultimap : public IStore
{
public:
	void Add(const std::vector<CFeature>& features) override
	{
		for (const CFeature& feature : features) {
			if (stopListedKeys().count(feature.Key) == 0) {
				rows.emplace(static_cast<int>(feature.Key), std::pair{feature.PointId, feature.Aux});
			}
		}
	}
	void Finish() override {}
	LObj::CArray<CMatchedItemsPair> Match(const std::vector<CFeature>& features) override
	{
		LObj::CArray<CMatchedItemsPair> pairs;
		for (const CFeature& feature : features) {
			if (stopListedKeys().count(feature.Key) != 0) {
				continue;
			}
			const auto [first, last] = rows.equal_range(static_cast<int>(feature.Key));
			for (auto row = first; row != last; ++row) {
				if (auxAgrees(row->second.second, feature.Aux)) {
					pairs.Add(CMatchedItemsPair{feature.PointId, row->second.first, 1.f});
				}
			}
		}
		return pairs;
	}
	long long Rows() const override { return static_cast<long long>(rows.size()); }

private:
	std::unordered_multimap<int, std::pair<long long, long long>> rows;
};

void exec(sqlite3* db, const char* sql)
{
	if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
		std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
		std::exit(1);
	}
}

class CPlainSQLite : public IStore
{
public:
	explicit CPlainSQLite(const std::string& folder) : path(folder + "/plain.db")
	{
		sqlite3_open(path.c_str(), &db);
		exec(db, "PRAGMA journal_mode = WAL");
		exec(db, "PRAGMA synchronous = NORMAL");
		exec(db, "CREATE TABLE t (hashKey INT, id INT, aux INT)");
		sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
	}
	~CPlainSQLite() override
	{
		sqlite3_finalize(insert);
		sqlite3_finalize(select);
		sqlite3_close(db);
	}
	void Add(const std::vector<CFeature>& features) override
	{
		exec(db, "BEGIN");
		for (const CFeature& feature : features) {
			if (stopListedKeys().count(feature.Key) != 0) {
				continue;
			}
			sqlite3_bind_int64(insert, 1, feature.Key);
			sqlite3_bind_int64(insert, 2, feature.PointId);
			sqlite3_bind_int64(insert, 3, feature.Aux);
			sqlite3_step(insert);
			sqlite3_reset(insert);
			rows++;
		}
		exec(db, "COMMIT");
	}
	void Finish() override
	{
		exec(db, "CREATE INDEX ti ON t (hashKey)");
		sqlite3_prepare_v2(db, "SELECT id, aux FROM t WHERE hashKey = ?1", -1, &select, nullptr);
	}
	LObj::CArray<CMatchedItemsPair> Match(const std::vector<CFeature>& features) override
	{
		LObj::CArray<CMatchedItemsPair> pairs;
		for (const CFeature& feature : features) {
			if (stopListedKeys().count(feature.Key) != 0) {
				continue;
			}
			sqlite3_bind_int64(select, 1, feature.Key);
			while (sqlite3_step(select) == SQLITE_ROW) {
				if (auxAgrees(sqlite3_column_int64(select, 1), feature.Aux)) {
					pairs.Add(CMatchedItemsPair{feature.PointId, sqlite3_column_int64(select, 0), 1.f});
				}
			}
			sqlite3_reset(select);
		}
		return pairs;
	}
	long long Rows() const override { return rows; }
	long long Bytes() const override { return static_cast<long long>(std::filesystem::file_size(path)); }

private:
	std::string path;
	sqlite3* db = nullptr;
	sqlite3_stmt* insert = nullptr;
	sqlite3_stmt* select = nullptr;
	long long rows = 0;
};

// Runs in the child: builds the store, checks every image, reports.
CRunResult run(IStore& store, const CCollection& collection)
{
	const auto started = std::chrono::steady_clock::now();
	std::vector<CFeature> batch;
	for (int image = 0; image < collection.Images; image++) {
		const std::vector<CFeature> features = storedImage(collection, image);
		batch.insert(batch.end(), features.begin(), features.end());
		if ((image + 1) % BatchImages == 0 || image + 1 == collection.Images) {
			store.Add(batch);
			batch.clear();
		}
	}
	store.Finish();
	CRunResult result;
	result.BuildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
	result.StoredRows = store.Rows();
	result.DatabaseBytes = store.Bytes();
	std::vector<double> times;
	for (int checked = 0; checked < CheckedImages; checked++) {
		const std::vector<CFeature> query = checkedImage(collection, checked);
		const auto start = std::chrono::steady_clock::now();
		LObj::CArray<CMatchedItemsPair> pairs = store.Match(query);
		std::sort(pairs.begin(), pairs.end());
		pairs.SetSize(static_cast<int>(std::unique(pairs.begin(), pairs.end()) - pairs.begin()));
		const std::vector<int> images = verifiedImages(pairs);
		times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		for (const int image : images) {
			result.Checksum = result.Checksum * 1000003 + static_cast<uint64_t>(image) * 31 +
			                  static_cast<uint64_t>(checked);
		}
		const int source = sourceOfChecked(collection, checked);
		result.PlantedFound +=
		    source >= 0 && std::binary_search(images.begin(), images.end(), source) ? 1 : 0;
	}
	std::sort(times.begin(), times.end());
	result.Median = times[times.size() / 2];
	result.Percentile99 = times[times.size() * 99 / 100];
	return result;
}

enum TStore
{
	ST_Ours,
	ST_Multimap,
	ST_PlainSQLite,
};

// The run in a child process of its own; its peak memory from the kernel.
CRunResult runInChild(TStore kind, const CCollection& collection)
{
	const std::string folder =
	    (std::filesystem::temp_directory_path() / ("btree-scale-" + std::to_string(getpid()))).string();
	std::filesystem::create_directories(folder);
	int pipes[2];
	if (pipe(pipes) != 0) {
		std::exit(1);
	}
	const pid_t child = fork();
	if (child == 0) {
		close(pipes[0]);
		CRunResult result;
		if (kind == ST_Ours) {
			COurs store(folder);
			result = run(store, collection);
		} else if (kind == ST_Multimap) {
			CMultimap store;
			result = run(store, collection);
		} else {
			CPlainSQLite store(folder);
			result = run(store, collection);
		}
		const bool sent = write(pipes[1], &result, sizeof(result)) == sizeof(result);
		_exit(sent ? 0 : 1);
	}
	close(pipes[1]);
	CRunResult result;
	const bool received = read(pipes[0], &result, sizeof(result)) == sizeof(result);
	close(pipes[0]);
	int status = 0;
	rusage usage = {};
	wait4(child, &status, 0, &usage);
	std::filesystem::remove_all(folder);
	if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		std::fprintf(stderr, "the %s run failed\n", collection.Name);
		std::exit(1);
	}
	result.PeakKiB = usage.ru_maxrss;
	return result;
}

struct CMeasured
{
	CCollection Collection;
	CRunResult Runs[3];
};

std::vector<CMeasured>& measured()
{
	static std::vector<CMeasured> runs;
	return runs;
}

void report(benchmark::State& state, int collection, TStore kind)
{
	const CRunResult& result = measured()[static_cast<size_t>(collection)].Runs[kind];
	for (auto _ : state) {
		state.SetIterationTime(result.Median);
	}
	state.counters["p99_ms"] = result.Percentile99 * 1000;
	state.counters["peak_MiB"] = static_cast<double>(result.PeakKiB) / 1024;
}

} // namespace

int main(int argc, char** argv)
{
	std::string value;
	const bool quick = BenchmarkRatios::TakeSwitch(argc, argv, "--quick", value);
	const char* requested = std::getenv("BTREE_SCALE_IMAGES");
	const int images = requested != nullptr ? std::max(1000, std::atoi(requested)) : quick ? 10000 : 1000000;
	const char* names[] = {"Ours", "Multimap", "PlainSQLite"};
	std::vector<BenchmarkRatios::CPair> pairs;
	for (const CCollection& collection :
	     {CCollection{images, 50, "50 points"}, CCollection{images / 10, 500, "500 points"}}) {
		CMeasured& runs = measured().emplace_back();
		runs.Collection = collection;
		for (const TStore kind : {ST_Ours, ST_Multimap, ST_PlainSQLite}) {
			runs.Runs[kind] = runInChild(kind, collection);
			const CRunResult& r = runs.Runs[kind];
			std::printf(
			    "%s, %d images of %s: %lld rows built in %.1f s (%.0f MiB on disk), per checked image "
			    "median %.2f ms, 99th percentile %.2f ms, peak memory %.0f MiB, %d of %d planted "
			    "duplicates found\n",
			    names[kind], collection.Images, collection.Name, r.StoredRows, r.BuildSeconds,
			    static_cast<double>(r.DatabaseBytes) / (1 << 20), r.Median * 1000, r.Percentile99 * 1000,
			    static_cast<double>(r.PeakKiB) / 1024, r.PlantedFound, CheckedImages / 2);
			if (r.Checksum != runs.Runs[ST_Ours].Checksum ||
			    r.PlantedFound != runs.Runs[ST_Ours].PlantedFound ||
			    r.StoredRows != runs.Runs[ST_Ours].StoredRows) {
				std::fprintf(stderr, "%s verifies other images than ours\n", names[kind]);
				return 1;
			}
		}
		const int index = static_cast<int>(measured().size()) - 1;
		for (const TStore kind : {ST_Ours, ST_Multimap, ST_PlainSQLite}) {
			const std::string name =
			    std::string("Check") + names[kind] + "/" + std::to_string(collection.Points);
			benchmark::RegisterBenchmark(
			    name.c_str(), [index, kind](benchmark::State& state) { report(state, index, kind); })
			    ->UseManualTime()
			    ->Iterations(1)
			    ->Unit(benchmark::kMillisecond);
			// Names as the ratios see manually timed runs (without their iteration count).
			if (kind != ST_Ours) {
				pairs.push_back({std::string("CheckOurs/") + std::to_string(collection.Points) + RunSuffix,
				                 name + RunSuffix});
			}
		}
		for (const TStore kind : {ST_Multimap, ST_PlainSQLite}) {
			std::printf("peak memory ours / %s, %s: %.2f\n", names[kind], collection.Name,
			            static_cast<double>(runs.Runs[ST_Ours].PeakKiB) /
			                static_cast<double>(runs.Runs[kind].PeakKiB));
		}
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, pairs,
	    "Median time per checked image, ours against the in-memory multimap and plain SQLite (targets: "
	    "median at most 100 ms, peak memory at most 2 GiB)");
}
