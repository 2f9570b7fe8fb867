#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace vantorix::service {

// Writes a file under a temporary name in the same folder and renames it into
// place on `commit`, so the file at the final path is always some complete
// version: the old one until the new one is wholly on disk.
class AtomicFileWriter {
 public:
  enum class Commit { Done, Failed, Overtaken };

  // Throws std::runtime_error when the temporary file cannot be made.
  explicit AtomicFileWriter(std::filesystem::path target);
  // For an append after byte `size`: a writer whose new file begins as a copy
  // of the target, when the target holds exactly `size` bytes (no target
  // counts as none); otherwise null.
  // Throws std::runtime_error when the target cannot be read or copied.
  static std::unique_ptr<AtomicFileWriter> continuing(std::filesystem::path target,
                                                      std::uint64_t size);
  // Without a successful commit, removes the temporary file.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Removes, anywhere under `folder`, the temporary files of writers that
  // never finished (the process was killed). For folders whose own files
  // have names without a dot. Returns how many it removed.
  static std::size_t removeLeftovers(const std::filesystem::path& folder);

  bool write(const char* data, std::size_t size);
  // Flushes to disk and replaces the target; commits to one target are
  // serialised. A writer made by `continuing` is Overtaken when the target is
  // no longer the file it copied (another write replaced it meanwhile), so an
  // append never undoes one. On anything but Done the target is left as it was.
  Commit commit();

 private:
  // Whether the target is still the file this writer continues.
  bool targetUnchanged() const;

  std::filesystem::path _target;
  std::filesystem::path _temp;
  int _fd = -1;
  bool _ok = true;
  // For `continuing`: the file copied, held open so that no other file can
  // take its identity, or -1 when there was none.
  bool _continues = false;
  int _baseFd = -1;
  dev_t _baseDevice = 0;
  ino_t _baseInode = 0;
};

}  // namespace vantorix::service
