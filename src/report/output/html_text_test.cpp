/*
 * Checks HtmlText against a table of inputs and exact outputs, from markup characters to broken
 * UTF-8.
 */
#include "html_text.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlTextTest, MarkupAndBrokenBytesStayText) {
  static const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"board<i>7</i>.ini", "board&lt;i&gt;7&lt;/i&gt;.ini"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a\" onmouseover='x' b", "a&quot; onmouseover=&#39;x&#39; b"},
      {"R&D &amp;", "R&amp;D &amp;amp;"},
      {"tab\tand\nnewline", "tab\tand\nnewline"},
      {"bell\x07 nul", "bell\xEF\xBF\xBD nul"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},        // valid UTF-8 is kept
      {"cut \xC3", "cut \xEF\xBF\xBD"},                             // a sequence cut short
      {"over \xC0\xBC", "over \xEF\xBF\xBD\xEF\xBF\xBD"},           // an overlong '<'
      {"lone \x80 byte", "lone \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlText(c.in), c.out) << c.in;
  // The length 3 is passed because the literal alone would end at its NUL. The expected text is
  // split in two, since \xBD followed by b would be read as one hex escape.
  EXPECT_EQ(HtmlText(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");
}

}  // namespace
