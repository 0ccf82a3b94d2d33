// Reading a file that may stand where something else should: a FIFO, a
// device node or a directory is refused before it is opened, so reading
// never waits for a writer and never acts on a device.
#pragma once

#include <cstddef>
#include <string>

// Reads at most `limit` bytes of the regular file at `path` (symlinks
// followed) into *contents. False when it is missing, not a regular file or
// cannot be read; *error then says why, and *contents holds nothing.
bool ReadRegularFile(const std::string& path, size_t limit, std::string* contents, std::string* error);
