#pragma once

#include <cstddef>
#include <filesystem>

namespace vantorix::service {

// Writes a file under a temporary name in the same folder and renames it into
// place on `commit`, so the file at the final path is always some complete
// version: the old one until the new one is wholly on disk.
class AtomicFileWriter {
 public:
  // Throws std::runtime_error when the temporary file cannot be made.
  explicit AtomicFileWriter(std::filesystem::path target);
  // Without a successful commit, removes the temporary file.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Removes, anywhere under `folder`, the temporary files of writers that
  // never finished (the process was killed). For folders whose own files
  // have names without a dot. Returns how many it removed.
  static std::size_t removeLeftovers(const std::filesystem::path& folder);

  bool write(const char* data, std::size_t size);
  // Flushes to disk and replaces the target. False on any failure; the target
  // is then left as it was.
  bool commit();

 private:
  std::filesystem::path _target;
  std::filesystem::path _temp;
  int _fd = -1;
  bool _ok = true;
};

}  // namespace vantorix::service
