#pragma once

namespace vantorix::platform {

// A colour as red, green, blue and alpha fractions of 1 (straight alpha).
struct Color {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 1.0;

  static Color white() { return {1.0, 1.0, 1.0, 1.0}; }
  static Color black() { return {0.0, 0.0, 0.0, 1.0}; }
  static Color clear() { return {0.0, 0.0, 0.0, 0.0}; }
  // 0..255 channels, as designers give them.
  static Color fromBytes(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

  Color withAlpha(double alpha) const { return {r, g, b, alpha}; }

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace vantorix::platform
