// Crash-safe replacement of a file's whole contents, for a settings file that
// other software owns: a kill or a power cut at any moment leaves the file
// whole, with either its old or its new contents.
#pragma once

#include <string>

#include "file_ops.h"

// Suffix of the temporary file written beside the target. The name is fixed,
// so that however often a replacement is interrupted, at most one stray
// temporary file exists.
extern const char kReplaceTempSuffix[];

// Replaces the contents of `path` with `contents`. A symlink at `path` is
// followed: its final target is replaced and the link stays. The new contents
// go to a temporary file in the target's directory, which takes the target's
// mode (and owner, where the process may set it), is synced, renamed over the
// target, and the directory is synced.
//
// Returns true when the target holds `contents` durably. On false the target
// is unchanged and no temporary file is left, with one exception: where the
// directory refuses the temporary file for lack of permission (EACCES, EPERM),
// the target is rewritten in place instead (overwritten from its start, then
// cut to length and synced), which a kill can leave mixed but never empty.
bool ReplaceFileContents(const std::string& path, const std::string& contents, FileOps& ops);
