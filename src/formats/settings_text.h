// The settings document as the bytes the INI library saves it as, in a form
// whose size follows those bytes rather than the library's nodes: the text
// before section "RUN"'s entries, the entries themselves in segments of at
// most about 1 MiB with an index of where each key stands, and the text
// after. Taken from a document the library has loaded; from then on the
// library's document is no longer needed.
//
// An entry is set the way the library's SetValue sets it: a key already in
// the section (matched in any ASCII letter case) gets its new value in its
// place, keeping its comment; any other key is added after the section's
// last key; a document without the section gets it, as "[RUN]", after all
// its sections. The bytes are then those the library's SaveFile would write
// for the same document (in its configuration: no UTF-8, one value per key,
// no multi-line values, "key = value" spacing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "content_parts.h"
#include "settings_document.h"

class SettingsText {
 public:
  // Takes the contents of *document, which is left empty (its memory given
  // back). Throws std::bad_alloc where memory runs out.
  explicit SettingsText(SettingsDocument* document);

  // Sets `key` of the run log section to `value`, as SetValue(section, key,
  // value, no comment, no forced replacement) does. The key is not empty
  // and holds no '=', the value no newline, and neither has a space at
  // either end: the entries the program records.
  void SetRunValue(const char* key, const char* value);

  // The bytes, in order, as SaveFile writes them. Valid until the next
  // SetRunValue.
  ContentParts Parts() const;
  size_t Size() const;

  // The CRC-32 (Crc32) of the run log section's entries, each as the line
  // "key = value\n", in the order the bytes hold them; comments left out.
  // Reads only what changed since it was last asked for, other than
  // entries added at the end.
  uint32_t RunLogCrc() const;

  // Whether the document has a run log section, and its entries in order:
  // the key and value of entry `index`.
  bool HasRunSection() const { return hasRunSection_; }
  size_t RunEntryCount() const { return keyOffsets_.size(); }
  void RunEntry(size_t index, std::string* key, std::string* value) const;

 private:
  // A stretch of whole entries, comments included.
  struct Segment {
    std::string bytes;
    size_t firstEntry = 0;
    bool comments = false;  // holds comment lines (only a loaded entry can have them)
    // The CRC of its entries' lines, comments left out, and their length;
    // stale once a value in it is replaced.
    mutable uint32_t crc = 0;
    mutable uint64_t crcBytes = 0;
    mutable bool crcStale = false;
  };

  size_t SegmentOf(size_t entry) const;
  // Where entry `index`'s key and value start in its segment, and their lengths.
  struct Line {
    size_t segment, key, keySize, value, valueSize;
  };
  Line LineOf(size_t index) const;
  // Adds a line "key = value\n" after the last entry, with `comment`
  // (or none) on the lines before it, as the library writes them.
  void AppendEntry(const char* comment, const char* key, size_t keySize, const char* value, size_t valueSize);
  void ReplaceValue(size_t index, const char* value, size_t valueSize);
  // Cuts segment `index` in two at its middle entry; false where it holds
  // one entry only.
  bool SplitSegment(size_t index);
  void RefreshCrc(const Segment& segment) const;
  // The index of the entry whose key matches `key` in any letter case;
  // false where none does.
  bool FindKey(const char* key, size_t keySize, size_t* index) const;
  void IndexKey(size_t index);
  // Makes the table anew, with room for `entries` keys, and indexes every key.
  void IndexKeys(size_t entries);

  std::string head_;  // everything up to and including the run log section's header
  std::vector<Segment> segments_;
  std::vector<uint32_t> keyOffsets_;  // of each entry's key in its segment
  // Open addressing by the key's hash: entry index + 1, 0 where empty.
  std::vector<uint32_t> keySlots_;
  std::string tail_;  // everything after the run log section's entries
  bool hasRunSection_ = false;
  // Without a run log section: whether the document has a file comment or
  // a section, which the section added would follow.
  bool sectionsBefore_ = false;
};
