// Text helpers shared by the report's outputs (text, JSON, the page).
#pragma once

#include <cstddef>
#include <string>

// printf into a string, of at most 511 bytes: the lines of a report.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The length of the valid UTF-8 sequence at the start of `s` (of `n`
// bytes, n > 0): 1 for an ASCII byte, 2 to 4 for a well-formed multibyte
// character, 0 for none (a stray byte, an overlong form, a surrogate, a
// cut sequence).
size_t Utf8Length(const unsigned char* s, size_t n);
