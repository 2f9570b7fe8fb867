#pragma once

// The file the upload benchmarks send: a game event file's worth of lines,
// `size` bytes in all, in a fresh documents directory under the current one.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// Makes the directory, points the kit at it and writes `name` there; returns
// the directory, or nothing when it cannot be made.
inline std::optional<std::string> makeUploadBenchFile(const std::string& name, std::size_t size) {
  std::string directory = (std::filesystem::current_path() / "upload-bench-XXXXXX").string();
  if (!::mkdtemp(directory.data())) return std::nullopt;
  ::setenv("VANTORIX_DOCUMENTS_DIR", directory.c_str(), 1);
  std::ofstream out(directory + "/" + name, std::ios::binary);
  out << "GEV\n1\n";
  const std::string line = "{\"a\": \"" + std::string(40, 'x') + "\", \"e\": \"bench\", \"t\": 123456}\n";
  std::size_t written = 6;
  while (written + line.size() <= size) {
    out << line;
    written += line.size();
  }
  out << std::string(size - written, '\n');
  return directory;
}
