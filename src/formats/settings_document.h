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

#include <cstddef>
#include <string>

// Case-insensitive names; no UTF-8 handling, one value per key, no
// multi-line values.
class SettingsDocument : public CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>> {
 public:
  SettingsDocument() : CSimpleIniTempl(/*isUtf8=*/false, /*multiKey=*/false, /*multiLine=*/false) {}
};

// Loads the settings file at `path` into *document, as the endurance test
// starts on it: a regular file only (see ReadRegularFile), and none holding
// a NUL byte, since the library stops parsing there and a save would drop
// what follows. *bytes (where given) gets the file's size. False with
// *error saying why; *document is then not to be used.
bool LoadSettingsFile(const std::string& path, SettingsDocument* document, size_t* bytes, std::string* error);
