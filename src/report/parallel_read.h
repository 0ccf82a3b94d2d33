// Reads many inputs at once: a rack's files are independent of each other,
// and loading each is most of a report's time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// Threads reading at most: enough for a rack, few enough for a shared machine.
constexpr unsigned kMaxReadThreads = 8;

// task(0) ... task(count - 1), each once, on up to kMaxReadThreads threads,
// taken in that order; returns when all are done. `task` must be safe to
// call from several threads at once, for different k.
template <typename Task>
void RunEach(size_t count, Task task) {
  const size_t threads = std::min<size_t>({count, kMaxReadThreads, std::max(1u, std::thread::hardware_concurrency())});
  if (threads <= 1) {
    for (size_t k = 0; k < count; ++k) task(k);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t k = next++; k < count; k = next++) task(k);
    });
  }
  for (std::thread& t : pool) t.join();
}
