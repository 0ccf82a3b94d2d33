// The settings document: the INI library's document type with the options
// the settings file is loaded and saved with. One definition, so that the
// run log, its readers and the benchmarks all work on the same document.
#pragma once

// Debian's packaged SimpleIni.h keeps its member definitions behind
// SI_IMPLEMENTATION. SI_NO_CONVERSION takes the file as plain bytes, so the
// static binary needs no conversion library.
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include <SimpleIni.h>

// Case-insensitive names; no UTF-8 handling, one value per key, no
// multi-line values.
class SettingsDocument : public CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>> {
 public:
  SettingsDocument() : CSimpleIniTempl(/*isUtf8=*/false, /*multiKey=*/false, /*multiLine=*/false) {}
};
