// A hit in the shared model-data cache against a plain map lookup under a shared mutex, from 1 and
// from 8 threads at once.

#include <BenchmarkRatios.h>

#include <Cobalt.ModelDataCache.h>
#include <Cobalt.ModelDataLoaders.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

constexpr int itemCount = 64;

class CItem : public LObj::IObject
{
};

LObj::CUnicodeString itemName(int index)
{
	return L"models/item" + std::to_wstring(index) + L".icp";
}

// The loader makes items in memory: the benchmark measures hits, not files.
LObj::CPtr<LObj::IObject> makeItem(LObj::CBaseFile&)
{
	return new CItem;
}

// Every name locates: a description whose string blobs hold one byte each.
class CBenchmarkCache : public Cobalt::CModelDataCache
{
protected:
	void InitializeLocator(Cobalt::CModelDataLocator& locator) const override
	{
		LObj::CMemoryFile byte("x", 1);
		const LObj::CUnicodeString blob = Cobalt::CModelDataLocator::MakeStringBlob(byte);
		LObj::CUnicodeString description = L"StringBlobs:\n";
		for (int i = 0; i < itemCount; i++) {
			description += L"  " + itemName(i) + L": " + blob + L"\n";
		}
		locator.AddDescription(description);
	}
};

CBenchmarkCache& cache()
{
	static CBenchmarkCache* const theCache = [] {
		auto* created = new CBenchmarkCache;
		for (int i = 0; i < itemCount; i++) {
			created->GetData<CItem>(itemName(i), Cobalt::MDF_None, &makeItem);
		}
		return created;
	}();
	return *theCache;
}

struct CPlainCache
{
	std::shared_mutex Lock;
	std::unordered_map<std::wstring, LObj::CPtr<const LObj::IObject>> Items;
};

CPlainCache& plainCache()
{
	static CPlainCache* const theCache = [] {
		auto* created = new CPlainCache;
		for (int i = 0; i < itemCount; i++) {
			created->Items.emplace(itemName(i), new CItem);
		}
		return created;
	}();
	return *theCache;
}

void sharedCacheHit(benchmark::State& state)
{
	CBenchmarkCache& items = cache();
	const LObj::CUnicodeString name = itemName(state.thread_index() % itemCount);
	for (auto _ : state) {
		LObj::CPtr<const CItem> item = items.GetData<CItem>(name, Cobalt::MDF_None, &makeItem);
		benchmark::DoNotOptimize(item.Ptr());
	}
}

void plainMapHit(benchmark::State& state)
{
	CPlainCache& items = plainCache();
	const std::wstring name = itemName(state.thread_index() % itemCount);
	for (auto _ : state) {
		std::shared_lock lock(items.Lock);
		LObj::CPtr<const LObj::IObject> item = items.Items.find(name)->second;
		benchmark::DoNotOptimize(item.Ptr());
	}
}

BENCHMARK(sharedCacheHit)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(plainMapHit)->Threads(1)->Threads(8)->UseRealTime();

// Both hold every item, and a hit gives the object stored for its name: the cache the one it loaded
// first, under any spelling of the name, on any thread.
std::string bothHitEveryItem()
{
	for (int i = 0; i < itemCount; i++) {
		const LObj::CUnicodeString name = itemName(i);
		const LObj::CPtr<const CItem> first = cache().GetData<CItem>(name, Cobalt::MDF_None, &makeItem);
		LObj::CUnicodeString upper = name;
		std::transform(upper.begin(), upper.end(), upper.begin(), [](wchar_t c) { return std::towupper(c); });
		LObj::CPtr<const CItem> elsewhere;
		std::thread([&] { elsewhere = cache().GetData<CItem>(upper, Cobalt::MDF_None, &makeItem); }).join();
		const auto found = plainCache().Items.find(name);
		if (first == nullptr || elsewhere != first || found == plainCache().Items.end() ||
		    found->second == nullptr) {
			return "item " + std::to_string(i) + " is not found alike";
		}
	}
	return {};
}

} // namespace

int main(int argc, char** argv)
{
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"sharedCacheHit/real_time/threads:1", "plainMapHit/real_time/threads:1", bothHitEveryItem},
	     {"sharedCacheHit/real_time/threads:8", "plainMapHit/real_time/threads:8"}},
	    "Shared model-data cache hit against a std::unordered_map under a std::shared_mutex");
}
