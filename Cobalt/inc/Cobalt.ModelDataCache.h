#pragma once
// CModelDataCache loads trained data by data name and keeps it: in a cache shared by all threads, or,
// with flag 0x2, in the calling thread's own cache. Each thread keeps a working set of the items it
// used, with an age per item; Trim ages them and drops what grew too old, and an item leaves memory
// once no cache, working set or caller holds it. Names compare as file names, so "Models/A.icp" and
// "models\a.ICP" are one item.
//
// A derived class supplies the locator's packages by overriding InitializeLocator, which runs under
// the cache's lock and must not call back into the cache.
//
// Flags of GetData and GetMutableData:
//   0x1  no effect
//   0x2  per thread: the calling thread's own instance
//   0x4  not stored: looked up, else loaded and returned without being kept
//   0x8  pinned: the working-set age is -DBL_MAX, which ordinary trimming neither ages nor drops
//   0x10 loaded while the cache's own memory manager is current (else the cache's private heap)
//   0x20 a missing item gives null instead of the file exception of type 2

#include <Cobalt.ModelDataLocator.h>

#include <LObj/CriticalSection.h>
#include <LObj/Memory.h>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>

namespace Cobalt {

enum TModelDataFlags : uint32_t
{
	MDF_None = 0x1,
	MDF_PerThread = 0x2,
	MDF_DoNotStore = 0x4,
	MDF_Pinned = 0x8,
	MDF_CacheMemoryManager = 0x10,
	MDF_NullIfMissing = 0x20,
};

constexpr double PinnedAge = -DBL_MAX;

class CModelDataCache
{
public:
	// Reads the data of a name (null when the name cannot be located).
	using TCreator =
	    std::function<LObj::CPtr<const LObj::IObject>(const CModelDataCache&, const LObj::CUnicodeString&)>;

	CModelDataCache();
	virtual ~CModelDataCache();
	CModelDataCache(const CModelDataCache&) = delete;
	CModelDataCache& operator=(const CModelDataCache&) = delete;

	// The item as a constant T. Loader: LObj::CPtr<U> (*)(LObj::CBaseFile&),
	// void (*)(LObj::CBaseFile&, LObj::CPtr<U>&) or a TCreator. An item of another type is the
	// internal error.
	template <class T, class Loader>
	LObj::CPtr<const T> GetData(const LObj::CUnicodeString& name, uint32_t flags, Loader loader,
	                            double age = 0);
	// The calling thread's own instance (flags | 0x2), which it may change.
	template <class T, class Loader>
	LObj::CPtr<T> GetMutableData(const LObj::CUnicodeString& name, uint32_t flags, Loader loader,
	                             double age = 0);

	LObj::CPtr<CModelDataLocator::ILocation> Locate(const LObj::CUnicodeString& name) const;

	void AddPackage(const LObj::CUnicodeString& path);
	void AddDescription(const LObj::CUnicodeString& text);
	// Drops the locator: the next use makes a new one. Cached items stay.
	void ResetPackages();
	bool HasTag(const LObj::CUnicodeString& name, const LObj::CUnicodeString& tag) const;
	void GetTagsForDataName(const LObj::CUnicodeString& name, LObj::CArray<LObj::CUnicodeString>& tags) const;
	void GetDataNamesForTag(const LObj::CUnicodeString& tag, LObj::CArray<LObj::CUnicodeString>& names) const;

	// Ages the calling thread's working set by `step` (not negative), drops the entries whose age is
	// at or above maxAge, then drops every cached item that only the cache holds (and, for maxAge
	// -DBL_MAX, remembered failures).
	void Trim(double maxAge, double step);
	void Clean() { Trim(PinnedAge, 0.0); }
	// DBL_MAX for an object that is not in the calling thread's working set.
	double GetObjectAge(const LObj::IObject* object) const;
	void SetObjectAge(const LObj::IObject* object, double age);
	double GetVitualTime() const;
	LObj::IMemoryManager* GetThreadDataHeap();

