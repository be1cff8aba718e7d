#pragma once
// Runs work(i) for i in [0, count) on a few threads, each index once; the first exception a work item
// throws is rethrown once every thread has stopped.

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace QualityTraining {

template <class TWork> void ParallelFor(int count, int threads, const TWork& work)
{
	std::atomic<int> next{0};
	std::exception_ptr failure;
	std::mutex failureLock;
	const auto run = [&] {
		for (int i = next++; i < count; i = next++) {
			try {
				work(i);
			} catch (...) {
				const std::lock_guard<std::mutex> lock(failureLock);
				if (!failure) {
					failure = std::current_exception();
				}
				next = count;
			}
		}
	};
	std::vector<std::thread> pool;
	for (int t = 1; t < std::min(threads, count); t++) {
		pool.emplace_back(run);
	}
	run();
	for (std::thread& thread : pool) {
		thread.join();
	}
	if (failure) {
		std::rethrow_exception(failure);
	}
}

} // namespace QualityTraining
