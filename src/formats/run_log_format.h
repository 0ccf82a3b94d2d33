// The run log's entries as section "RUN" of the settings file holds them,
// shared by the program that writes them and the reader that reads them:
// the kinds of entry, their messages and the widths of their keys. No other
// file spells an entry out.
//
//   000 = NF Test Times: 1        a pass: key of at least 3 digits
//   0001 = NF test err: 812       a failure: key of at least 4 digits
//
// A key is the entry number, zero-padded to its kind's width; a wider
// number is written without padding, so "1002" may be either kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class EntryKind {
  Pass,  // "NF Test Times: P", P the pass number of its start, from 1
  // "NF test err: J": a block write accepted fewer bytes than the block
  // size, the write-back or sync at the end of the fill failed, or the file
  // system refused to open the scratch file (recorded as block 0).
  ShortWrite,
  // "NF test exception: J": an exception was raised while block J was
  // written. The platform's stream never throws, so only a test's can.
  Exception,
  // "NF test read err: J": block J read back different from what was
  // written, was missing from the file, or its read failed.
  ReadBack,
};

// The kind of a failure entry: any EntryKind but Pass.
using FailureKind = EntryKind;

// How each kind of entry is spelled, in the run log and wherever it is named.
struct EntryKindNames {
  const char* message;  // the value before its number: "NF test err: "
  int keyDigits;        // 3 for a pass, 4 for a failure
  const char* text;     // as the kernel log's lines and the text report name it: "read err"
  const char* token;    // in test case names and CSS classes: "read-err"
  const char* json;     // in nftest-report's JSON: "read"
};
const EntryKindNames& NamesOf(EntryKind kind);

// The failure kinds, in the order reports list them.
constexpr EntryKind kFailureKinds[] = {EntryKind::ShortWrite, EntryKind::ReadBack, EntryKind::Exception};

// Longest key and message, with their NUL: any int64_t fits.
constexpr size_t kEntryKeySize = 24;
constexpr size_t kEntryMessageSize = 128;

// The key of entry `number` of `kind` into `key`, and its value into
// `message`, as the program records them. Returns the message's length.
void FormatEntryKey(EntryKind kind, int64_t number, char (&key)[kEntryKeySize]);
size_t FormatEntryMessage(EntryKind kind, int64_t value, char (&message)[kEntryMessageSize]);

// One entry as read back.
struct ParsedEntry {
  int64_t number = 0;  // the entry number that the key spells
  EntryKind kind = EntryKind::Pass;
  int64_t value = 0;  // the pass number, or the block index of a failure
};

// Whether `key` = `value` is an entry the program writes: the value one of
// the messages followed by decimal digits alone, and the key its kind's
// zero-padded width ("002" a pass, "0002" a failure, "1002" either; never
// "02" nor "01002"). The highest number is refused, so that every entry
// has a successor.
bool ParseEntry(const char* key, const char* value, ParsedEntry* out);

// Parses `text`, all decimal digits, into *value; false when it is empty,
// holds anything else, or exceeds int64_t.
bool ParseDecimal(const char* text, int64_t* value);
