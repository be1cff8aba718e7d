#include <Cobalt.ModelDataCache.h>
#include <Cobalt.ModelDataLoaders.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <TestFolder.h>

#include <InternalErrors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace Cobalt;
using LObj::CPtr;
using LObj::CUnicodeString;

namespace {

std::atomic<int> liveItems{0};

// A stored item: a number, counted while alive.
class CItem : public LObj::IObject
{
public:
	CItem() { liveItems++; }
	~CItem() override { liveItems--; }
	int Value = 0;
	void Serialize(LObj::CArchive& archive) override
	{
		archive.SerializeVersion(0);
		archive.Serialize(Value);
	}
};
LOBJ_REGISTER_CLASS(CItem, L"Test.ModelDataCache.Item");

std::atomic<int> slowLoads{0};

// Loads like CreatableObjectLoader, slowly, counting its calls.
CPtr<LObj::IObject> slowLoader(LObj::CBaseFile& file)
{
	slowLoads++;
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	return CreatableObjectLoader<LObj::CArchive>(file);
}

CPtr<LObj::IObject> failingLoader(LObj::CBaseFile&)
{
	LObj::ThrowFileException(LObj::FET_HardIO, L"failing");
}

constexpr auto loader = &CreatableObjectLoader<LObj::CArchive>;

// A cache whose locator holds one folder of item files.
class CTestCache : public CModelDataCache
{
public:
	explicit CTestCache(CUnicodeString folder) : folder(std::move(folder)) {}

protected:
	void InitializeLocator(CModelDataLocator& locator) const override { locator.AddPackage(folder); }

private:
	const CUnicodeString folder;
};

class CModelDataCacheTests : public ::testing::Test
{
protected:
	const TestSupport::CTestFolder files{"cache"};
	std::unique_ptr<CTestCache> cache;

	void SetUp() override
	{
		std::filesystem::create_directories(files.Root() / "items");
		std::filesystem::create_directories(files.Root() / "later");
		writeItem("items/a.item", 1);
		writeItem("items/b.item", 2);
		writeItem("later/missing.item", 3);
		cache = std::make_unique<CTestCache>(files.Path("items"));
	}
	void TearDown() override { cache.reset(); }

	void writeItem(const std::string& name, int value) const
	{
		LObj::CFile file(files.Path(name), LObj::OF_CreateForWriting);
		LObj::CArchive archive(&file, LObj::CArchive::store);
		CPtr<CItem> item = new CItem;
		item->Value = value;
		archive.WriteObject(item.Ptr());
		archive.Close();
		file.Close();
	}
	CPtr<const CItem> get(const wchar_t* name, uint32_t flags = MDF_None, double age = 0)
	{
		return cache->GetData<CItem>(name, flags, loader, age);
	}
};

} // namespace

TEST_F(CModelDataCacheTests, ConcurrentMissesOfOneSharedItemLoadOnce)
{
	slowLoads = 0;
	std::vector<CPtr<const CItem>> results(8);
	std::vector<std::thread> threads;
	for (int i = 0; i < 8; i++) {
		threads.emplace_back(
		    [&, i] { results[i] = cache->GetData<CItem>(L"a.item", MDF_None, &slowLoader); });
	}
	for (auto& thread : threads) {
		thread.join();
	}
	EXPECT_EQ(slowLoads, 1);
	for (const auto& result : results) {
		ASSERT_NE(result, nullptr);
		EXPECT_EQ(result, results[0]);
		EXPECT_EQ(result->Value, 1);
	}
}

