#pragma once
// Work split into fixed chunks of indices that worker threads take one after another: what a chunk
// computes depends on its indices only, never on the thread that ran it or on the thread count.

#include <functional>

namespace Image {

// Runs work(first, last) for the chunks [0, chunk), [chunk, 2·chunk) … of [0, count) on at most
// `threads` threads, the calling one among them. The first exception of any chunk is thrown again
// here once every thread has stopped; chunks not yet started then are skipped.
void RunInChunks(int count, int chunk, int threads, const std::function<void(int first, int last)>& work);

} // namespace Image
