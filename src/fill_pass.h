// One pass of the endurance test: fill the free space of a file system with
// one scratch file of identical blocks, delete it, and record the pass.
#pragma once

#include <cstdint>
#include <string>

#include "file_ops.h"
#include "run_log.h"

// Where a pass works: the file system it measures and fills, and the scratch
// file on that same file system.
struct FillTarget {
  std::string fileSystem;
  std::string scratchFile;
};

// Fills `target.scratchFile` (opened "a+") with freeBlocks - 1 blocks of
// blockSize bytes, every block holding the ramp 0x00, 0x01, ..., 0xFF, 0x00, ...
// and each handed to the stream in one write. The first short write or
// exception is recorded in `log` with its zero-based block index and ends the
// writing. The scratch file is closed and deleted at the end. When the block
// buffer cannot be allocated, or the scratch file cannot be opened, nothing is
// written and nothing is recorded.
void RunFillPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t blockSize,
                 uint64_t freeBlocks);

// One whole pass: deletes the scratch file, measures the file system, fills it
// (unless statfs fails), increments *passCounter, records the pass and saves
// the log.
void RunPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t* passCounter);
