#include "overlay/overlay_view.h"

#include <cmath>
#include <limits>
#include <string>

#include "events/input_record.h"
#include "platform/graphics/color.h"
#include "platform/platform.h"
#include "platform/runtime/truncate_to_int32.h"

namespace vantorix {

using platform::truncateToInt32;

using platform::Color;
using platform::Event;
using platform::Point;
using platform::Rect;
using platform::TouchSet;
using platform::View;

namespace {

constexpr std::int32_t kNoMarker = -1;
constexpr double kFullScale = InputRecord::kFullScale;
constexpr float kWatermarkStep = 1.0f / 15.0f;  // seconds of motion per tick, whatever really passed

// The watermark font grows with the screen's height: 30 points on a 1080-point
// screen. Computed in single precision as the phone does, so 844 gives 23.
double watermarkFontSize(double screenHeight) {
  const float ratio = static_cast<float>(screenHeight / 1080.0);
  const float size = 30.0f * ratio;
  return static_cast<double>(static_cast<std::int32_t>(size));
}

}  // namespace

OverlayView::OverlayView(platform::Platform& platform, Rect frame, InputEventSink inputEvents, TextSource watermarkText)
    : View(frame),
      _inputEvents(std::move(inputEvents)),
      _watermarkText(std::move(watermarkText)),
      _platform(platform),
      _watermark(platform.randomSource()) {
  for (std::size_t i = 0; i < kMarkerCount; ++i) {
    auto marker = std::make_shared<View>(Rect{0.0, 0.0, kMarkerSize, kMarkerSize});
    marker->setBackgroundColor(Color{1.0, 1.0, 1.0, 2.0 / 3.0});
    marker->setCornerRadius(kMarkerSize / 2.0);
    // A marker is decoration: a finger that lands on another finger's marker
    // must still be the overlay's, or it would be lost when that marker goes.
    marker->setUserInteractionEnabled(false);
    _markers[i] = marker;
    _touchViews.push_back(std::move(marker));
  }
}

void OverlayView::captureScreenSize() {
  const Rect bounds = _platform.application().screen().bounds();
  _width = truncateToInt32(bounds.width());
  _height = truncateToInt32(bounds.height());
}

void OverlayView::showTouches() {
  _enableTouches = true;
  captureScreenSize();
}

std::int32_t OverlayView::markerIndex(const View* marker) const {
  if (!marker) return kNoMarker;
  for (std::size_t i = 0; i < kMarkerCount; ++i) {
    if (_markers[i].get() == marker) return static_cast<std::int32_t>(i);
  }
  return kNoMarker;
}

void OverlayView::touchesBegan(const TouchSet& touches, const Event& event) {
  View::touchesBegan(touches, event);
  if (!_enableTouches) return;
  for (const auto& touch : touches) {
    if (_touchViews.empty()) continue;  // an eleventh finger: recorded, but unmarked
    auto marker = _touchViews.front();
    _touchViews.pop_front();
    marker->setCenter(touch->locationInView(this));
    addSubview(marker);
    _touchViewCache[touch] = std::move(marker);
  }
}

void OverlayView::touchesMoved(const TouchSet& touches, const Event& event) {
  View::touchesMoved(touches, event);
  if (!_enableTouches) return;
  for (const auto& touch : touches) {
    const Point location = touch->locationInView(this);
    auto found = _touchViewCache.find(touch);
    View* marker = found == _touchViewCache.end() ? nullptr : found->second.get();
    // A position far outside the captured size is passed on as it is (no
    // clamping to the screen); a captured size of zero saturates.
    const std::int32_t x = truncateToInt32(kFullScale * location.x / static_cast<double>(_width));
    const std::int32_t y = truncateToInt32(kFullScale * location.y / static_cast<double>(_height));
    const std::int32_t landscape = _width > _height ? 1 : 0;
    _inputEvents(InputRecord::touchMoved(markerIndex(marker), x, y, landscape));
    if (marker) marker->setCenter(location);
  }
}

void OverlayView::releaseMarker(const std::shared_ptr<platform::Touch>& touch) {
  auto found = _touchViewCache.find(touch);
  if (found == _touchViewCache.end()) return;
  found->second->removeFromSuperview();
  _touchViews.push_back(std::move(found->second));
  _touchViewCache.erase(found);
}

void OverlayView::touchesEnded(const TouchSet& touches, const Event& event) {
  View::touchesEnded(touches, event);
  if (!_enableTouches) return;
  for (const auto& touch : touches) {
    auto found = _touchViewCache.find(touch);
    const std::int32_t index = markerIndex(found == _touchViewCache.end() ? nullptr : found->second.get());
    _inputEvents(InputRecord::touchEnded(index));
    releaseMarker(touch);
  }
}

void OverlayView::touchesCancelled(const TouchSet& touches, const Event& event) {
  View::touchesCancelled(touches, event);
  // Only marked touches have entries, so this needs no check of the switch.
  for (const auto& touch : touches) releaseMarker(touch);
}

void OverlayView::showWatermark() {
  if (_enableWatermark) return;
  _enableWatermark = true;
  const Rect bounds = _platform.application().screen().bounds();
  _font = platform::Font::monospacedDigitSystemFont(watermarkFontSize(bounds.height()),
                                                    platform::FontWeight::Regular);
  captureScreenSize();
  _watermark.setCanvasDimensionWithWidth(static_cast<float>(bounds.width()), static_cast<float>(bounds.height()));
  _watermark.setBehaviourType(0);
  // The overlay owns the timer, so the timer cannot outlive what it calls.
  _timer = _platform.runLoop().scheduleTimer(kWatermarkInterval, true,
                                             [this](platform::Timer& timer) { timerFired(&timer); });
}

std::shared_ptr<platform::Label> OverlayView::makeLabel(Rect frame, const std::string& text) const {
  auto label = std::make_shared<platform::Label>(frame);
  label->setText(text);
  label->setTextColor(Color::white());
  label->setBackgroundColor(Color::clear());
  label->setFont(*_font);
  // Like the phone's labels, these do not take touches: fingers on a copy of
  // the watermark belong to the overlay.
  label->setUserInteractionEnabled(false);
  return label;
}

void OverlayView::timerFired(platform::Timer*) {
  if (!_font) return;  // only the watermark's own timer calls this, after showWatermark
  _watermark.updateWithDelta(kWatermarkStep);
  const std::string text = _watermarkText();
  const platform::Size size = _font->measure(text);
  _watermark.setTextDimensionsWithWidth(static_cast<float>(size.width), static_cast<float>(size.height));
  auto list = _watermark.getRenderList();
  if (!list) return;  // the labels stay as they were
  showRenderList(std::move(*list), text);
}

void OverlayView::showRenderList(std::vector<RenderItem> list, const std::string& text) {
  if (!_font) return;  // no watermark started, so no font to draw with
  const double textWidth = _watermark.getTextWidth();
  const double textHeight = _watermark.getTextHeight();
  if (!_renderItems) {
    for (const RenderItem& item : list) {
      auto label = makeLabel(Rect{item.x, item.y, textWidth, textHeight}, text);
      addSubview(label);
      _textViews.push_back(std::move(label));
    }
    _renderItems = std::move(list);
    return;
  }

  // Labels follow the number of copies at the end of the list; the survivors
  // are reused for the new positions in list order.
  while (_textViews.size() > list.size()) {
    _textViews.back()->removeFromSuperview();
    _textViews.pop_back();
  }
  while (_textViews.size() < list.size()) {
    auto label = makeLabel(Rect{}, text);
    addSubview(label);
    _textViews.push_back(std::move(label));
  }
  _renderItems = std::move(list);
  for (std::size_t i = 0; i < _renderItems->size(); ++i) {
    const RenderItem& item = (*_renderItems)[i];
    const auto& label = _textViews[i];
    label->setFrame(Rect{item.x, item.y, textWidth, textHeight});
    label->setText(text);
    // Adding lifts it to the top: in list order, so the copies lie above the
    // markers and later copies above earlier ones.
    addSubview(label);
  }
}

}  // namespace vantorix
