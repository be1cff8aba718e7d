#include <Cobalt.ModelDataCache.h>
#include <Cobalt.Mutex.h>

#include <LObj/Format.h>

#include <unistd.h>

#include <bit>
#include <memory>
#include <mutex>
#include <shared_mutex>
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
	// Guards the objects of the shared cache: hits read them side by side, stores and cleaning alone.
	// Thread caches take no lock.
	mutable std::shared_mutex Lock;
};

namespace {

struct CAgedObject
{
	CPtr<const IObject> Object;
	double Age = 0;
};

// The objects a thread used with their ages, by address: open addressing over a power-of-two table
// at most half full, the address spread by a multiplication, so that a hit takes a probe or two and
// no division. Entries leave only all together or through KeepWhere.
//
// It also notes the names under which the thread found its objects in the shared cache. The cache
// drops only what nothing else holds, so while the working set holds an object, its name still
// gives that object there: a hit on a noted name needs neither the shared lock nor the case-folded
// hash. The notes go whenever an entry leaves (an address may then come back as another object).
class CWorkingSet
{
public:
	void NoteSharedName(const CUnicodeString& name, const IObject* object)
	{
		sharedNames.try_emplace(name, object);
	}
	// The entry of the object found under the name in the shared cache, or null.
	CAgedObject* FindSharedName(const CUnicodeString& name)
	{
		const auto found = sharedNames.find(name);
		if (found == sharedNames.end()) {
			return nullptr;
		}
		CAgedObject* entry = Find(found->second);
		LOBJ_CHECK(entry != nullptr);
		return entry;
	}

	CAgedObject* Find(const IObject* object)
	{
		if (count == 0) {
			return nullptr;
		}
		for (size_t slot = slotOf(object);; slot = (slot + 1) & mask()) {
			if (slots[slot].Object == nullptr) {
				return nullptr;
			}
			if (slots[slot].Object.Ptr() == object) {
				return &slots[slot];
			}
		}
	}
	const CAgedObject* Find(const IObject* object) const
	{
		return const_cast<CWorkingSet*>(this)->Find(object);
	}

	// The entry of the object, added with the age when it is new.
	CAgedObject& Add(const CPtr<const IObject>& object, double age, bool& added)
	{
		CAgedObject* found = Find(object.Ptr());
		added = found == nullptr;
		if (found != nullptr) {
			return *found;
		}
		if (2 * (count + 1) > slots.size()) {
			rehash(std::max<size_t>(16, 2 * slots.size()));
		}
		count++;
		return place(CAgedObject{object, age});
	}

	// Keeps the entries for which keep (which may change them) says so.
	template <class TKeep> void KeepWhere(const TKeep& keep)
	{
		std::vector<CAgedObject> old;
		old.swap(slots);
		const size_t before = count;
		count = 0;
		slots.resize(old.size());
		for (CAgedObject& entry : old) {
			if (entry.Object != nullptr && keep(entry)) {
				count++;
				place(std::move(entry));
			}
		}
		if (count != before) {
			sharedNames.clear();
		}
	}

	bool IsEmpty() const { return count == 0; }
	void Clear()
	{
		slots.clear();
		count = 0;
		sharedNames.clear();
	}

private:
	std::vector<CAgedObject> slots;
	size_t count = 0;
	// Spelt as asked for: another spelling of a name is noted apart.
	std::unordered_map<std::wstring, const IObject*> sharedNames;

	size_t mask() const { return slots.size() - 1; }
	size_t slotOf(const IObject* object) const
	{
		const uint64_t spread = reinterpret_cast<uintptr_t>(object) * 0x9E3779B97F4A7C15ull;
		return static_cast<size_t>(spread >> (64 - std::countr_zero(slots.size())));
	}
	CAgedObject& place(CAgedObject&& entry)
	{
		size_t slot = slotOf(entry.Object.Ptr());
		while (slots[slot].Object != nullptr) {
			slot = (slot + 1) & mask();
		}
		slots[slot] = std::move(entry);
		return slots[slot];
	}
	void rehash(size_t size)
	{
		std::vector<CAgedObject> old;
		old.swap(slots);
		slots.resize(size);
		for (CAgedObject& entry : old) {
			if (entry.Object != nullptr) {
				place(std::move(entry));
			}
		}
	}
};

} // namespace

struct CModelDataCache::CThreadData
{
	// Null for a new entry and once the cache is destroyed.
	CModelDataCache* Owner = nullptr;
	CPtr<CSharedGuard> Guard;
	CCache Cache;
	CWorkingSet WorkingSet;
	double VirtualTime = 0;

	void Freshen(const CPtr<const IObject>& object, double age)
	{
		bool added = false;
		CAgedObject& entry = WorkingSet.Add(object, age, added);
		if (!added) {
			entry.Age = std::min(entry.Age, age);
		}
	}
};

