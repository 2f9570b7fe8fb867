#include "support/temp_documents.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vantorix::test {

TempDocuments::TempDocuments() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantorix-docs-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  _path = pattern;
  ::setenv("VANTORIX_DOCUMENTS_DIR", _path.c_str(), 1);
}

TempDocuments::~TempDocuments() {
  ::unsetenv("VANTORIX_DOCUMENTS_DIR");
  std::error_code error;
  std::filesystem::remove_all(_path, error);
}

}  // namespace vantorix::test
