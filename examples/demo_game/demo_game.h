#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

namespace demo {

// A small tap-the-targets game: three round targets at a time, a score and a
// level. Its background is drawn with SDL directly (as any game draws its
// frame); the targets and the score are views, so they sit in the same tree
// as the kit's overlay and screens.
//
// Touches reach the game through the overlay, which hands them on down the
// responder chain: the game's root view, then this controller. A touch that
// begins on a target is a hit, any other a miss; every five hits are a level,
// after which the targets shrink.
class DemoGame : public vantorix::platform::ViewController {
 public:
  // Told of every hit, miss and level: the event's name and its JSON text.
  using EventSink = std::function<void(const std::string& name, const std::string& text)>;

  explicit DemoGame(EventSink sink);

  void loadView() override;
  void viewDidLoad() override;

  // The game's own frame, drawn before the kit's views.
  void drawBackground(SDL_Renderer* renderer, double scale) const;

  void touchesBegan(const vantorix::platform::TouchSet& touches, const vantorix::platform::Event& event) override;

  int score() const { return _score; }
  int level() const { return _level; }
  std::vector<vantorix::platform::Point> targetCentres() const;

 private:
  void placeTarget(std::size_t index);
  void updateScore();
  double targetSize() const;
  std::uint32_t nextRandom();

  EventSink _sink;
  std::vector<std::shared_ptr<vantorix::platform::View>> _targets;
  std::shared_ptr<vantorix::platform::Label> _scoreLabel;
  std::shared_ptr<vantorix::platform::Label> _hintLabel;
  int _score = 0;
  int _misses = 0;
  int _level = 1;
  std::uint32_t _seed = 20240611u;  // the same targets every run, so scripted sessions can aim
};

}  // namespace demo
