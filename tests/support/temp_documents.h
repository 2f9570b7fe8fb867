#pragma once

#include <string>

#include "support/temp_directory.h"

namespace vantorix::test {

// A fresh documents directory for one test: points VANTORIX_DOCUMENTS_DIR at a
// new temporary directory, has the kit read it, and removes it afterwards.
class TempDocuments {
 public:
  TempDocuments();
  ~TempDocuments();
  TempDocuments(const TempDocuments&) = delete;
  TempDocuments& operator=(const TempDocuments&) = delete;

  const std::string& path() const { return _path; }
  std::string file(const std::string& name) const { return _path + "/" + name; }

 private:
  TempDirectory _directory;
  std::string _path;
};

}  // namespace vantorix::test
