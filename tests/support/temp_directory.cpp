/*
 * Makes a uniquely named directory and deletes its whole tree on destruction.
 */
#include "support/temp_directory.h"

#include <cstdlib>
#include <stdexcept>

namespace vantorix::test {

TempDirectory::TempDirectory(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the final name over the X's in pattern itself.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  _path = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code error;
  std::filesystem::remove_all(_path, error);
}

}  // namespace vantorix::test
