#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <vantorix_sdk/sdl2/backend.h>

#include "demo_game.h"
#include "demo_options.h"
#include "session_script.h"

namespace demo {

// What the demo does beyond a game's own loop, for tests and recordings: it
// plays a scripted session into the backend, writes the pictures asked for,
// says what happens, waits for the kit's uploads and holds the window open.
// Lives on the main thread, for the length of the frame loop.
class ScriptedSession {
 public:
  // Says where the game's targets are, as it does after every hit.
  ScriptedSession(const DemoOptions& options, std::optional<SessionScript> script, vantorix::sdl2::Backend& backend,
                  SDL_Renderer* renderer, const DemoGame& game);
  ~ScriptedSession();
  ScriptedSession(const ScriptedSession&) = delete;
  ScriptedSession& operator=(const ScriptedSession&) = delete;

  // Feeds the script's steps for `frame` to the backend, as a player's
  // fingers and keys.
  void playSteps(int frame);
  // After `frame` has been drawn: the pictures due and the progress lines.
  void frameDrawn(int frame);
  // After the last frame: writes the login picture, then waits for the uploads
  // (--linger) and holds the window open (--hold, while `running`), running
  // `extraFrame` for each frame it adds; `extraFrame` answers false once the
  // player closed the window. False when a picture could not be written.
  bool finish(bool running, const std::function<bool()>& extraFrame);

 private:
  SDL_Event fingerEvent(Uint32 type, int finger, double x, double y) const;
  void sayTargets() const;
  bool writeLastFrame(const std::string& path);

  const DemoOptions& _options;
  std::optional<SessionScript> _script;
  vantorix::sdl2::Backend& _backend;
  SDL_Renderer* _renderer;
  const DemoGame& _game;
  std::size_t _nextStep = 0;
  std::vector<std::string> _screenshots;  // asked for by the frame being played
  int _lastScore = 0;
  bool _loginShown = false;
  SDL_Surface* _loginPicture = nullptr;
  bool _ok = true;
};

}  // namespace demo