TEST_F(CModelDataCacheTests, PerThreadAndUnstoredCopies)
{
	const CPtr<CItem> mine = cache->GetMutableData<CItem>(L"a.item", MDF_None, loader);
	EXPECT_EQ(cache->GetMutableData<CItem>(L"a.item", MDF_None, loader), mine);
	CPtr<CItem> other;
	std::thread([&] { other = cache->GetMutableData<CItem>(L"a.item", MDF_None, loader); }).join();
	EXPECT_NE(other, mine);
	mine->Value = 10; // the thread's own instance
	EXPECT_EQ(other->Value, 1);

	const CPtr<const CItem> first = get(L"b.item", MDF_DoNotStore);
	const CPtr<const CItem> second = get(L"b.item", MDF_DoNotStore);
	EXPECT_NE(first, second);
	EXPECT_EQ(cache->GetObjectAge(first.Ptr()), DBL_MAX);
	// Stored once, an unstored request finds it.
	const CPtr<const CItem> shared = get(L"b.item");
	EXPECT_EQ(get(L"b.item", MDF_DoNotStore), shared);

	// Unstored and per thread: the thread's own copy, never the shared one.
	const CPtr<const CItem> threadCopy = get(L"b.item", MDF_PerThread);
	EXPECT_NE(threadCopy, shared);
	EXPECT_EQ(get(L"b.item", MDF_DoNotStore | MDF_PerThread), threadCopy);
	CPtr<const CItem> elsewhere;
	std::thread([&] { elsewhere = get(L"b.item", MDF_DoNotStore | MDF_PerThread); }).join();
	EXPECT_NE(elsewhere, shared);
	EXPECT_NE(elsewhere, threadCopy);
}

TEST_F(CModelDataCacheTests, MissingNamesAreRememberedUntilClean)
{
	for (int attempt = 0; attempt < 2; attempt++) {
		try {
			get(L"missing.item");
			FAIL();
		} catch (const LObj::CFileException& error) {
			EXPECT_EQ(error.Type(), LObj::FET_FileNotFound);
			EXPECT_EQ(error.FileName(), L"missing.item");
		}
		cache->AddPackage(files.Path("later"));
	}
	EXPECT_EQ(get(L"missing.item", MDF_NullIfMissing), nullptr);
	cache->Trim(100, 1); // an ordinary trim keeps the remembered failure
	EXPECT_THROW(get(L"missing.item"), LObj::CFileException);
	cache->Clean();
	EXPECT_EQ(get(L"missing.item")->Value, 3);
}

TEST_F(CModelDataCacheTests, NamesCompareAsFileNames)
{
	const CPtr<const CItem> item = get(L"a.item");
	EXPECT_EQ(get(L"A.ITEM"), item);
	EXPECT_EQ(cache->GetData<CItem>(L"./a.item", MDF_NullIfMissing, loader)->Value, 1);
}

// Repeated hits of a thread skip the shared lookup: once the item has left, the next hit must load
// it again, and an item that stays keeps answering every spelling on every thread.
TEST_F(CModelDataCacheTests, HitsAfterAnItemLeftLoadItAgain)
{
	// The pinned item keeps the thread's working set alive through the trim.
	const CPtr<const CItem> kept = get(L"b.item", MDF_Pinned);
	EXPECT_EQ(get(L"a.item")->Value, 1);
	EXPECT_EQ(get(L"A.ITEM")->Value, 1);
	const int alive = liveItems;
	cache->Trim(0, 0); // the item leaves the working set, then the cache, which alone held it
	EXPECT_EQ(liveItems, alive - 1);
	writeItem("items/a.item", 7);
	EXPECT_EQ(get(L"a.item")->Value, 7);
	EXPECT_EQ(get(L"A.ITEM")->Value, 7);
	EXPECT_EQ(get(L"b.item"), kept);
	const CPtr<const CItem> current = get(L"a.item");
	CPtr<const CItem> elsewhere;
	std::thread([&] { elsewhere = get(L"A.item"); }).join();
	EXPECT_EQ(elsewhere, current);
}

