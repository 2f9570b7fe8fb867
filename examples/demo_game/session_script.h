#pragma once

#include <optional>
#include <string>
#include <vector>

namespace demo {

// A scripted play session: what a player does, frame by frame. One step a
// line, "FRAME COMMAND ARGUMENTS"; "#" starts a comment. Positions are in
// screen points, fingers are small numbers of your choosing.
//
//   FRAME down FINGER X Y      a finger touches the screen
//   FRAME move FINGER X Y      it moves
//   FRAME up FINGER X Y        it lifts
//   FRAME tap X Y              a quick tap (down and up within the frame)
//   FRAME type TEXT...         the keyboard types the rest of the line
//   FRAME key backspace|return a key is pressed
//   FRAME url URL              the app is opened with URL
//   FRAME screenshot FILE      a picture of this frame is written to FILE
class SessionScript {
 public:
  enum class Kind { Down, Move, Up, Tap, Type, Backspace, Return, Url, Screenshot };
  struct Step {
    int frame = 0;
    Kind kind = Kind::Tap;
    int finger = 0;
    double x = 0.0;
    double y = 0.0;
    std::string text;  // typed text, URL or file
  };

  // The steps of `path` in frame order (steps of one frame in file order), or
  // absent with `error` saying which line is wrong.
  static std::optional<SessionScript> load(const std::string& path, std::string& error);
  static std::optional<SessionScript> parse(const std::string& text, std::string& error);

  const std::vector<Step>& steps() const { return _steps; }
  int lastFrame() const { return _steps.empty() ? 0 : _steps.back().frame; }

 private:
  std::vector<Step> _steps;
};

}  // namespace demo
