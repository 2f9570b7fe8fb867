/*
 * Runs a tap game as a view controller: viewDidLoad builds the labels and round targets,
 * touchesBegan tests each new touch against the target circles, and the outcome goes to the sink
 * as a name and JSON text. The view must have loaded before touches arrive, because updateScore
 * writes to a label created there. Positions come from one seeded generator, so an added or
 * removed draw shifts every later layout. drawBackground stands apart: it paints with SDL and
 * reads no game state.
 */
#include "demo_game.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/ui/screen.h"
#include "platform/ui/touch.h"

namespace demo {
namespace {

using vantorix::platform::Color;
using vantorix::platform::Font;
using vantorix::platform::FontWeight;
using vantorix::platform::Label;
using vantorix::platform::Point;
using vantorix::platform::Rect;
using vantorix::platform::View;

constexpr std::size_t kTargetCount = 3;
constexpr int kHitsPerLevel = 5;
const Color kTargetColours[kTargetCount] = {
    {0.96, 0.32, 0.36, 1.0}, {0.99, 0.78, 0.22, 1.0}, {0.36, 0.84, 0.56, 1.0}};

}  // namespace

// The sink must be callable: touchesBegan invokes it without a check, and an empty std::function
// throws.
DemoGame::DemoGame(EventSink sink) : _sink(std::move(sink)) {}

void DemoGame::loadView() {
  // No background colour: the game's SDL frame shows through.
  setView(std::make_shared<View>(vantorix::platform::Screen::main().bounds()));
}

void DemoGame::viewDidLoad() {
  Rect bounds = view()->bounds();
  _scoreLabel = std::make_shared<Label>(Rect{16, 40, bounds.width() - 32, 36});
  _scoreLabel->setFont(Font::systemFont(26, FontWeight::Bold));
  _scoreLabel->setTextColor(Color::white());
  view()->addSubview(_scoreLabel);
  _hintLabel = std::make_shared<Label>(Rect{16, bounds.height() - 64, bounds.width() - 32, 24});
  _hintLabel->setFont(Font::systemFont(15));
  _hintLabel->setTextColor(Color{1, 1, 1, 0.6});
  _hintLabel->setTextAlignment(vantorix::platform::TextAlignment::Center);
  _hintLabel->setText("Tap the targets");
  view()->addSubview(_hintLabel);
  for (std::size_t i = 0; i < kTargetCount; ++i) {
    auto target = std::make_shared<View>();
    target->setBackgroundColor(kTargetColours[i]);
    target->setBorderWidth(3);
    target->setBorderColor(Color::white());
    view()->addSubview(target);
    // The target must be in the list before placeTarget(i) indexes it. Later targets do not exist
    // yet, so each one is checked only against those already placed.
    _targets.push_back(target);
    placeTarget(i);
  }
  updateScore();
}

// A linear congruential step that relies on unsigned wrap-around at 32 bits. The low bits of such
// a generator repeat quickly, so the shift drops eight of them.
std::uint32_t DemoGame::nextRandom() {
  _seed = _seed * 1664525u + 1013904223u;
  return _seed >> 8;
}

// Gives 76 points at level 1, 68 at level 2, and stays at 36 from level 6 on.
double DemoGame::targetSize() const { return std::max(36.0, 76.0 - 8.0 * (_level - 1)); }

void DemoGame::placeTarget(std::size_t index) {
  Rect bounds = view()->bounds();
  double size = targetSize();
  // Between the score line and the hint, and not on another target.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // On a 390-point-wide view at level 1 the range is 390 - 32 - 76 = 282, so x runs from 16 to
    // just under 298. The lower bound of 1 keeps the range positive on a small view.
    double x = 16 + static_cast<double>(nextRandom() % 1000) / 1000.0 * std::max(1.0, bounds.width() - 32 - size);
    double y = 100 + static_cast<double>(nextRandom() % 1000) / 1000.0 * std::max(1.0, bounds.height() - 200 - size);
    Rect frame{std::round(x), std::round(y), size, size};
    bool overlaps = false;
    for (std::size_t j = 0; j < _targets.size(); ++j) {
      if (j == index) continue;
      Rect other = _targets[j]->frame();
      // Compares bounding squares with an 8-point gap, which is stricter than comparing the
      // circles.
      overlaps |= frame.minX() < other.maxX() + 8 && other.minX() < frame.maxX() + 8 && frame.minY() < other.maxY() + 8 &&
                  other.minY() < frame.maxY() + 8;
    }
    // Every candidate is applied before the overlap test, so if all 20 attempts collide the target
    // keeps the last one.
    _targets[index]->setFrame(frame);
    _targets[index]->setCornerRadius(size / 2);
    if (!overlaps) break;
  }
}

void DemoGame::updateScore() { _scoreLabel->setText(fmt::format("Score {}   Level {}", _score, _level)); }

std::vector<Point> DemoGame::targetCentres() const {
  std::vector<Point> centres;
  for (const auto& t : _targets) centres.push_back(t->center());
  return centres;
}

void DemoGame::touchesBegan(const vantorix::platform::TouchSet& touches, const vantorix::platform::Event&) {
  for (const auto& touch : touches) {
    Point p = touch->locationInView(view().get());
    bool hit = false;
    for (std::size_t i = 0; i < _targets.size() && !hit; ++i) {
      Point c = _targets[i]->center();
      double r = _targets[i]->frame().width() / 2;
      // Only the circle counts: with radius 38, a touch 30 points off on both axes is about 42
      // away and misses, though it lies inside the square frame.
      if (std::hypot(p.x - c.x, p.y - c.y) > r) continue;
      hit = true;
      ++_score;
      _sink("hit", fmt::format(R"({{"target":{},"score":{},"x":{},"y":{}}})", i, _score, std::lround(p.x),
                               std::lround(p.y)));
      // The fifth hit raises the level to 2 and moves all targets, since their size depends on the
      // level; other hits move only the target that was struck.
      if (_score % kHitsPerLevel == 0) {
        ++_level;
        _sink("level", fmt::format(R"({{"level":{},"score":{}}})", _level, _score));
        for (std::size_t j = 0; j < _targets.size(); ++j) placeTarget(j);
      } else {
        placeTarget(i);
      }
    }
    if (!hit) {
      ++_misses;
      _sink("miss", fmt::format(R"({{"misses":{},"score":{},"x":{},"y":{}}})", _misses, _score, std::lround(p.x),
                                std::lround(p.y)));
    }
  }
  updateScore();
}

void DemoGame::drawBackground(SDL_Renderer* renderer, double scale) const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  // A dusk-blue field with a faint grid, every 40 points.
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer, 24, 38, 66, 255);
  SDL_RenderClear(renderer);
  SDL_SetRenderDrawColor(renderer, 34, 52, 88, 255);
  // At scale 2 the step is 80 pixels. It must never be 0, or the loops below would not advance.
  int step = std::max(1, static_cast<int>(std::lround(40 * scale)));
  for (int x = 0; x < w; x += step) SDL_RenderDrawLine(renderer, x, 0, x, h);
  for (int y = 0; y < h; y += step) SDL_RenderDrawLine(renderer, 0, y, w, y);
}

}  // namespace demo
