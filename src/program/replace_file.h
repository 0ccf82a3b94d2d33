// Replacement of a settings file's whole contents, for a file that other
// software owns: crash-safe wherever a fresh copy can stand in for the file
// with everything about it kept, and rewritten in place everywhere else.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "content_parts.h"
#include "file_ops.h"

// Replaces the contents of `path` (symlinks followed: the final target is
// replaced, the links stay) with `contents`. The copy's name is the target's
// with NFTEST_TEMP_SUFFIX: fixed, so that however often a replacement is
// interrupted, at most one stray copy exists. Nothing is changed unless the
// process may open the target for writing, and the target is a regular file.
//
// Crash-safe: where the target has one link and its owner, mode and
// extended attributes can be given to a copy, the copy is written beside it,
// synced, renamed over it, and the directory is synced; a kill or power cut
// leaves the old or the new contents. Where not, or where the copy fails
// for another reason than ENOSPC, EDQUOT, EROFS or EIO, the target is
// rewritten in place: room for the new length is reserved first, then it is
// overwritten from its start, cut to length and synced. A kill during that
// rewrite can leave a mix of old and new contents.
//
// True when the target durably holds `contents`. On false, errno says why, and:
//  - the target is as it was and no copy is left, except that
//  - a failed directory sync leaves the new contents in place, not yet durable;
//  - a write or sync failing within an in-place rewrite, once the room is
//    reserved, leaves the target with a mix of old and new contents.
bool ReplaceFileContents(const std::string& path, const std::string& contents, FileOps& ops);

// The same, with the contents in parts: what the parts hold, in their order.
bool ReplaceFileContents(const std::string& path, const ContentParts& contents, FileOps& ops);
