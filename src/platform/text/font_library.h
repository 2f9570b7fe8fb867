#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/text/font.h"
#include "platform/text/font_face.h"

namespace vantorix::platform {

// The fonts text is drawn with: the font settled for each weight and the
// faces opened at their sizes. The process has one, behind process(), which
// every Font draws from; a test makes its own to settle a font anew. Any
// thread.
class FontLibrary {
 public:
  // What the host handed in: a file's path or a font's bytes, per face. Bytes
  // are shared with the faces made from them, which may outlive the library.
  struct HostFont {
    bool isFile = false;
    std::shared_ptr<const std::string> regular, bold;
  };

  static FontLibrary& process();

  FontLibrary() = default;
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // The face for a weight at a size. The first call settles each weight's
  // font: the host's, else (in a kit built with fontconfig) the system's
  // DejaVu Sans, else the copy of DejaVu Sans built into the kit.
  std::shared_ptr<FontFace> get(FontWeight weight, double size);

  // The host's font: two files' paths, or two fonts' bytes (copied). Without
  // a bold face the regular one serves bold text too. Only before the first
  // get(); later, or without a regular face, the log says why and nothing
  // changes. A font that cannot be read is logged at the first get() and the
  // kit's own font serves instead.
  bool setHostFont(bool isFile, std::string regular, std::string bold);

 private:
  std::mutex _mutex;
  std::optional<HostFont> _host;
  std::map<FontWeight, FontSource> _sources;
  std::map<std::pair<std::string, long>, std::shared_ptr<FontFace>> _faces;
};

}  // namespace vantorix::platform