TEST_F(CModelDataCacheTests, AgesTrimmingAndPinning)
{
	EXPECT_EQ(cache->GetVitualTime(), 0);
	const LObj::IObject* aged = get(L"a.item").Ptr();
	const LObj::IObject* pinned = get(L"b.item", MDF_Pinned).Ptr();
	EXPECT_EQ(cache->GetObjectAge(aged), 0);
	EXPECT_EQ(cache->GetObjectAge(pinned), PinnedAge);
	// A request keeps the smaller of the two ages: a pinned item stays pinned.
	EXPECT_EQ(get(L"b.item", MDF_None, 5).Ptr(), pinned);
	EXPECT_EQ(cache->GetObjectAge(pinned), PinnedAge);
	get(L"a.item", MDF_None, 3);
	EXPECT_EQ(cache->GetObjectAge(aged), 0);
	cache->SetObjectAge(aged, 4);
	get(L"a.item", MDF_None, 2);
	EXPECT_EQ(cache->GetObjectAge(aged), 2);
	cache->SetObjectAge(aged, 0);
	cache->Trim(10, 0.5);
	cache->Trim(10, 0.5);
	EXPECT_EQ(cache->GetVitualTime(), 1.0);
	EXPECT_EQ(cache->GetObjectAge(aged), 1.0);

	const int alive = liveItems;
	cache->Trim(2, 1); // 1 -> 2
	cache->Trim(2, 1); // 2 is at the bound: dropped, and only the cache held it
	EXPECT_EQ(cache->GetObjectAge(aged), DBL_MAX);
	EXPECT_EQ(liveItems, alive - 1);
	for (int i = 0; i < 50; i++) {
		cache->Trim(100, 1);
	}
	EXPECT_EQ(cache->GetObjectAge(pinned), PinnedAge);
	cache->Clean();
	EXPECT_EQ(cache->GetObjectAge(pinned), DBL_MAX);
	EXPECT_EQ(liveItems, alive - 2);
	EXPECT_EQ(cache->GetVitualTime(), 0); // the thread's data went with its last item

	TestSupport::ExpectInternalError([&] { cache->Trim(1.0, -1.0); }, "step >= 0");
	TestSupport::ExpectInternalError([&] { cache->SetObjectAge(nullptr, 0); }, "object != nullptr");
}

TEST_F(CModelDataCacheTests, HeldItemsSurviveClean)
{
	const int alive = liveItems;
	CPtr<const CItem> held = get(L"a.item");
	cache->Clean();
	EXPECT_EQ(liveItems, alive + 1);
	EXPECT_EQ(get(L"a.item"), held); // still cached
	cache->Clean();
	held.Release();
	cache->Clean();
	EXPECT_EQ(liveItems, alive);
}

TEST_F(CModelDataCacheTests, FailingLoadersStoreNothing)
{
	EXPECT_THROW(cache->GetData<CItem>(L"a.item", MDF_None, &failingLoader), LObj::CFileException);
	EXPECT_EQ(get(L"a.item")->Value, 1);
	// An item of another type is the internal error.
	struct COther : public LObj::IObject
	{
	};
	TestSupport::ExpectInternalError([&] { cache->GetData<COther>(L"a.item", MDF_None, loader); },
	                                 "result != nullptr || object == nullptr");
}

TEST_F(CModelDataCacheTests, ThreadsEndingAfterTheCacheAndBefore)
{
	CPtr<const CItem> fromThread;
	std::thread([&] { fromThread = get(L"a.item"); }).join(); // the thread's data went with it
	EXPECT_EQ(get(L"a.item"), fromThread);
	// A thread still running when the cache is destroyed ends cleanly afterwards.
	std::atomic<bool> loaded{false};
	std::atomic<bool> destroyed{false};
	std::thread late([&] {
		get(L"b.item");
		loaded = true;
		while (!destroyed) {
			std::this_thread::yield();
		}
	});
	while (!loaded) {
		std::this_thread::yield();
	}
	cache.reset();
	destroyed = true;
	late.join();
	cache = std::make_unique<CTestCache>(files.Path("items")); // possibly at the same address
	EXPECT_EQ(get(L"b.item")->Value, 2);
	EXPECT_EQ(cache->GetVitualTime(), 0);
}
