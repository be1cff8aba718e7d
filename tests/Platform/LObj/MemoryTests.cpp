/*
 * Checks where memory comes from and goes back to. A counting manager is made current through a
 * scoped switcher; objects, arrays and maps are then created and destroyed, and the counts tell
 * which of them used it. Blocks must be returned while the counting manager is still alive, so the
 * inner scopes end before the counts are compared. Time, processor count and text streams are
 * covered too.
 */
#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Memory.h>
#include <LObj/Object.h>
#include <LObj/System.h>
#include <LObj/TextStream.h>

#include <gtest/gtest.h>

#include <thread>

using namespace LObj;

namespace {

// Counts what passes through it.
class CCountingManager : public IMemoryManager
{
public:
	int Allocations = 0;
	int Frees = 0;

	void* Alloc(size_t size) override
	{
		Allocations++;
		// Uses the global operator new, which does not come back to this manager, so one request
		// counts once.
		return ::operator new(size);
	}
	void Free(void* block) override
	{
		Frees++;
		::operator delete(block);
	}
};

// The base class sends new and delete of this type to the manager that is current at the time.
class CManaged : public CAllocatedOn<CurrentMemoryManager>
{
public:
	int Value = 5;
};

} // namespace

TEST(MemoryTests, SwitcherScopesTheCurrentManagerPerThread)
{
	CCountingManager counting;
	IMemoryManager* const original = CMemoryManagerSwitcher::CurrentManager();
	{
		const CMemoryManagerSwitcher outer(&counting);
		EXPECT_EQ(CMemoryManagerSwitcher::CurrentManager(), &counting);
		auto object = std::make_unique<CManaged>();
		void* block = doAlloc(16);
		doFree(block);
		// Freeing null must not reach the manager, or the count of frees below would be 3.
		doFree(nullptr);
		{
			// Switching to null brings back the default manager, so the memory of the array below
			// is not counted.
			const CMemoryManagerSwitcher inner(nullptr);
			EXPECT_EQ(CMemoryManagerSwitcher::CurrentManager(), original);
			CArray<int, CManagerAllocator<int, CurrentMemoryManager>> numbers;
			numbers.Add(1);
		}
		// Another thread keeps its own current manager.
		std::thread([&] { EXPECT_EQ(CMemoryManagerSwitcher::CurrentManager(), original); }).join();
		object.reset();
		// Placement new builds in the given storage, so it adds to neither count.
		alignas(CManaged) unsigned char place[sizeof(CManaged)];
		CManaged* placed = new (place) CManaged;
		EXPECT_EQ(placed->Value, 5);
	}
	// The two are the object from make_unique and the 16-byte block.
	EXPECT_EQ(counting.Allocations, 2);
	EXPECT_EQ(counting.Frees, 2);
	EXPECT_EQ(CMemoryManagerSwitcher::CurrentManager(), original);
}

TEST(MemoryTests, HeapAndRuntimeHeap)
{
	CHeapManager heap;
	// A heap manager cannot allocate until Create has succeeded.
	EXPECT_THROW(heap.Alloc(8), CInternalError);
	ASSERT_TRUE(heap.Create(0));
	void* block = nullptr;
	{
		const CMemoryManagerSwitcher switcher(&heap);
		block = doAlloc(100);
	}
	// Blocks of the built-in managers may be freed through any of them.
	RuntimeHeap::Free(block);
	CArray<int, CManagerAllocator<int, RuntimeHeap>> numbers;
	numbers.SetSize(1000);
	EXPECT_EQ(numbers.Size(), 1000);
}

TEST(MemoryTests, TimeProcessorsAndTextStream)
{
	CSystemTime time;
	ASSERT_TRUE(CTime::GetCurrentTime().GetAsSystemTime(time));
	EXPECT_GE(time.wYear, 2024);
	EXPECT_GE(time.wMonth, 1);
	EXPECT_LE(time.wMonth, 12);
	EXPECT_GE(GetLogicalProcessorsCount(), 1);

	CTextStream memory;
	memory << "Cross-validation part " << 1 << L"/" << int64_t{5} << "\r\n" << L"ä";
	// Narrow and wide pieces end up as one UTF-8 text; the wide ä becomes the two bytes C3 A4.
	EXPECT_EQ(memory.GetText(), "Cross-validation part 1/5\r\n\xC3\xA4");
	CMemoryFile file;
	CTextStream onFile(&file);
	onFile << L"Training\r\n";
	// Eight letters plus CR and LF, one byte each.
	EXPECT_EQ(file.GetLength(), 10);
}

TEST(MemoryTests, FastArrayTakesItsMemoryFromTheManager)
{
	CCountingManager counting;
	const CMemoryManagerSwitcher switcher(&counting);
	{
		CFastArray<int16_t, 2, CurrentMemoryManager> row;
		row.Add(int16_t{32767});
		CFastArray<int16_t, 2, RuntimeHeap> runtime;
		runtime.Add(int16_t{1});
		CFastArray<int16_t, 2> plain;
		plain.Add(int16_t{1});
	}
	// Only the first array counts: its single item costs one block. The other two name the runtime
	// heap or take the default and pass the current manager by.
	EXPECT_EQ(counting.Allocations, 1);
	EXPECT_EQ(counting.Frees, 1);
}

TEST(MemoryTests, MapsTakeTheirMemoryFromTheManager)
{
	CCountingManager counting;
	const CMemoryManagerSwitcher switcher(&counting);
	{
		CMap<int, int, CDefaultHash<int>, CurrentMemoryManager> map;
		map.Set(1, 2);
		CHashTable<int, CDefaultHash<int>, RuntimeHeap> runtime;
		runtime.Add(1);
	}
	// How many blocks a map needs is left open; what counts is that it asks this manager and
	// returns each block.
	EXPECT_GT(counting.Allocations, 0);
	EXPECT_EQ(counting.Frees, counting.Allocations);
}

TEST(MemoryTests, ObjectsComeFromTheCurrentManager)
{
	class CObject : public IObject
	{
	};
	CCountingManager counting;
	{
		const CMemoryManagerSwitcher switcher(&counting);
		CPtr<CObject> object = new CObject;
		// Drops the only reference, which deletes the object while the counting manager is still
		// current.
		object.Release();
	}
	EXPECT_EQ(counting.Allocations, 1);
	EXPECT_EQ(counting.Frees, 1);
}
