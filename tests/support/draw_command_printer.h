/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup, so they must stay in the
 * namespace of the command types; the ones that print a rectangle or a colour do so through the
 * two stream operators.
 */
#pragma once

// Readable draw commands in test failure messages.

#include <ostream>

#include "platform/ui/draw_list.h"

namespace vantorix::platform {

inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "{" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << "}";
}

inline std::ostream& operator<<(std::ostream& out, const Color& c) {
  return out << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

inline void PrintTo(const FillCommand& c, std::ostream* out) {
  *out << "fill " << c.rect << " radius " << c.cornerRadius << " " << c.colour;
}
inline void PrintTo(const BorderCommand& c, std::ostream* out) {
  *out << "border " << c.rect << " radius " << c.cornerRadius << " width " << c.width << " " << c.colour;
}
// The quotes make leading and trailing spaces in the text visible; the text itself is not escaped.
inline void PrintTo(const TextCommand& c, std::ostream* out) {
  *out << "text \"" << c.text << "\" " << c.font.size() << "pt at (" << c.origin.x << ", " << c.origin.y << ") "
       << c.colour;
}
// Prints the image's pointer rather than its pixels, so two commands match in the output only if
// they share one image object.
inline void PrintTo(const ImageCommand& c, std::ostream* out) {
  *out << "image " << c.rect << " " << c.image.get() << " opacity " << c.opacity;
}
inline void PrintTo(const PushClipCommand& c, std::ostream* out) {
  *out << "push clip " << c.rect << " radius " << c.cornerRadius;
}
inline void PrintTo(const PopClipCommand&, std::ostream* out) { *out << "pop clip"; }

}  // namespace vantorix::platform
