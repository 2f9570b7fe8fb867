#include "platform/text/embedded_fonts.h"

// The files go into the object as they are, through the assembler, rather
// than as a generated array of 1.4 MB of numbers for the compiler to read.
// VANTORIX_FONT_DIR is the source tree's fonts/ folder.
#define VANTORIX_EMBED(name, file)                                    \
  asm(".pushsection .rodata\n"                                        \
      ".globl " name "_start\n.hidden " name "_start\n"               \
      ".globl " name "_end\n.hidden " name "_end\n"                   \
      ".balign 16\n" name "_start:\n"                                 \
      ".incbin \"" VANTORIX_FONT_DIR "/" file "\"\n" name "_end:\n"   \
      ".popsection\n")

VANTORIX_EMBED("vantorix_font_regular", "DejaVuSans.ttf");
VANTORIX_EMBED("vantorix_font_bold", "DejaVuSans-Bold.ttf");

extern "C" {
__attribute__((visibility("hidden"))) extern const char vantorix_font_regular_start[];
__attribute__((visibility("hidden"))) extern const char vantorix_font_regular_end[];
__attribute__((visibility("hidden"))) extern const char vantorix_font_bold_start[];
__attribute__((visibility("hidden"))) extern const char vantorix_font_bold_end[];
}

namespace vantorix::platform {

std::string_view EmbeddedFonts::regular() {
  return {vantorix_font_regular_start,
          static_cast<std::size_t>(vantorix_font_regular_end - vantorix_font_regular_start)};
}

std::string_view EmbeddedFonts::bold() {
  return {vantorix_font_bold_start, static_cast<std::size_t>(vantorix_font_bold_end - vantorix_font_bold_start)};
}

}  // namespace vantorix::platform
