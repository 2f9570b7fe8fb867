#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vantorix::test {

// Sets or clears environment variables and the working directory for one
// test, and puts back what was there before at the end.
class ScopedEnvironment {
 public:
  ScopedEnvironment() : _workingDirectory(std::filesystem::current_path()) {}
  ~ScopedEnvironment() {
    for (const auto& [name, value] : _saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::filesystem::current_path(_workingDirectory);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // Absent clears the variable.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!_saved.count(name)) {
      const char* old = std::getenv(name.c_str());
      _saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  void changeDirectory(const std::filesystem::path& directory) {
    std::filesystem::current_path(directory);
  }

 private:
  std::filesystem::path _workingDirectory;
  std::map<std::string, std::optional<std::string>> _saved;
};

}  // namespace vantorix::test
