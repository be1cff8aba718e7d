/*
 * Tests reference counting, copy-on-write bodies and the critical section, largely by running them
 * on many threads at once. A global counter in a destructor shows how often an object was deleted,
 * and a plain counter guarded by the section shows whether it excludes other threads. Threads are
 * joined before any result is compared.
 */
#include <LObj/CriticalSection.h>
#include <LObj/Object.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace LObj;

namespace {

// Atomic because the last release, and so the destructor, may run on any of the threads.
std::atomic<int> destroyed{0};

class CCounted : public IObject
{
public:
	~CCounted() override { destroyed++; }
};

struct CBody : public CFastObject
{
	std::vector<int> Items;
};

} // namespace

TEST(ObjectTests, PointerReleasedOnManyThreadsDeletesOnce)
{
	for (int round = 0; round < 20; round++) {
		destroyed = 0;
		// The temporary pointer is copied eight times and then goes away, leaving eight references
		// to one object.
		std::vector<CPtr<CCounted>> copies(8, CPtr<CCounted>(new CCounted));
		std::vector<std::thread> threads;
		for (auto& copy : copies) {
			// Moving the pointer into the thread leaves none with the main thread, so the object
			// dies on a worker. The lambda is mutable because Release changes the captured
			// pointer.
			threads.emplace_back([held = std::move(copy)]() mutable {
				for (int i = 0; i < 1000; i++) {
					CPtr<CCounted> extra = held;
				}
				held.Release();
			});
		}
		for (auto& thread : threads) {
			thread.join();
		}
		EXPECT_EQ(destroyed, 1);
	}
}

TEST(ObjectTests, PointerCastsAndNull)
{
	CPtr<IObject> object = new CCounted;
	EXPECT_NE(CheckedCast<CCounted>(object), nullptr);
	// Casting a null pointer gives null and does not raise.
	EXPECT_EQ(CheckedCast<CBody>(CPtr<IObject>()), nullptr);
	CPtr<CCounted> empty;
	EXPECT_FALSE(empty);
	EXPECT_THROW(empty->RefCount(), CInternalError);
}

TEST(ObjectTests, CopyOnWriteUnsharesOnWrite)
{
	CCopyOnWritePtr<CBody> first(new CBody);
	first.CopyOnWrite()->Items.push_back(1);
	CCopyOnWritePtr<CBody> second = first;
	EXPECT_EQ(first.Ptr(), second.Ptr());
	EXPECT_TRUE(first.IsShared());

	// The body has two holders, so the writer gets its own copy of {1} and adds 2 there; the other
	// holder still sees {1}.
	second.CopyOnWrite()->Items.push_back(2);
	EXPECT_NE(first.Ptr(), second.Ptr());
	EXPECT_EQ(first->Items, std::vector<int>({1}));
	EXPECT_EQ(second->Items, std::vector<int>({1, 2}));
	// A body held once is written in place.
	const CBody* before = second.Ptr();
	second.CopyOnWrite()->Items.push_back(3);
	EXPECT_EQ(second.Ptr(), before);
}

TEST(ObjectTests, CriticalSectionIsReentrantAndExclusive)
{
	CCriticalSection section;
	section.Enter();
	section.Enter(); // the owner enters again
	bool otherEntered = true;
	// This needs another thread, as the owner may always enter again. Enter would block here and
	// the join would never return.
	std::thread([&] { otherEntered = section.TryEnter(); }).join();
	EXPECT_FALSE(otherEntered);
	// One Leave for each Enter; with one missing, the threads below would wait forever.
	section.Leave();
	section.Leave();

	int counter = 0;
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; t++) {
		threads.emplace_back([&] {
			for (int i = 0; i < 10000; i++) {
				CCriticalSectionLock lock(section);
				CCriticalSectionLock nested(section);
				counter++;
			}
		});
	}
	for (auto& thread : threads) {
		thread.join();
	}
	// 8 threads times 10000 steps. The counter is not atomic, so a smaller sum would mean lost
	// updates.
	EXPECT_EQ(counter, 80000);
}
