#include "support/temp_documents.h"

#include <cstdlib>

namespace vantorix::test {

TempDocuments::TempDocuments() : _directory("vantorix-docs"), _path(_directory.path().string()) {
  ::setenv("VANTORIX_DOCUMENTS_DIR", _path.c_str(), 1);
}

TempDocuments::~TempDocuments() { ::unsetenv("VANTORIX_DOCUMENTS_DIR"); }

}  // namespace vantorix::test
