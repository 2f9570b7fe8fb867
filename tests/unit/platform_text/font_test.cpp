/*
 * Checks text measuring, rasterising and the choice of font against the real embedded faces, so
 * expected numbers can come from the font's own units. The Font tests work through Font and Label.
 * The FontChoice tests take faces from a FontLibrary and compare them with FontFace objects built
 * straight from known bytes, by drawing the same text with both. A library refuses a host font
 * once a face has been fetched from it, so setHostFont has to come before get.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/embedded_fonts.h"
#include "platform/text/font.h"
#include "platform/text/font_face.h"
#include "platform/text/font_library.h"
#include "platform/ui/label.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"

namespace vantorix::platform {
namespace {

TEST(Font, MeasuresWithTheFacesRealMetrics) {
  Font font = Font::systemFont(20.0);
  // DejaVu Sans: ascender 1901 and descender -483 per 2048 units of em.
  EXPECT_NEAR(font.ascender(), 20.0 * 1901 / 2048, 1e-9);
  // The descender is negative because it lies below the baseline. The line height is the distance
  // between the two, 1901 + 483 = 2384 units, or about 23.28 points at size 20, with no extra gap.
  EXPECT_NEAR(font.descender(), -20.0 * 483 / 2048, 1e-9);
  EXPECT_NEAR(font.lineHeight(), 20.0 * 2384 / 2048, 1e-9);

  Size one = font.measure("a");
  // "a" advances 1255 units.
  EXPECT_NEAR(one.width, 20.0 * 1255 / 2048, 0.01);
  // The height is that of the line, not of the ink: a low letter such as "a" still takes all of
  // it.
  EXPECT_EQ(one.height, font.lineHeight());
  EXPECT_GT(font.measure("aa").width, one.width);
  EXPECT_GT(font.measure("WWWW").width, font.measure("iiii").width);
  // Compared exactly, without a tolerance: measuring the same text again must give the very same
  // width.
  EXPECT_EQ(font.measure("2024-05-01 12:00:00-abc").width, font.measure("2024-05-01 12:00:00-abc").width);
  EXPECT_EQ(font.measure("").width, 0.0);
  EXPECT_NEAR(Font::systemFont(40.0).measure("Login").width, 2 * font.measure("Login").width, 0.05);  // kerning is in 1/64 points
  EXPECT_GT(Font::systemFont(20.0, FontWeight::Bold).measure("Login").width, font.measure("Login").width);
  // Kerning pulls "AV" together.
  EXPECT_LT(font.measure("AV").width, font.measure("A").width + font.measure("V").width);
  // Malformed UTF-8 is measured, not refused.
  EXPECT_GT(font.measure("a\xFF\xC3").width, one.width);
}

TEST(Font, MonospacedDigitFontGivesEveryDigitStringOfALengthOneWidth) {
  Font font = Font::monospacedDigitSystemFont(23.0);
  double width = font.measure("00:00:00").width;
  // Each string has six digits and two colons, so the widths agree only if the digits share one
  // advance and no pair of them, such as "71", is kerned.
  for (const char* text : {"11:11:11", "12:34:56", "78:90:17", "19:71:11"}) {
    EXPECT_EQ(font.measure(text).width, width) << text;
  }
  // The face's digits share one advance already.
  Font plain = Font::systemFont(23.0);
  for (char d = '0'; d <= '9'; ++d) EXPECT_EQ(plain.measure(std::string(1, d)).width, plain.measure("0").width) << d;
}

TEST(Font, RasterisesCoverageOnTheBaseline) {
  Font font = Font::systemFont(30.0);
  TextBitmap blank = font.rasterise("  ");
  Size size = font.measure("  ");
  // The bitmap is the measured size rounded up to whole pixels. Spaces have a width but no ink, so
  // the size can be checked apart from the coverage.
  EXPECT_EQ(blank.width, static_cast<int>(std::ceil(size.width)));
  EXPECT_EQ(blank.height, static_cast<int>(std::ceil(size.height)));
  for (auto c : blank.coverage) ASSERT_EQ(c, 0);

  TextBitmap bar = font.rasterise("l");
  // The baseline may fall between rows. The probes below keep two rows away from the rounded one,
  // so a partly covered edge row does not decide the result.
  int baselineRow = static_cast<int>(std::lround(bar.baseline));
  // Adds up a whole row, so the checks do not depend on the column in which the stem falls.
  auto rowInk = [&](int y) {
    int sum = 0;
    for (int x = 0; x < bar.width; ++x) sum += bar.at(x, y);
    return sum;
  };
  EXPECT_GT(rowInk(baselineRow - 2), 200);           // the stem stands on the baseline
  EXPECT_EQ(rowInk(baselineRow + 2), 0);             // "l" has no descender
  EXPECT_EQ(rowInk(0), 0);                           // nor does it reach the ascender line
  EXPECT_GT(rowInk(baselineRow - 20), 200);          // it is tall
}

TEST(Font, IsSafeToUseFromSeveralThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start and not resized after; each thread writes its own element, so
  // the vector needs no lock.
  std::vector<double> widths(8);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    threads.emplace_back([&widths, i] {
      // i % 3 gives the sizes 10, 11 and 12, so among eight threads some share a size while others
      // use a different one at the same time.
      Font font = Font::systemFont(10.0 + static_cast<double>(i % 3));
      for (int k = 0; k < 200; ++k) {
        widths[i] = font.measure("text " + std::to_string(k % 70)).width;
        font.rasterise("Ag");
      }
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // The last pass has k = 199, and 199 % 70 is 59, so the width each thread leaves behind is
    // that of "text 59".
    EXPECT_EQ(widths[i], Font::systemFont(10.0 + static_cast<double>(i % 3)).measure("text 59").width);
  }
}

TEST(Font, LabelShrinksTooWideTextDownToItsMinimumScale) {
  Label label(Rect{0, 0, 100, 40});
  label.setText("Enter your Vantorix login details to start...");
  EXPECT_EQ(label.displayFont().size(), 17.0);  // does not shrink unless asked
  label.setAdjustsFontSizeToFitWidth(true);
  Font fitted = label.displayFont();
  EXPECT_LT(fitted.size(), 17.0);
  EXPECT_LE(fitted.measure(label.text()).width, 100.0 + 0.5);
  label.setMinimumScaleFactor(0.8);
  // Fitting this text into 100 points would take a smaller size than the floor allows, so
  // shrinking stops at 17 × 0.8 = 13.6.
  EXPECT_DOUBLE_EQ(label.displayFont().size(), 17.0 * 0.8);
  label.setText("Hi");
  EXPECT_EQ(label.displayFont().size(), 17.0);  // fits: unchanged

  label.setText("one two three four five six");
  // Zero sets no limit on the number of lines, so the text wraps at the label's width of 100.
  label.setNumberOfLines(0);
  auto lines = label.displayLines();
  EXPECT_GT(lines.size(), 1u);
  std::string joined;
  for (const auto& line : lines) {
    EXPECT_LE(label.font().measure(line).width, 100.0) << line;
    // Joined with single spaces, the lines must give the text back: wrapping drops the space at a
    // break and nothing else.
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, label.text());
}

// Typed names and player identifiers may be in any script the font covers.
const char* const kScripts[] = {"Login Ab", "Ĳsselmeer ĳ Łódź", "Ωμέγα", "Привет", "שלום", "مرحبا",
                                "ქართ", "Հայ", "ᚠᚢᚦ", "ⲁⲃ", "ꙮ"};

// Compares both dimensions and all coverage values, so two faces count as the same only when they
// draw the text identically, pixel for pixel.
bool sameText(FontFace& a, FontFace& b, const std::string& text) {
  const TextBitmap x = a.rasterise(text, false), y = b.rasterise(text, false);
  return x.width == y.width && x.height == y.height && x.coverage == y.coverage;
}

// Needed beside sameText, which two blank bitmaps of one size would also pass.
bool inks(const TextBitmap& bitmap) {
  for (auto c : bitmap.coverage) {
    if (c) return true;
  }
  return false;
}

// A library settles its fonts once; each test here makes its own to settle
// them anew.
class FontChoice : public ::testing::Test {
 protected:
  // The libraries are handed no log, and neither is this capture, yet their lines arrive here. It
  // exists before a test makes its first library.
  test::LogCapture log;
};

TEST_F(FontChoice, TheBuiltInFontIsTheSystemsDejaVuSansGlyphForGlyph) {
  const struct {
    const char* file;
    std::string_view builtIn;
  } faces[] = {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", EmbeddedFonts::regular()},
               {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", EmbeddedFonts::bold()}};
  for (const auto& face : faces) {
    SCOPED_TRACE(face.file);
    // The system's copy is optional. GTEST_SKIP returns from the whole test, so the remaining face
    // is not compared either.
    if (!std::filesystem::exists(face.file)) GTEST_SKIP() << "no system DejaVu Sans to compare with";
    FontFace system(FontSource::file(face.file), 17.0);
    FontFace builtIn(FontSource::bytes(face.builtIn), 17.0);
    for (const char* text : kScripts) {
      EXPECT_TRUE(sameText(system, builtIn, text)) << text;
      EXPECT_TRUE(inks(builtIn.rasterise(text, false))) << text;
    }
  }
}

TEST_F(FontChoice, AHostsFontServesEveryWeightUntilItsBoldIsGivenToo) {
  FontFace bold(FontSource::bytes(EmbeddedFonts::bold()), 17.0);
  FontFace regular(FontSource::bytes(EmbeddedFonts::regular()), 17.0);

  {
    // Bytes, copied: the caller's buffer may go at once.
    FontLibrary library;
    // The first argument tells file names (true) from font bytes (false). Bold bytes are given as
    // the regular face, so a Regular that still came from the kit would look different; the empty
    // last argument leaves Bold to the same host font.
    ASSERT_TRUE(library.setHostFont(false, std::string(EmbeddedFonts::bold()), ""));
    for (FontWeight weight : {FontWeight::Regular, FontWeight::Bold}) {
      EXPECT_TRUE(sameText(*library.get(weight, 17.0), bold, "Login Ωμέγα"));
    }
    EXPECT_TRUE(log.lines().empty());
    // Too late now: the faces are chosen.
    EXPECT_FALSE(library.setHostFont(false, std::string(EmbeddedFonts::regular()), ""));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "SDK > A font must be set before the kit's first text is drawn; the font is not changed"});
  }

  // Files, each weight its own.
  FontLibrary library;
  test::TempDirectory fonts("vantorix-fonts");
  const std::string regularFile = (fonts / "r.ttf").string(), boldFile = (fonts / "b.ttf").string();
  std::ofstream(regularFile, std::ios::binary) << EmbeddedFonts::bold();  // swapped, to be told apart
  std::ofstream(boldFile, std::ios::binary) << EmbeddedFonts::regular();
  ASSERT_TRUE(library.setHostFont(true, regularFile, boldFile));
  // Medium takes the regular file and Semibold the bold one. As the contents are swapped, Medium
  // has to draw like the bold face.
  EXPECT_TRUE(sameText(*library.get(FontWeight::Medium, 17.0), bold, "Login"));
  EXPECT_TRUE(sameText(*library.get(FontWeight::Semibold, 17.0), regular, "Login"));
}

TEST_F(FontChoice, AFontThatCannotBeReadIsLoggedAndTheKitsOwnServes) {
  FontFace regular(FontSource::bytes(EmbeddedFonts::regular()), 17.0);
  FontFace bold(FontSource::bytes(EmbeddedFonts::bold()), 17.0);

  FontLibrary file;
  // Returns true although the file does not exist: the name is accepted, and get then falls back
  // to the kit's own face for each weight.
  ASSERT_TRUE(file.setHostFont(true, "/nonexistent/font.ttf", ""));
  EXPECT_TRUE(sameText(*file.get(FontWeight::Regular, 17.0), regular, "Login"));
  EXPECT_TRUE(sameText(*file.get(FontWeight::Bold, 17.0), bold, "Login"));
  FontLibrary bytes;
  ASSERT_TRUE(bytes.setHostFont(false, "not a font", ""));
  EXPECT_TRUE(sameText(*bytes.get(FontWeight::Regular, 17.0), regular, "Login"));
  // One line for each library, although the first was asked for two weights.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "SDK > Cannot read the font /nonexistent/font.ttf; the kit's own font is used instead",
                             "SDK > Cannot read the font handed in; the kit's own font is used instead"}));
  // No regular face: nothing to use.
  EXPECT_FALSE(FontLibrary().setHostFont(false, "", "bold"));
}

}  // namespace
}  // namespace vantorix::platform
