#include "settings_text.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "crc32.h"
#include "fixed_names.h"

namespace {

// A segment is closed once an entry would take it past this: large enough
// that a save is a few dozen writes, small enough that replacing a value
// moves little.
constexpr size_t kSegmentBytes = size_t(1) << 20;

// The library's case-insensitive match (SI_GenericNoCase): ASCII letters only.
char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

uint32_t HashKey(const char* key, size_t size) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t k = 0; k < size; ++k) hash = (hash ^ static_cast<unsigned char>(LowerCase(key[k]))) * 16777619u;
  return hash;
}

bool SameKey(const char* a, size_t aSize, const char* b, size_t bSize) {
  if (aSize != bSize) return false;
  for (size_t k = 0; k < aSize; ++k) {
    if (LowerCase(a[k]) != LowerCase(b[k])) return false;
  }
  return true;
}

// A key the library never loads (no key is empty or holds '='), written
// where the run log's entries go so that the library's own rendering shows
// where they start: its line "= = " is the only line of the rendering that
// starts with '='.
constexpr char kMarkKey[] = "=";
constexpr char kMarkLine[] = "\n= = \n";

}  // namespace

SettingsText::SettingsText(SettingsDocument* document) {
  const SettingsDocument::TKeyVal* run = document->GetSection(NFTEST_RUN_SECTION);
  if (run == nullptr) {
    if (document->Save(head_, true) != SI_OK) throw std::bad_alloc();
    // A file that starts with the UTF-8 signature turns the library's UTF-8
    // mode on, and the save writes the signature back.
    const size_t signature = document->IsUnicode() ? sizeof SI_UTF8_SIGNATURE - 1 : 0;
    // A file comment renders something past the signature; a section may
    // not (one without a name and without keys, from a line "[]").
    SettingsDocument::TNamesDepend sections;
    document->GetAllSections(sections);
    sectionsBefore_ = head_.size() > signature || !sections.empty();
    document->Reset();
    return;
  }
  hasRunSection_ = true;
  // The section's name as the document has it, in its own letter case.
  const char* name = nullptr;
  {
    SettingsDocument::TNamesDepend sections;
    document->GetAllSections(sections);
    for (const auto& section : sections) {
      if (document->GetSection(section.pItem) == run) name = section.pItem;
    }
  }
  {
    std::vector<const SettingsDocument::TKeyVal::value_type*> keys;
    keys.reserve(run->size());
    for (const auto& item : *run) keys.push_back(&item);
    std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return a->first.nOrder < b->first.nOrder; });
    keyOffsets_.reserve(keys.size());
    for (const auto* item : keys) {
      const char* value = item->second != nullptr ? item->second : "";
      AppendEntry(item->first.pComment, item->first.pItem, strlen(item->first.pItem), value, strlen(value));
    }
  }
  // The library renders everything else. Its keys of the section are no
  // longer needed: a document as loaded holds its strings in one block that
  // Reset frees, so emptying the section's map frees its nodes.
  const_cast<SettingsDocument::TKeyVal*>(run)->clear();
  document->SetValue(name, kMarkKey, "", nullptr, false);
  std::string rendered;
  if (document->Save(rendered, true) != SI_OK) throw std::bad_alloc();
  document->Reset();
  const size_t mark = rendered.find(kMarkLine);
  if (mark == std::string::npos) throw std::bad_alloc();  // the mark's SetValue ran out of memory
  head_.assign(rendered, 0, mark + 1);
  tail_.assign(rendered, mark + sizeof kMarkLine - 1, std::string::npos);
  rendered = std::string();

  for (const Segment& segment : segments_) RefreshCrc(segment);
  // The table of keys is made when the first entry is set, not here: what
  // the start reads of the entries meanwhile needs the memory more.
}

