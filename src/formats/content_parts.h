// A file's contents held in parts, written one after another as if joined:
// a large document saved without first being copied into one buffer.
#pragma once

#include <cstddef>
#include <vector>

struct ContentPart {
  const char* data;
  size_t size;
};
using ContentParts = std::vector<ContentPart>;
