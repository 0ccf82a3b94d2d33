/*
 * Turns any bytes into text for an HTML page, in content or in a quoted attribute. AppendHtmlText
 * copies valid UTF-8 whole, escapes the markup characters and puts U+FFFD for what it cannot show;
 * HtmlText wraps it for a new string.
 */
#include "report/html_text.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence of 2 to 4 bytes at the start of
// `s` (of `n` bytes), or 0 when there is none.
size_t MultibyteLength(const unsigned char* s, size_t n) {
  size_t len;
  // The smallest code point that needs this length; it refuses overlong forms such as C0 AF, which
  // would decode to 0x2F.
  unsigned min;
  if ((s[0] & 0xE0) == 0xC0) {
    len = 2, min = 0x80;
  } else if ((s[0] & 0xF0) == 0xE0) {
    len = 3, min = 0x800;
  } else if ((s[0] & 0xF8) == 0xF0) {
    len = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  // Keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
  unsigned code = s[0] & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (s[k] & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

void AppendHtmlText(std::string* out, const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c >= 0x80) {
      const size_t len = MultibyteLength(s + i, n - i);
      if (len == 0) {
        out->append(kReplacement);
        // Steps over one byte only, so that in E2 followed by '<' the '<' is still seen and
        // escaped.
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