void SettingsText::SetRunValue(const char* key, const char* value) {
  if (!hasRunSection_) {
    // After all sections; the library puts a blank line pair between sections.
    if (sectionsBefore_) head_ += "\n\n";
    head_ += "[" NFTEST_RUN_SECTION "]\n";
    hasRunSection_ = true;
  }
  if (keySlots_.empty() && !keyOffsets_.empty()) IndexKeys(keyOffsets_.size());
  const size_t keySize = strlen(key), valueSize = strlen(value);
  size_t index;
  if (FindKey(key, keySize, &index)) {
    ReplaceValue(index, value, valueSize);
    return;
  }
  AppendEntry(nullptr, key, keySize, value, valueSize);
  if (2 * keyOffsets_.size() > keySlots_.size()) {
    IndexKeys(keyOffsets_.size());
  } else {
    IndexKey(keyOffsets_.size() - 1);
  }
}

void SettingsText::IndexKeys(size_t entries) {
  size_t slots = 16;
  while (slots < 2 * entries) slots *= 2;
  keySlots_.assign(slots, 0);
  for (size_t k = 0; k < keyOffsets_.size(); ++k) IndexKey(k);
}

ContentParts SettingsText::Parts() const {
  ContentParts parts;
  parts.reserve(segments_.size() + 2);
  if (!head_.empty()) parts.push_back({head_.data(), head_.size()});
  for (const Segment& segment : segments_) parts.push_back({segment.bytes.data(), segment.bytes.size()});
  if (!tail_.empty()) parts.push_back({tail_.data(), tail_.size()});
  return parts;
}

size_t SettingsText::Size() const {
  size_t size = head_.size() + tail_.size();
  for (const Segment& segment : segments_) size += segment.bytes.size();
  return size;
}

uint32_t SettingsText::RunLogCrc() const {
  uint32_t crc = 0;
  for (const Segment& segment : segments_) {
    if (segment.crcStale) RefreshCrc(segment);
    crc = Crc32Combine(crc, segment.crc, segment.crcBytes);
  }
  return crc;
}

void SettingsText::RunEntry(size_t index, std::string* key, std::string* value) const {
  const Line line = LineOf(index);
  const std::string& bytes = segments_[line.segment].bytes;
  key->assign(bytes, line.key, line.keySize);
  value->assign(bytes, line.value, line.valueSize);
}

size_t SettingsText::SegmentOf(size_t entry) const {
  const auto after = std::upper_bound(segments_.begin(), segments_.end(), entry,
                                      [](size_t e, const Segment& s) { return e < s.firstEntry; });
  return static_cast<size_t>(after - segments_.begin()) - 1;
}

SettingsText::Line SettingsText::LineOf(size_t index) const {
  Line line;
  line.segment = SegmentOf(index);
  const std::string& bytes = segments_[line.segment].bytes;
  line.key = keyOffsets_[index];
  // "key = value\n": the key holds no '=', the value no newline.
  const char* at = bytes.data() + line.key;
  const char* equals = static_cast<const char*>(memchr(at, '=', bytes.size() - line.key));
  line.keySize = static_cast<size_t>(equals - at) - 1;
  line.value = line.key + line.keySize + 3;
  const char* end = static_cast<const char*>(memchr(bytes.data() + line.value, '\n', bytes.size() - line.value));
  line.valueSize = static_cast<size_t>(end - bytes.data()) - line.value;
  return line;
}

void SettingsText::AppendEntry(const char* comment, const char* key, size_t keySize, const char* value,
                               size_t valueSize) {
  // A comment line pair as the library writes it: a blank line, then the
  // comment's lines, each ended by a newline.
  const size_t commentSize = comment != nullptr ? 1 + strlen(comment) + 1 : 0;
  const size_t lineSize = keySize + 3 + valueSize + 1;
  if (segments_.empty() ||
      (!segments_.back().bytes.empty() && segments_.back().bytes.size() + commentSize + lineSize > kSegmentBytes)) {
    segments_.emplace_back();
    segments_.back().firstEntry = keyOffsets_.size();
    segments_.back().bytes.reserve(kSegmentBytes);
  }
  Segment& segment = segments_.back();
  if (comment != nullptr) {
    segment.bytes += '\n';
    segment.bytes += comment;
    segment.bytes += '\n';
    segment.comments = true;
  }
  const size_t at = segment.bytes.size();
  segment.bytes.append(key, keySize).append(" = ").append(value, valueSize) += '\n';
  keyOffsets_.push_back(static_cast<uint32_t>(at));
  if (!segment.crcStale) {
    segment.crc = Crc32(segment.crc, segment.bytes.data() + at, lineSize);
    segment.crcBytes += lineSize;
  }
}

