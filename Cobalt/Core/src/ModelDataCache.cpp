#include <Cobalt.ModelDataCache.h>
#include <Cobalt.Mutex.h>

#include <LObj/Format.h>

#include <unistd.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace Cobalt {

using LObj::CPtr;
using LObj::CUnicodeString;
using LObj::IObject;

class CModelDataCache::CSharedGuard : public LObj::CCriticalSection, public virtual IObject
{
};

class CModelDataCache::CSharedHeap : public LObj::CHeapManager, public virtual IObject
{
};

struct CModelDataCache::CCache
{
	CPtr<CSharedHeap> Heap;
	// A stored null is a name whose load failed.
	LObj::CMap<CUnicodeString, CPtr<const IObject>, LObj::FileSystem::CFileNameHash> Objects;
};

struct CModelDataCache::CThreadData
{
	struct CAgedObject
	{
		CPtr<const IObject> Object;
		double Age;
	};

	// Null for a new entry and once the cache is destroyed.
	CModelDataCache* Owner = nullptr;
	CPtr<CSharedGuard> Guard;
	CCache Cache;
	std::unordered_map<const IObject*, CAgedObject> WorkingSet;
	double VirtualTime = 0;

	void Freshen(const CPtr<const IObject>& object, double age)
	{
		const auto found = WorkingSet.find(object.Ptr());
		if (found != WorkingSet.end()) {
			found->second.Age = std::min(found->second.Age, age);
		} else {
			WorkingSet.emplace(object.Ptr(), CAgedObject{object, age});
		}
	}
};

// Every cache's data of the calling thread; on thread exit each entry leaves its cache's registry.
struct CModelDataCache::CThreadDataMap
{
	std::unordered_map<const CModelDataCache*, std::unique_ptr<CThreadData>> Entries;

	~CThreadDataMap()
	{
		for (auto& [cache, data] : Entries) {
			if (data->Guard != nullptr) {
				LObj::CCriticalSectionLock lock(*data->Guard);
				if (data->Owner != nullptr) {
					data->Owner->threads.erase(std::this_thread::get_id());
					data->Owner = nullptr;
				}
			}
		}
	}
};

using CScopedManager = LObj::CMemoryManagerSwitcher;

namespace {
// Holds a critical section, or nothing: thread caches take no lock.
class COptionalLock
{
public:
	explicit COptionalLock(LObj::CCriticalSection* section) : section(section)
	{
		if (section != nullptr) {
			section->Enter();
		}
	}
	~COptionalLock()
	{
		if (section != nullptr) {
			section->Leave();
		}
	}
	COptionalLock(const COptionalLock&) = delete;
	COptionalLock& operator=(const COptionalLock&) = delete;

private:
	LObj::CCriticalSection* section;
};
} // namespace

CModelDataCache::CThreadDataMap& CModelDataCache::threadDataMap()
{
	thread_local CThreadDataMap map;
	return map;
}

CModelDataCache::CModelDataCache()
    : memoryManager(LObj::CMemoryManagerSwitcher::CurrentManager()), sharedGuard(new CSharedGuard),
      sharedHeap(new CSharedHeap), sharedCache(std::make_unique<CCache>())
{
	sharedHeap->Create(0);
	sharedCache->Heap = sharedHeap;
}

CModelDataCache::~CModelDataCache()
{
	{
		LObj::CCriticalSectionLock lock(*sharedGuard);
		for (auto& [thread, data] : threads) {
			data->Owner = nullptr;
		}
		threads.clear();
	}
	// The calling thread's own data goes at once; other threads' data goes when they end.
	auto& entries = threadDataMap().Entries;
	const auto own = entries.find(this);
	if (own != entries.end() && own->second->Guard == sharedGuard) {
		entries.erase(own);
	}
	sharedCache.reset();
	locator.Release();
}

