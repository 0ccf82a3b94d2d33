// Reads many inputs at once: a rack's files are independent of each other,
// and loading each is most of a report's time.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// Threads reading at most: enough for a rack, few enough for a shared machine.
constexpr unsigned kMaxReadThreads = 8;

// read(input) for each input, on up to kMaxReadThreads threads; the
// results in the order of `inputs`. `read` must be safe to call from
// several threads at once.
template <typename Out, typename In, typename Read>
std::vector<Out> ReadEach(const std::vector<In>& inputs, Read read) {
  std::vector<Out> out(inputs.size());
  const unsigned threads =
      static_cast<unsigned>(std::min<size_t>({inputs.size(), kMaxReadThreads, std::max(1u, std::thread::hardware_concurrency())}));
  if (threads <= 1) {
    for (size_t k = 0; k < inputs.size(); ++k) out[k] = read(inputs[k]);
    return out;
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t k = next++; k < inputs.size(); k = next++) out[k] = read(inputs[k]);
    });
  }
  for (std::thread& t : pool) t.join();
  return out;
}