namespace {
// Set when the calling thread's map is destroyed: the main thread's goes before the static objects
// that may still own caches, whose destructors then leave it alone.
thread_local bool isThreadDataMapDestroyed = false;
} // namespace

// Every cache's data of the calling thread; on thread exit each entry leaves its cache's registry.
// The entry used last is remembered: a thread mostly works with one cache.
struct CModelDataCache::CThreadDataMap
{
	std::unordered_map<const CModelDataCache*, std::unique_ptr<CThreadData>> Entries;
	const CModelDataCache* LastCache = nullptr;
	CThreadData* LastData = nullptr;

	CThreadData* Find(const CModelDataCache* cache)
	{
		if (cache != LastCache || LastData == nullptr) {
			const auto found = Entries.find(cache);
			if (found == Entries.end()) {
				return nullptr;
			}
			LastCache = cache;
			LastData = found->second.get();
		}
		return LastData;
	}
	void Erase(const CModelDataCache* cache)
	{
		if (cache == LastCache) {
			LastCache = nullptr;
			LastData = nullptr;
		}
		Entries.erase(cache);
	}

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
		LastCache = nullptr;
		LastData = nullptr;
		isThreadDataMapDestroyed = true;
	}
};

using CScopedManager = LObj::CMemoryManagerSwitcher;

namespace {
// The shared cache's lock held alone, or nothing: thread caches take no lock.
class COptionalLock
{
public:
	explicit COptionalLock(std::shared_mutex* mutex) : mutex(mutex)
	{
		if (mutex != nullptr) {
			mutex->lock();
		}
	}
	~COptionalLock()
	{
		if (mutex != nullptr) {
			mutex->unlock();
		}
	}
	COptionalLock(const COptionalLock&) = delete;
	COptionalLock& operator=(const COptionalLock&) = delete;

private:
	std::shared_mutex* mutex;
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
	if (!isThreadDataMapDestroyed) {
		CThreadDataMap& map = threadDataMap();
		const CThreadData* own = map.Find(this);
		if (own != nullptr && own->Guard == sharedGuard) {
			map.Erase(this);
		}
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
		if (CThreadData* data = findCurrentThreadData()) {
			if (CAgedObject* entry = data->WorkingSet.FindSharedName(name)) {
				entry->Age = std::min(entry->Age, age);
				return entry->Object;
			}
		}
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
			CThreadData& data = currentThreadData();
			data.Freshen(result, age);
			data.WorkingSet.NoteSharedName(name, result.Ptr());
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
	CThreadData* found = threadDataMap().Find(this);
	if (found == nullptr || found->Owner != this || found->Guard != sharedGuard) {
		return nullptr;
	}
	return found;
}

CModelDataCache::CThreadData& CModelDataCache::currentThreadData()
{
	CThreadDataMap& map = threadDataMap();
	CThreadData* found = map.Find(this);
	if (found == nullptr) {
		found = (map.Entries[this] = std::make_unique<CThreadData>()).get();
	}
	CThreadData& data = *found;
	// A new entry, or one left by a destroyed cache that had this address.
	if (data.Owner != this || data.Guard != sharedGuard) {
		data.WorkingSet.Clear();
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
	threadDataMap().Erase(this);
}

bool CModelDataCache::cacheLookup(const CCache& cache, const CUnicodeString& name,
                                  CPtr<const IObject>& object) const
{
	std::shared_lock<std::shared_mutex> lock;
	if (&cache == sharedCache.get()) {
		lock = std::shared_lock(cache.Lock);
	}
	const CPtr<const IObject>* found = cache.Objects.Lookup(name);
	if (found != nullptr) {
		object = *found;
	}
	return found != nullptr;
}

void CModelDataCache::cacheAdd(CCache& cache, const CUnicodeString& name, CPtr<const IObject>& object) const
{
	const COptionalLock lock(&cache == sharedCache.get() ? &cache.Lock : nullptr);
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
			const COptionalLock lock(&cache == sharedCache.get() ? &cache.Lock : nullptr);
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
		data->WorkingSet.KeepWhere([&](CAgedObject& entry) {
			if (entry.Age >= maxAge) {
				return false;
			}
			if (entry.Age != PinnedAge) {
				entry.Age += step;
			}
			return true;
		});
		cacheClean(data->Cache, force);
		if (data->WorkingSet.IsEmpty() && data->Cache.Objects.IsEmpty()) {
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
	const CAgedObject* found = data->WorkingSet.Find(object);
	return found == nullptr ? DBL_MAX : found->Age;
}

void CModelDataCache::SetObjectAge(const IObject* object, double age)
{
	LOBJ_CHECK(object != nullptr);
	CScopedManager manager(memoryManager);
	CThreadData& data = currentThreadData();
	bool added = false;
	data.WorkingSet.Add(CPtr<const IObject>(object), age, added).Age = age;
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