CPtr<const IObject> CModelDataCache::getData(const CUnicodeString& name, uint32_t flags,
                                             const TCreator& creator, double age)
{
	LOBJ_CHECK(creator != nullptr);
	CScopedManager manager(memoryManager);
	if ((flags & MDF_Pinned) != 0) {
		age = PinnedAge;
	}
	CPtr<const IObject> result;
	if ((flags & MDF_DoNotStore) != 0) {
		CCache& cache = (flags & MDF_PerThread) != 0 ? currentThreadData().Cache : *sharedCache;
		if (!cacheLookup(cache, name, result)) {
			result = load(name, flags, creator, cache.Heap.Ptr());
		}
	} else if ((flags & MDF_PerThread) != 0) {
		CThreadData& data = currentThreadData();
		if (!cacheLookup(data.Cache, name, result)) {
			result = load(name, flags, creator, data.Cache.Heap.Ptr());
			cacheAdd(data.Cache, name, result);
		}
		if (result != nullptr) {
			data.Freshen(result, age);
		}
	} else {
		if (!cacheLookup(*sharedCache, name, result)) {
			// Threads that miss the same name load it once: the second finds it on looking again.
			CMutex mutex(getMutexName(name), false, nullptr);
			CMutexLock lock(mutex);
			if (!cacheLookup(*sharedCache, name, result)) {
				result = load(name, flags, creator, sharedHeap.Ptr());
				cacheAdd(*sharedCache, name, result);
			}
		}
		if (result != nullptr) {
			currentThreadData().Freshen(result, age);
		}
	}
	if (result == nullptr && (flags & MDF_NullIfMissing) == 0) {
		LObj::ThrowFileException(LObj::FET_FileNotFound, name);
	}
	return result;
}

CPtr<const IObject> CModelDataCache::load(const CUnicodeString& name, uint32_t flags, const TCreator& creator,
                                          LObj::IMemoryManager* heap) const
{
	CScopedManager manager((flags & MDF_CacheMemoryManager) != 0 ? memoryManager : heap);
	return creator(*this, name);
}

CModelDataCache::CThreadData* CModelDataCache::findCurrentThreadData() const
{
	auto& entries = threadDataMap().Entries;
	const auto found = entries.find(this);
	if (found == entries.end() || found->second->Owner != this || found->second->Guard != sharedGuard) {
		return nullptr;
	}
	return found->second.get();
}

CModelDataCache::CThreadData& CModelDataCache::currentThreadData()
{
	std::unique_ptr<CThreadData>& slot = threadDataMap().Entries[this];
	if (slot == nullptr) {
		slot = std::make_unique<CThreadData>();
	}
	CThreadData& data = *slot;
	// A new entry, or one left by a destroyed cache that had this address.
	if (data.Owner != this || data.Guard != sharedGuard) {
		data.WorkingSet.clear();
		data.Cache.Objects.DeleteAll();
		data.Cache.Heap = sharedHeap;
		data.VirtualTime = 0;
		data.Guard = sharedGuard;
		data.Owner = this;
		LObj::CCriticalSectionLock lock(*sharedGuard);
		threads[std::this_thread::get_id()] = &data;
	}
	return data;
}

void CModelDataCache::removeCurrentThreadData()
{
	{
		LObj::CCriticalSectionLock lock(*sharedGuard);
		threads.erase(std::this_thread::get_id());
	}
	threadDataMap().Entries.erase(this);
}

bool CModelDataCache::cacheLookup(const CCache& cache, const CUnicodeString& name,
                                  CPtr<const IObject>& object) const
{
	COptionalLock lock(&cache == sharedCache.get() ? sharedGuard.Ptr() : nullptr);
	const CPtr<const IObject>* found = cache.Objects.Lookup(name);
	if (found != nullptr) {
		object = *found;
	}
	return found != nullptr;
}

void CModelDataCache::cacheAdd(CCache& cache, const CUnicodeString& name, CPtr<const IObject>& object) const
{
	COptionalLock lock(&cache == sharedCache.get() ? sharedGuard.Ptr() : nullptr);
	CPtr<const IObject>& stored = cache.Objects.GetOrCreate(name);
	// An object stored meanwhile wins over the caller's.
	if (stored != nullptr) {
		object = stored;
	} else {
		stored = object;
	}
}

void CModelDataCache::cacheClean(CCache& cache, bool force) const
{
	for (;;) {
		std::vector<CPtr<const IObject>> released;
		{
			COptionalLock lock(&cache == sharedCache.get() ? sharedGuard.Ptr() : nullptr);
			LObj::CArray<CUnicodeString> names;
			for (const auto& [name, object] : cache.Objects) {
				// A count of 1 is the cache's own reference.
				if (object == nullptr ? force : object->RefCount() == 1) {
					names.Add(name);
					released.push_back(object);
				}
			}
			for (const CUnicodeString& name : names) {
				cache.Objects.Delete(name);
			}
		}
		if (released.empty()) {
			return;
		}
		// Releasing an item may release items that only it held: the next pass finds those.
		released.clear();
	}
}

