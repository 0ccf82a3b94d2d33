/*
 * Escapes text byte by byte: ASCII goes through the switch, and multi-byte UTF-8 sequences are
 * copied whole.
 */
#include "html_text.h"

#include "report_text.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

void AppendHtmlText(std::string* out, const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c >= 0x80) {
      const size_t len = Utf8Length(s + i, n - i);
      if (len == 0) {
        out->append(kReplacement);
        // Only this one byte is replaced and reading resumes at the next, so the two bytes C0 BC
        // give two replacement characters and no valid character after a broken byte is swallowed.
        ++i;
      } else {
        out->append(text, i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '&': out->append("&amp;"); break;
      case '<': out->append("&lt;"); break;
      case '>': out->append("&gt;"); break;
      case '"': out->append("&quot;"); break;
      case '\'': out->append("&#39;"); break;
      // Both pass unchanged and so must be caught before the control character test below.
      case '\t':
      case '\n': out->push_back(static_cast<char>(c)); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out->append(kReplacement);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
}

std::string HtmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendHtmlText(&out, text);
  return out;
}
