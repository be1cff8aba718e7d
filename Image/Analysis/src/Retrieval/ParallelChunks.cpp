/*
 * Every thread, the caller's included, takes chunk numbers from one atomic counter until they run
 * out or a chunk fails, and the first exception is thrown again after the joins.
 */
#include "ParallelChunks.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Image {

void RunInChunks(int count, int chunk, int threads, const std::function<void(int first, int last)>& work)
{
	LOBJ_CHECK(count >= 0 && chunk > 0 && threads > 0);
	// Rounds up: 10 indices in chunks of 4 give 3 chunks, the last one [8, 10).
	const int chunks = count / chunk + (count % chunk != 0 ? 1 : 0);
	std::atomic<int> next{0};
	std::atomic<bool> failed{false};
	std::exception_ptr failure;
	std::mutex failureLock;
	const auto runChunks = [&] {
		for (int c = next++; c < chunks && !failed; c = next++) {
			try {
				work(c * chunk, std::min(count, (c + 1) * chunk));
			} catch (...) {
				const std::lock_guard<std::mutex> lock(failureLock);
				if (!failed.exchange(true)) {
					failure = std::current_exception();
				}
			}
		}
	};
	std::vector<std::thread> workers;
	for (int t = 1; t < std::min(threads, chunks); t++) {
		workers.emplace_back(runChunks);
	}
	runChunks();
	for (std::thread& worker : workers) {
		worker.join();
	}
	// Read without the lock, since the joins have already ended every other writer.
	if (failure) {
		std::rethrow_exception(failure);
	}
}

} // namespace Image