void CModelDataCache::Trim(double maxAge, double step)
{
	LOBJ_CHECK(step >= 0);
	CScopedManager manager(memoryManager);
	const bool force = maxAge == PinnedAge;
	if (CThreadData* data = findCurrentThreadData()) {
		data->VirtualTime += step;
		for (auto entry = data->WorkingSet.begin(); entry != data->WorkingSet.end();) {
			if (entry->second.Age >= maxAge) {
				entry = data->WorkingSet.erase(entry);
				continue;
			}
			if (entry->second.Age != PinnedAge) {
				entry->second.Age += step;
			}
			++entry;
		}
		cacheClean(data->Cache, force);
		if (data->WorkingSet.empty() && data->Cache.Objects.IsEmpty()) {
			removeCurrentThreadData();
		}
	}
	cacheClean(*sharedCache, force);
}

double CModelDataCache::GetObjectAge(const IObject* object) const
{
	const CThreadData* data = findCurrentThreadData();
	if (data == nullptr) {
		return DBL_MAX;
	}
	const auto found = data->WorkingSet.find(object);
	return found == data->WorkingSet.end() ? DBL_MAX : found->second.Age;
}

void CModelDataCache::SetObjectAge(const IObject* object, double age)
{
	LOBJ_CHECK(object != nullptr);
	CScopedManager manager(memoryManager);
	CThreadData& data = currentThreadData();
	data.WorkingSet.insert_or_assign(object, CThreadData::CAgedObject{CPtr<const IObject>(object), age});
}

double CModelDataCache::GetVitualTime() const
{
	const CThreadData* data = findCurrentThreadData();
	return data == nullptr ? 0 : data->VirtualTime;
}

LObj::IMemoryManager* CModelDataCache::GetThreadDataHeap()
{
	CScopedManager manager(memoryManager);
	return currentThreadData().Cache.Heap.Ptr();
}

CPtr<CModelDataLocator> CModelDataCache::locatorGet() const
{
	LObj::CCriticalSectionLock lock(*sharedGuard);
	if (locator == nullptr) {
		CScopedManager manager(memoryManager);
		CPtr<CModelDataLocator> fresh = new CModelDataLocator;
		InitializeLocator(*fresh);
		locator = fresh;
	}
	return locator;
}

template <class Change> void CModelDataCache::changeLocator(const Change& change)
{
	CScopedManager manager(memoryManager);
	for (;;) {
		const CPtr<CModelDataLocator> current = locatorGet();
		CPtr<CModelDataLocator> copy = new CModelDataLocator(*current);
		change(*copy);
		LObj::CCriticalSectionLock lock(*sharedGuard);
		// Another thread may have swapped in a newer locator meanwhile: start again from that one.
		if (locator == current) {
			locator = copy;
			return;
		}
	}
}

void CModelDataCache::AddPackage(const CUnicodeString& path)
{
	changeLocator([&](CModelDataLocator& copy) { copy.AddPackage(path); });
}

void CModelDataCache::AddDescription(const CUnicodeString& text)
{
	changeLocator([&](CModelDataLocator& copy) { copy.AddDescription(text); });
}

void CModelDataCache::ResetPackages()
{
	LObj::CCriticalSectionLock lock(*sharedGuard);
	locator.Release();
}

CPtr<CModelDataLocator::ILocation> CModelDataCache::Locate(const CUnicodeString& name) const
{
	return locatorGet()->Locate(name);
}

bool CModelDataCache::HasTag(const CUnicodeString& name, const CUnicodeString& tag) const
{
	return locatorGet()->HasTag(name, tag);
}

void CModelDataCache::GetTagsForDataName(const CUnicodeString& name, LObj::CArray<CUnicodeString>& tags) const
{
	locatorGet()->GetTagsForDataName(name, tags);
}

void CModelDataCache::GetDataNamesForTag(const CUnicodeString& tag, LObj::CArray<CUnicodeString>& names) const
{
	locatorGet()->GetDataNamesForTag(tag, names);
}

CUnicodeString CModelDataCache::getMutexName(const CUnicodeString& name) const
{
	CUnicodeString slashed = name;
	slashed.ReplaceAll(L"\\", L"/");
	return LObj::Sprintf(L"Quillon.Brightline.Cobalt.ModelDataLoad.%x.%p.%ls",
	                     static_cast<unsigned>(getpid()), static_cast<const void*>(this), slashed.c_str());
}

} // namespace Cobalt
