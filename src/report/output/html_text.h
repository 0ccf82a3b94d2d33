// Text for an HTML page: whatever a file or a capture holds (file names,
// board names, messages) is written as text, never as markup.
#pragma once

#include <string>

// `text` with & < > " ' as character references, so that it stays text
// inside an element and inside a quoted attribute. Control characters other
// than tab and newline, and bytes that are not valid UTF-8, become U+FFFD.
std::string HtmlText(const std::string& text);

// Appends HtmlText(text) to `out`.
void AppendHtmlText(std::string* out, const std::string& text);
