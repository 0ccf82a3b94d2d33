// Reading a small file without ever writing or waiting: anything but a
// regular file is refused before it is read.
#pragma once

#include <string>

// Reads up to `limit` bytes of the regular file at `path` into *contents.
// False when it is missing, not a regular file or unreadable; *error then
// says why.
bool ReadSmallRegularFile(const std::string& path, size_t limit, std::string* contents, std::string* error);
