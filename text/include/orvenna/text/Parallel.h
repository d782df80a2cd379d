// The one way work is spread over threads: a loop over chunks, joined in their order.
#pragma once

#include <cstddef>
#include <functional>

namespace orvenna::text {

// The threads that parallel work runs on: `wanted`, or when it is 0 one for each core the
// calling thread may run on.
unsigned ThreadCount(unsigned wanted = 0);

// Runs work(i) for each chunk i of [0, count) on up to ThreadCount(threads) threads, the
// calling one among them, and join(i) on the calling thread in chunk order, each as soon as
// its chunk is done, so that the results can be taken in while later chunks are still being
// made. Once a work or a join fails, no further chunk starts; when every thread has stopped,
// the first failure in chunk order is raised as it was thrown, of its own type. Where no
// thread can be started, the threads that there are do the work.
void ParallelChunks(size_t count, unsigned threads, const std::function<void(size_t)>& work,
                    const std::function<void(size_t)>& join = nullptr);

}  // namespace orvenna::text
