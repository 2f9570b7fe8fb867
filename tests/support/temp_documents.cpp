#include "support/temp_documents.h"

#include <cstdlib>

#include "platform/platform.h"

namespace vantorix::test {

TempDocuments::TempDocuments() : _directory("vantorix-docs"), _path(_directory.path().string()) {
  ::setenv("VANTORIX_DOCUMENTS_DIR", _path.c_str(), 1);
  // The kit reads the environment again only when told.
  platform::Platform::process().documents().setDirectory(std::nullopt);
}

TempDocuments::~TempDocuments() {
  ::unsetenv("VANTORIX_DOCUMENTS_DIR");
  platform::Platform::process().documents().setDirectory(std::nullopt);
}

}  // namespace vantorix::test
