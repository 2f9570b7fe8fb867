#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorix::evt {

enum class EventFileKind { game, input, unknown };

/// The text used for a kind in summaries and output ("game", "input", "unknown").
const char* eventFileKindName(EventFileKind kind);

/// Raised when a file cannot be read at all (missing, unreadable, a directory).
class EventFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The whole contents of one event file and its kind, told by its header:
/// "GEV\n1\n" starts a game event file, the bytes 49 4E 50 02 an input event
/// file. Anything else, including a known tag with another version, is
/// unknown and carries a description of its header.
class EventFile {
 public:
  static constexpr std::size_t gameHeaderSize = 6;
  static constexpr std::size_t inputHeaderSize = 4;

  /// Reads the file at `path` whole. Throws EventFileError when it cannot.
  static EventFile load(const std::filesystem::path& path);

  /// Wraps bytes already in memory.
  explicit EventFile(std::vector<std::uint8_t> bytes);

  EventFileKind kind() const { return _kind; }
  /// Why the header is not one of the two known ones; empty when it is.
  const std::string& headerProblem() const { return _headerProblem; }
  const std::vector<std::uint8_t>& bytes() const { return _bytes; }
  /// The bytes after the header (empty for an unknown file).
  std::span<const std::uint8_t> body() const;
  /// Offset of the first byte after the header.
  std::size_t bodyOffset() const;

 private:
  std::vector<std::uint8_t> _bytes;
  EventFileKind _kind = EventFileKind::unknown;
  std::string _headerProblem;
};

}  // namespace vantorix::evt
