// One pass of the endurance test: fill the free space of a file system with
// one scratch file, sync and delete it, and record the pass.
#pragma once

#include <cstdint>
#include <string>

#include "file_ops.h"
#include "run_log.h"

// Where a pass works: the mount point of the file system it measures and
// fills, and the scratch file on that same file system.
struct FillTarget {
  std::string mountPoint;
  std::string scratchFile;
};

// The fill step of pass `passNumber`: appends freeBlocks - 1 blocks of
// blockSize bytes (see BlockPool) to `target.scratchFile`, each in one write
// to a stream opened "a+", syncs the file and deletes it. The first refused
// write is recorded with its block index and ends the writing; a failed sync
// is recorded with the number of blocks written, unless a write already was.
// Nothing is written or recorded when the blocks cannot be allocated or the
// scratch file cannot be opened.
void RunFillPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t blockSize,
                 uint64_t freeBlocks, int64_t passNumber);

// The whole pass: deletes the scratch file, measures the file system, fills
// it (unless statfs fails), counts the pass in *passCounter, records it and
// saves the log.
void RunPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t* passCounter);
