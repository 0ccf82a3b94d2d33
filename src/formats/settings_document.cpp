#include "settings_document.h"

#include <cstdint>

#include "regular_file.h"

bool LoadSettingsFile(const std::string& path, SettingsDocument* document, size_t* bytes, std::string* error) {
  std::string data;
  if (!ReadRegularFile(path, SIZE_MAX, &data, error)) return false;
  // Such a file, torn by a power cut say, is left for a person to mend.
  if (data.find('\0') != std::string::npos) {
    *error = "holds a NUL byte (torn by a power cut?); nftest does not start on it";
    return false;
  }
  // An empty file is an empty document.
  const SI_Error rc = data.empty() ? SI_OK : document->LoadData(data.data(), data.size());
  if (rc != SI_OK) {
    *error = rc == SI_NOMEM ? "out of memory" : "cannot be parsed";
    return false;
  }
  if (bytes != nullptr) *bytes = data.size();
  return true;
}