void SettingsText::ReplaceValue(size_t index, const char* value, size_t valueSize) {
  Line line = LineOf(index);
  if (valueSize > line.valueSize) {
    const Segment& full = segments_[line.segment];
    // A segment that would have to grow is cut in two instead, so that no
    // segment's buffer doubles.
    if (full.bytes.size() + (valueSize - line.valueSize) > full.bytes.capacity() && SplitSegment(line.segment)) {
      line = LineOf(index);
    }
  }
  Segment& segment = segments_[line.segment];
  segment.bytes.replace(line.value, line.valueSize, value, valueSize);
  // The entries after it in its segment move by the difference.
  const size_t end = line.segment + 1 < segments_.size() ? segments_[line.segment + 1].firstEntry : keyOffsets_.size();
  const uint32_t grown = static_cast<uint32_t>(valueSize - line.valueSize);  // modulo 2^32
  for (size_t k = index + 1; k < end; ++k) keyOffsets_[k] += grown;
  segment.crcStale = true;
}

bool SettingsText::SplitSegment(size_t index) {
  const size_t first = segments_[index].firstEntry;
  const size_t end = index + 1 < segments_.size() ? segments_[index + 1].firstEntry : keyOffsets_.size();
  if (end - first < 2) return false;
  const size_t middle = first + (end - first) / 2;
  // The second half starts where the line before it ends, with its comment.
  const Line before = LineOf(middle - 1);
  const size_t cut = before.value + before.valueSize + 1;
  Segment second;
  second.bytes.reserve(kSegmentBytes);
  second.bytes.assign(segments_[index].bytes, cut, std::string::npos);
  second.firstEntry = middle;
  second.comments = segments_[index].comments;
  second.crcStale = true;
  for (size_t k = middle; k < end; ++k) keyOffsets_[k] -= static_cast<uint32_t>(cut);
  segments_[index].bytes.resize(cut);
  segments_[index].crcStale = true;
  segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(second));
  return true;
}

void SettingsText::RefreshCrc(const Segment& segment) const {
  if (!segment.comments) {
    segment.crc = Crc32(0, segment.bytes.data(), segment.bytes.size());
    segment.crcBytes = segment.bytes.size();
  } else {
    const size_t first = segment.firstEntry;
    const size_t end = &segment != &segments_.back() ? (&segment + 1)->firstEntry : keyOffsets_.size();
    segment.crc = 0;
    segment.crcBytes = 0;
    for (size_t k = first; k < end; ++k) {
      const Line line = LineOf(k);
      const size_t size = line.value + line.valueSize + 1 - line.key;
      segment.crc = Crc32(segment.crc, segment.bytes.data() + line.key, size);
      segment.crcBytes += size;
    }
  }
  segment.crcStale = false;
}

bool SettingsText::FindKey(const char* key, size_t keySize, size_t* index) const {
  if (keySlots_.empty()) return false;
  const size_t mask = keySlots_.size() - 1;
  for (size_t slot = HashKey(key, keySize) & mask; keySlots_[slot] != 0; slot = (slot + 1) & mask) {
    const size_t candidate = keySlots_[slot] - 1;
    const Line line = LineOf(candidate);
    if (SameKey(segments_[line.segment].bytes.data() + line.key, line.keySize, key, keySize)) {
      *index = candidate;
      return true;
    }
  }
  return false;
}

void SettingsText::IndexKey(size_t index) {
  const Line line = LineOf(index);
  const size_t mask = keySlots_.size() - 1;
  size_t slot = HashKey(segments_[line.segment].bytes.data() + line.key, line.keySize) & mask;
  while (keySlots_[slot] != 0) slot = (slot + 1) & mask;
  keySlots_[slot] = static_cast<uint32_t>(index + 1);
}
