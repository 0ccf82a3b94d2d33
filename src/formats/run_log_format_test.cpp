/*
 * Pins down the spelling of run log entries by comparing keys and messages with literal text, then
 * parsing them back. A second test does the same for the names of each kind. The literals matter
 * because a mistake shared by formatter and parser would survive a round trip alone.
 */
#include "run_log_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Every entry the program records parses back to its kind, number and value,
// edge values included; the keys have their kind's width.
TEST(RunLogFormatTest, FormattedEntriesParseBackToTheirFigures) {
  // The highest value is allowed but the highest number is not, so the last row pairs number kMax
  // - 1 with value kMax.
  const int64_t kMax = INT64_MAX;
  // The numbers sit on both sides of where padding stops: 999 and 1000 for a pass, 9999 and 10000
  // for a failure. The value 4294967296 is 2^32, which would be lost in 32 bits.
  static const struct {
    EntryKind kind;
    int64_t number;
    int64_t value;
    const char* key;
    const char* message;
  } cases[] = {
      {EntryKind::Pass, 0, 1, "000", "NF Test Times: 1"},
      {EntryKind::ShortWrite, 2, 812, "0002", "NF test err: 812"},
      {EntryKind::Exception, 4, 0, "0004", "NF test exception: 0"},
      {EntryKind::ReadBack, 5, 40, "0005", "NF test read err: 40"},
      {EntryKind::Pass, 999, 1000, "999", "NF Test Times: 1000"},
      {EntryKind::Pass, 1000, 1001, "1000", "NF Test Times: 1001"},
      {EntryKind::ShortWrite, 9999, 0, "9999", "NF test err: 0"},
      {EntryKind::ReadBack, 10000, INT64_C(4294967296), "10000", "NF test read err: 4294967296"},
      {EntryKind::Pass, kMax - 1, kMax, "9223372036854775806", "NF Test Times: 9223372036854775807"},
  };
  for (const auto& c : cases) {
    char key[kEntryKeySize];
    char message[kEntryMessageSize];
    FormatEntryKey(c.kind, c.number, key);
    FormatEntryMessage(c.kind, c.value, message);
    EXPECT_STREQ(key, c.key);
    EXPECT_STREQ(message, c.message);
    ParsedEntry parsed;
    ASSERT_TRUE(ParseEntry(key, message, &parsed)) << key << " = " << message;
    EXPECT_EQ(parsed.kind, c.kind) << key;
    EXPECT_EQ(parsed.number, c.number) << key;
    EXPECT_EQ(parsed.value, c.value) << key;
  }
}

// One name per kind, wherever a kind is named.
TEST(RunLogFormatTest, EachKindHasItsNames) {
  // ReadBack is the kind to watch, as its text, token and JSON names all differ; a mixed-up column
  // would go unnoticed in the other rows.
  static const struct {
    EntryKind kind;
    int keyDigits;
    const char* text;
    const char* token;
    const char* json;
  } cases[] = {
      {EntryKind::Pass, 3, "pass", "pass", "pass"},
      {EntryKind::ShortWrite, 4, "err", "err", "err"},
      {EntryKind::Exception, 4, "exception", "exception", "exception"},
      {EntryKind::ReadBack, 4, "read err", "read-err", "read"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesOf(c.kind).keyDigits, c.keyDigits) << c.text;
    EXPECT_STREQ(NamesOf(c.kind).text, c.text);
    EXPECT_STREQ(NamesOf(c.kind).token, c.token);
    EXPECT_STREQ(NamesOf(c.kind).json, c.json);
  }
}

}  // namespace