	// The creator that getData calls, for a loader of either form or a creator itself.
	template <class U> static TCreator ConvertModeDataCreator(LObj::CPtr<U> (*loader)(LObj::CBaseFile&));
	template <class U>
	static TCreator ConvertModeDataCreator(void (*loader)(LObj::CBaseFile&, LObj::CPtr<U>&));
	static TCreator ConvertModeDataCreator(TCreator creator) { return creator; }

protected:
	virtual void InitializeLocator(CModelDataLocator& /*locator*/) const {}

private:
	class CSharedGuard;
	class CSharedHeap;
	struct CCache;
	struct CThreadData;
	struct CThreadDataMap;

	LObj::IMemoryManager* const memoryManager;
	LObj::CPtr<CSharedGuard> sharedGuard;
	LObj::CPtr<CSharedHeap> sharedHeap;
	mutable LObj::CPtr<CModelDataLocator> locator;
	std::unique_ptr<CCache> sharedCache;
	std::map<std::thread::id, CThreadData*> threads;

	static CThreadDataMap& threadDataMap();
	LObj::CPtr<const LObj::IObject> getData(const LObj::CUnicodeString& name, uint32_t flags,
	                                        const TCreator& creator, double age);
	LObj::CPtr<const LObj::IObject> load(const LObj::CUnicodeString& name, uint32_t flags,
	                                     const TCreator& creator, LObj::IMemoryManager* heap) const;
	CThreadData& currentThreadData();
	CThreadData* findCurrentThreadData() const;
	void removeCurrentThreadData();
	bool cacheLookup(const CCache& cache, const LObj::CUnicodeString& name,
	                 LObj::CPtr<const LObj::IObject>& object) const;
	void cacheAdd(CCache& cache, const LObj::CUnicodeString& name,
	              LObj::CPtr<const LObj::IObject>& object) const;
	void cacheClean(CCache& cache, bool force) const;
	LObj::CPtr<CModelDataLocator> locatorGet() const;
	template <class Change> void changeLocator(const Change& change);
	LObj::CUnicodeString getMutexName(const LObj::CUnicodeString& name) const;
};

template <class U>
CModelDataCache::TCreator CModelDataCache::ConvertModeDataCreator(LObj::CPtr<U> (*loader)(LObj::CBaseFile&))
{
	LOBJ_CHECK(loader != nullptr);
	return [loader](const CModelDataCache& cache,
	                const LObj::CUnicodeString& name) -> LObj::CPtr<const LObj::IObject> {
		const LObj::CPtr<CModelDataLocator::ILocation> location = cache.Locate(name);
		return location != nullptr ? LObj::CPtr<const LObj::IObject>(loader(location->File()).Ptr())
		                           : nullptr;
	};
}

template <class U>
CModelDataCache::TCreator CModelDataCache::ConvertModeDataCreator(void (*loader)(LObj::CBaseFile&,
                                                                                 LObj::CPtr<U>&))
{
	LOBJ_CHECK(loader != nullptr);
	return [loader](const CModelDataCache& cache,
	                const LObj::CUnicodeString& name) -> LObj::CPtr<const LObj::IObject> {
		const LObj::CPtr<CModelDataLocator::ILocation> location = cache.Locate(name);
		if (location == nullptr) {
			return nullptr;
		}
		LObj::CPtr<U> out;
		loader(location->File(), out);
		return LObj::CPtr<const LObj::IObject>(out.Ptr());
	};
}

template <class T, class Loader>
LObj::CPtr<const T> CModelDataCache::GetData(const LObj::CUnicodeString& name, uint32_t flags, Loader loader,
                                             double age)
{
	const LObj::CPtr<const LObj::IObject> object = getData(name, flags, ConvertModeDataCreator(loader), age);
	const T* result = dynamic_cast<const T*>(object.Ptr());
	LOBJ_CHECK(result != nullptr || object == nullptr);
	return LObj::CPtr<const T>(result);
}

template <class T, class Loader>
LObj::CPtr<T> CModelDataCache::GetMutableData(const LObj::CUnicodeString& name, uint32_t flags, Loader loader,
                                              double age)
{
	const LObj::CPtr<const LObj::IObject> object =
	    getData(name, flags | MDF_PerThread, ConvertModeDataCreator(loader), age);
	// The thread's own instance: nobody else holds it as constant.
	T* result = dynamic_cast<T*>(const_cast<LObj::IObject*>(object.Ptr()));
	LOBJ_CHECK(result != nullptr || object == nullptr);
	return LObj::CPtr<T>(result);
}

} // namespace Cobalt
