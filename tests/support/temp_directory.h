#pragma once

#include <filesystem>
#include <string>

namespace vantorix::test {

// A new, empty temporary directory, removed with all it holds at the end.
class TempDirectory {
 public:
  // `prefix` starts the directory's name, to tell whose it is when one is left behind.
  explicit TempDirectory(const std::string& prefix = "vantorix");
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return _path; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return _path / name; }

 private:
  std::filesystem::path _path;
};

}  // namespace vantorix::test
