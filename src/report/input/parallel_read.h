// Reads many inputs at once: a rack's files are independent of each other,
// and loading each is most of a report's time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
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
  const auto work = [&] {
    for (size_t k = next++; k < count; k = next++) task(k);
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  // A thread the system will not start (a small board at its limit) leaves
  // its share to the others, this one among them.
  for (size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : pool) t.join();
}
