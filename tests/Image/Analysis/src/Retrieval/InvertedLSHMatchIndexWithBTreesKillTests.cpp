// The SQLite-backed index under a killer and under load: a child process that adds, sorts and
// indexes is killed at random moments and the index must come back whole; the keys of 10^5 images
// are added, sorted and joined with themselves.

#include "BTreeIndexTestSupport.h"
#include "SQLiteTestSupport.h"

#include <InvertedLSHMatchIndexWithBTrees.h>

#include <TestFolder.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace Image {
namespace {

using namespace BTreeIndexTests;

// Each item gets one key per table, and batchesOf divides by both constants to get from a key back
// to its batch, so it has to change together with batch().
constexpr int Tables = 3;
constexpr int BatchItems = 200;

// Batch b: the points of image 1000 + b under keys no other batch has.
LObj::CArray<CIdentifiedHashKeys> batch(int b)
{
	LObj::CArray<CIdentifiedHashKeys> items;
	for (int i = 0; i < BatchItems; i++) {
		CIdentifiedHashKeys& added = items.Append();
		added.PackedPointId = point(1000 + b, i);
		added.AuxData = 0;
		for (int table = 0; table < Tables; table++) {
			// Keys are unique across batches, items and tables. For b = 2, i = 5, table = 1 the
			// key is (2 * 200 + 5) * 3 + 1 = 1216.
			added.Keys.Keys.Add((static_cast<long long>(b) * BatchItems + i) * Tables + table);
		}
	}
	return items;
}

// What the child reports on the pipe: a step begun (upper case) or done (lower case), with its batch.
struct CReport
{
	// Sent as raw bytes, since both ends are the same program. A write this small is atomic on a
	// pipe, so a kill cannot leave half a report.
	char Step = 0;
	int32_t Batch = 0;
};

// The child's whole life: it adds batches from firstBatch on and sorts or indexes in between until
// it is killed. It leaves by _exit, which skips the exit handlers and stdio buffers inherited from
// the test process. The codes 3, 4 and 5 tell a failed open, an exception and a broken pipe apart
// from a death by signal.
[[noreturn]] void addSortAndIndex(const LObj::CUnicodeString& path, int firstBatch, int pipe)
{
	// Ends the child after two minutes should the parent not kill it.
	alarm(120);
	try {
		// Small chunks: the sorts run several passes.
		const MergeSort::CLimitsForTesting limits(4000, 4);
		const auto send = [pipe](char step, int b) {
			const CReport report{step, b};
			if (write(pipe, &report, sizeof(report)) != sizeof(report)) {
				_exit(5);
			}
		};
		CInvertedLSHMatchIndexWithBTrees index;
		if (!index.Open(paramsOf(Tables).Ptr(), path)) {
			_exit(3);
		}
		if (index.HasSearchIndex()) {
			index.DropSearchIndex(nullptr);
		}
		for (int b = firstBatch;; b++) {
			send('A', b);
			index.AddKeys(batch(b), nullptr);
			// Sent only after AddKeys has returned, so from here on the parent requires this batch
			// to be present after any kill.
			send('a', b);
			// Every fourth batch is followed by a sort or a build in turn: sorts after batches 3,
			// 11 and 19, builds after 7 and 15.
			if (b % 4 == 3 && b % 8 == 3) {
				send('S', b);
				index.SortIndexTables(nullptr);
				send('s', b);
			} else if (b % 4 == 3) {
				send('B', b);
				index.BuildSearchIndex(nullptr);
				send('b', b);
				index.DropSearchIndex(nullptr);
			}
		}
	} catch (...) {
		_exit(4);
	}
}

// Rows per batch of each table, read with plain SQL; the tables in key order when claimed sorted.
std::vector<std::map<int, int>> batchesOf(const LObj::CUnicodeString& databasePath, bool sorted)
{
	sqlite3* db = nullptr;
	EXPECT_EQ(sqlite3_open_v2(std::string(LObj::Utf8FromUnicode(databasePath)).c_str(), &db,
	                          SQLITE_OPEN_READONLY, nullptr),
	          SQLITE_OK);
	// SQLite answers with the single row "ok" when it finds no damage.
	EXPECT_EQ(SQLiteTests::QueryText(db, "PRAGMA integrity_check"), "ok");
	const std::vector<std::string> names = SQLiteTests::TableNames(db);
	EXPECT_EQ(names.size(), static_cast<size_t>(Tables));
	std::vector<std::map<int, int>> batches(names.size());
	for (size_t t = 0; t < names.size(); t++) {
		sqlite3_stmt* select = nullptr;
		// Row order is the order of storage, so ascending keys here show that the table itself is
		// sorted and not just indexed.
		EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT hashKey FROM " + names[t] + " ORDER BY rowid").c_str(), -1,
		                             &select, nullptr),
		          SQLITE_OK);
		// Below every key, since keys start at 0.
		long long previous = -1;
		bool inOrder = true;
		while (select != nullptr && sqlite3_step(select) == SQLITE_ROW) {
			const long long key = sqlite3_column_int64(select, 0);
			inOrder = inOrder && key >= previous;
			previous = key;
			// Undoes the formula in batch(): 1216 / 3 = 405, and 405 / 200 = 2.
			batches[t][static_cast<int>(key / Tables / BatchItems)]++;
		}
		sqlite3_finalize(select);
		// Order is required only when the index claims it; an unsorted table that is not claimed
		// sorted passes.
		EXPECT_TRUE(inOrder || !sorted) << names[t] << " is claimed sorted";
	}
	sqlite3_close(db);
	return batches;
}

