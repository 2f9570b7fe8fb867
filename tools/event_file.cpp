/*
 * Loads a whole file into memory and sorts it by its first bytes, once, in the constructor. Either
 * a known kind is set or a text saying what is wrong with the header, and bodyOffset and body then
 * work from the stored kind. load throws when the file cannot be opened, while unrecognised
 * contents still give a usable object.
 */
#include "event_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vantorix::evt {
namespace {

constexpr std::uint8_t gameHeader[] = {'G', 'E', 'V', '\n', '1', '\n'};
constexpr std::uint8_t gameTag[] = {'G', 'E', 'V', '\n'};
constexpr std::uint8_t inputHeader[] = {0x49, 0x4E, 0x50, 0x02};
constexpr std::uint8_t inputTag[] = {0x49, 0x4E, 0x50};

bool startsWith(const std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

const char* eventFileKindName(EventFileKind kind) {
  switch (kind) {
    case EventFileKind::game: return "game";
    case EventFileKind::input: return "input";
    case EventFileKind::unknown: break;
  }
  return "unknown";
}

EventFile EventFile::load(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw EventFileError(path.string() + ": is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw EventFileError(path.string() + ": cannot open: " + std::strerror(errno));
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw EventFileError(path.string() + ": read error");
  }
  return EventFile(std::move(bytes));
}

EventFile::EventFile(std::vector<std::uint8_t> bytes) : _bytes(std::move(bytes)) {
  // The full headers are tried before the bare tags, which are their prefixes; the other way
  // round, a file with a known header would be called one of an unknown version. The tests must
  // use _bytes, as the parameter has been moved from.
  if (startsWith(_bytes, gameHeader)) {
    _kind = EventFileKind::game;
  } else if (startsWith(_bytes, inputHeader)) {
    _kind = EventFileKind::input;
  } else if (startsWith(_bytes, gameTag)) {
    _headerProblem = "game event file of an unknown version";
  } else if (startsWith(_bytes, inputTag) && _bytes.size() >= inputHeaderSize) {
    // The size test above keeps _bytes[3] in range: a file of just the three tag bytes falls
    // through to the unknown header.
    _headerProblem = "input event file of unknown version " + std::to_string(_bytes[3]);
  } else if (_bytes.empty()) {
    _headerProblem = "empty file, not an event file";
  } else {
    _headerProblem = "unknown header, not an event file";
  }
}

std::size_t EventFile::bodyOffset() const {
  switch (_kind) {
    case EventFileKind::game: return gameHeaderSize;
    case EventFileKind::input: return inputHeaderSize;
    case EventFileKind::unknown: break;
  }
  // The whole size as offset makes body() an empty span.
  return _bytes.size();
}

std::span<const std::uint8_t> EventFile::body() const {
  return std::span<const std::uint8_t>(_bytes).subspan(bodyOffset());
}

}  // namespace vantorix::evt