// The pairs of the batches' items with themselves, found by a search against the index.
void expectFound(const CInvertedLSHMatchIndexWithBTrees& index, const std::vector<int>& batches)
{
	// Builds a second index from the same batches and joins the two. As no two items share a key,
	// each item may match only itself.
	CInvertedLSHMatchIndexWithBTrees query;
	query.Initialize(paramsOf(Tables).Ptr(), L"");
	CPairWeights expected;
	for (const int b : batches) {
		const LObj::CArray<CIdentifiedHashKeys> items = batch(b);
		query.AddKeys(items, nullptr);
		for (const CIdentifiedHashKeys& item : items) {
			expected[{item.PackedPointId, item.PackedPointId}] = 1;
		}
	}
	query.BuildSearchIndex(nullptr);
	CAcceptAll matcher;
	CPairWeights found = pairsOf(index.FindMatchedItems(&query, &matcher, nullptr, nullptr));
	// Only which pairs are found matters here, so the weights are levelled to the 1 used in the
	// expected pairs.
	for (auto& [pair, weight] : found) {
		weight = 1;
	}
	EXPECT_EQ(found, expected);
}

TEST(InvertedLSHMatchIndexWithBTreesKillTests, KilledWritersLeaveAWholeIndex)
{
	const TestSupport::CTestFolder folder("BTreeIndexKill");
	const LObj::CUnicodeString path = folder.Root().wstring();
	const LObj::CUnicodeString database = folder.Path("inverted_lsh_index.dat");
	{
		// Closed at the end of this block, as an SQLite connection must not be carried across
		// fork. The index inside the loop likewise goes out of scope before the next round forks.
		CInvertedLSHMatchIndexWithBTrees index;
		index.Initialize(paramsOf(Tables).Ptr(), path);
	}
	std::mt19937 random(11);
	// Batches known to be finished, gathered over all rounds; each must be found again in every
	// later round.
	std::set<int> reported;
	std::map<char, int> killedDuring;
	int nextBatch = 0;
	// How long each step took when last seen whole (microseconds): kills fall anywhere within it.
	std::map<char, long long> lasting = {{'A', 500}, {'S', 20000}, {'B', 20000}};
	std::map<char, std::chrono::steady_clock::time_point> begun;
	for (int round = 0; round < 40; round++) {
		// Sorting is the target in every second round: of 40 rounds, 20 aim at S and 10 each at A
		// and B.
		const char target = "ASBS"[round % 4];
		int pipes[2];
		ASSERT_EQ(pipe(pipes), 0);
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			close(pipes[0]);
			addSortAndIndex(path, nextBatch, pipes[1]);
		}
		// While the parent held a write end, read would never see the end of the pipe after the
		// child's death.
		close(pipes[1]);
		CReport report;
		char last = 0;
		bool killed = false;
		for (;;) {
			pollfd wait = {pipes[0], POLLIN, 0};
			// After the kill the loop goes on without polling until the pipe is empty, because a
			// finished batch reported just before the kill still counts.
			if (!killed && poll(&wait, 1, 60000) != 1) {
				ADD_FAILURE() << "the child stopped reporting in round " << round;
				kill(child, SIGKILL);
				killed = true;
			}
			// The end of the pipe, reached once the child is gone and its reports are used up.
			if (read(pipes[0], &report, sizeof(report)) != sizeof(report)) {
				break;
			}
			last = report.Step;
			const auto now = std::chrono::steady_clock::now();
			if (report.Step == 'a') {
				reported.insert(report.Batch);
			}
			if (std::isupper(report.Step)) {
				begun[report.Step] = now;
			} else {
				const char step = static_cast<char>(std::toupper(report.Step));
				lasting[step] =
				    std::chrono::duration_cast<std::chrono::microseconds>(now - begun[step]).count();
			}
			if (!killed && report.Step == target) {
				// The delay may run slightly past the last known length: with the initial 500 for
				// A it lies between 0 and 600 microseconds.
				usleep(static_cast<useconds_t>(
				    std::uniform_int_distribution<long long>(0, lasting[target] + 100)(random)));
				kill(child, SIGKILL);
				killed = true;
			}
		}
		close(pipes[0]);
		int status = 0;
		waitpid(child, &status, 0);
		// A child that gave up by itself has an exit code instead of a signal and fails the test
		// here.
		ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ", status " << status;
		// Counts only kills within the target step: if the step had finished first, a later report
		// would have replaced its letter.
		killedDuring[target] += last == target ? 1 : 0;

		CInvertedLSHMatchIndexWithBTrees index;
		ASSERT_TRUE(index.Open(paramsOf(Tables).Ptr(), path)) << "round " << round;
		const std::vector<std::map<int, int>> tables = batchesOf(database, index.AreIndexTablesSorted());
		ASSERT_EQ(tables.size(), static_cast<size_t>(Tables));
		long long rows = 0;
		for (const auto& [b, count] : tables[0]) {
			rows += count;
			// A batch is there with all its 200 rows or not at all. One that was stored but not
			// yet reported is allowed.
			EXPECT_EQ(count, BatchItems) << "batch " << b << " in part, round " << round;
			for (int t = 1; t < Tables; t++) {
				EXPECT_EQ(tables[t].count(b) != 0 ? tables[t].at(b) : 0, BatchItems) << "batch " << b;
			}
			// Taken from the stored rows and not from the reports. Reusing the number of a stored
			// but unreported batch would store its rows twice.
			nextBatch = std::max(nextBatch, b + 1);
		}
		for (int t = 1; t < Tables; t++) {
			EXPECT_EQ(tables[t].size(), tables[0].size());
		}
		for (const int b : reported) {
			EXPECT_EQ(tables[0].count(b), 1u) << "reported batch " << b << " lost in round " << round;
		}
		EXPECT_GE(index.GetRowsCount(), rows);

		// It goes on working: add, index, search, drop.
		if (index.HasSearchIndex()) {
			index.DropSearchIndex(nullptr);
		}
		index.AddKeys(batch(nextBatch), nullptr);
		// The parent's own batch has to survive the later rounds as well.
		reported.insert(nextBatch);
		index.BuildSearchIndex(nullptr);
		std::vector<int> searched = {nextBatch++};
		if (reported.size() > 1) {
			// The newest batch is the last in the set and already chosen, so size - 1 leaves it
			// out: for {0, 1, 2} the offset is 0 or 1.
			searched.push_back(
			    *std::next(reported.begin(), static_cast<long>(random() % (reported.size() - 1))));
		}
		expectFound(index, searched);
		index.DropSearchIndex(nullptr);
	}
	// Shows that each kind of step was really interrupted at least once.
	for (const char step : {'A', 'S', 'B'}) {
		EXPECT_GT(killedDuring[step], 0) << "no kill came during step " << step;
	}
	std::printf("killed during AddKeys %d, SortIndexTables %d, BuildSearchIndex %d times; %d batches\n",
	            killedDuring['A'], killedDuring['S'], killedDuring['B'], nextBatch);
}

// 10^5 images of 50 points each, every 1000th a near duplicate of the image 500 before it (40 keys
// in common): a self-join of the sorted table finds every planted pair.
TEST(InvertedLSHMatchIndexWithBTreesLoadTests, FindsThePlantedDuplicatesOfManyImages)
{
	constexpr int images = 100000;
	constexpr int points = 50;
	constexpr int batchImages = 1000;
	const TestSupport::CTestFolder folder("BTreeIndexLoad");
	const auto started = std::chrono::steady_clock::now();
	CInvertedLSHMatchIndexWithBTrees index;
	index.Initialize(paramsOf(1).Ptr(), folder.Root().wstring());
	std::mt19937_64 random(17);
	std::vector<std::vector<long long>> keysOfImage(images);
	std::set<std::pair<int, int>> planted;
	LObj::CArray<CIdentifiedHashKeys> items;
	for (int image = 0; image < images; image++) {
		std::vector<long long>& keys = keysOfImage[static_cast<size_t>(image)];
		// Images 999, 1999 and so on copy from 499, 1499 and so on, which are never duplicates
		// themselves. That gives 100 planted pairs.
		const bool duplicate = image % 1000 == 999;
		for (int i = 0; i < points; i++) {
			keys.push_back(duplicate && i < 40
			                   ? keysOfImage[static_cast<size_t>(image - 500)][static_cast<size_t>(i)]
			                   : static_cast<long long>(random() % (1u << 30)));
			items.Add(item(point(image, i), {keys.back()}));
		}
		if (duplicate) {
			planted.insert({image - 500, image});
		}
		// 100000 is a multiple of 1000, so the last images are added too and none remain in items.
		if (image % batchImages == batchImages - 1) {
			index.AddKeys(items, nullptr);
			items.DeleteAll();
		}
	}
	const auto added = std::chrono::steady_clock::now();
	index.SortIndexTables(nullptr);
	const auto sorted = std::chrono::steady_clock::now();
	CAcceptAll matcher;
	const LObj::CPtr<IMatchedItemsPairs> pairs = index.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr);
	std::map<std::pair<int, int>, int> imagePairs;
	long long pointPairs = 0;
	for (CMatchedItemsPair pair = pairs->GetNextMatchedPair(); !pair.IsEndMarker();
	     pair = pairs->GetNextMatchedPair()) {
		const int first = ImageIdOfItem(pair.FirstId);
		const int second = ImageIdOfItem(pair.SecondId);
		// The join gives a match in both directions; ordering the ids counts both under one pair.
		imagePairs[{std::min(first, second), std::max(first, second)}]++;
		pointPairs++;
	}
	const auto searched = std::chrono::steady_clock::now();
	for (const std::pair<int, int>& pair : planted) {
		// 40 shared keys seen from both sides make 80. Other pairs are not checked, because 5
		// million random keys below 2^30 also collide by chance.
		EXPECT_EQ(imagePairs.count(pair) != 0 ? imagePairs.at(pair) : 0, 2 * 40)
		    << pair.first << ", " << pair.second;
	}
	rusage usage = {};
	getrusage(RUSAGE_SELF, &usage);
	const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
	// On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB.
	std::printf(
	    "%d images, %lld rows: added in %.1f s, sorted in %.1f s, duplicates (%lld point pairs, %zu image "
	    "pairs) in %.1f s; peak memory %.0f MiB\n",
	    images, index.GetRowsCount(), seconds(started, added), seconds(added, sorted), pointPairs,
	    imagePairs.size(), seconds(sorted, searched), usage.ru_maxrss / 1024.0);
}

} // namespace
} // namespace Image
