/*
 * Runs the whole command in process with lists of arguments and checks its exit status, both
 * output streams and, for heatmap, the picture it writes. Helpers build event files from word
 * lists, the fixture stores them in its temporary directory, and readPng turns a finished picture
 * back into pixels to probe. Expected offsets follow from the record sizes, and expected pixels
 * from scaling positions of 0 to 65535 to the picture, so a change to the format or the default
 * size moves many of them together.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include "event_file.h"
#include "evt_command.h"
#include "input_event_reader.h"
#include "heatmap.h"
#include "rgb_image.h"
#include "touch_density.h"
#include "support/temp_directory.h"

namespace vantorix::evt {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

class VantorixEvt : public ::testing::Test {
 protected:
  std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    auto path = _dir / name;
    // Binary mode keeps line feeds as the single bytes that the offsets count. The temporary
    // stream is closed at the end of this statement, so the command that reads the path next finds
    // all the bytes. Opening it also empties an older file, which lets loops reuse one name.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path.string();
  }

  struct Result {
    int status;
    std::string out;
    std::string err;
  };
  // Takes the arguments without the program's name. Fresh string streams for each call keep the
  // output of one run out of the next and let out and err be compared separately.
  Result run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    int status = EvtCommand::run(args, out, err);
    return {status, out.str(), err.str()};
  }

  test::TempDirectory _dir{"vantorix-evt"};
};

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> inputFile(const std::vector<std::vector<std::int32_t>>& records) {
  std::vector<std::uint8_t> bytes{0x49, 0x4E, 0x50, 0x02};
  for (const auto& record : records) {
    for (auto word : record) {
      auto value = static_cast<std::uint32_t>(word);
      for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(value >> (8 * i)));
    }
  }
  return bytes;
}

// Eight words, 32 bytes: the count 7 covers itself and the six words after it, not the time. After
// the 4-byte header, a run of such records starts at 4, 36, 68 and so on, which is where many
// expected offsets come from.
std::vector<std::int32_t> moved(std::int32_t time, std::int32_t marker, std::int32_t x, std::int32_t y,
                                std::int32_t landscape = 0) {
  return {time, 7, 0, 6, marker, x, y, landscape};
}
// Five words, 20 bytes, and no position: a touch made up of this record alone cannot be placed in
// a picture.
std::vector<std::int32_t> ended(std::int32_t time, std::int32_t marker) { return {time, 4, 0, 7, marker}; }

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The picture at `path`, read back through libpng.
RgbImage readPng(const std::string& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  // A function that returns a value cannot use the ASSERT macros, so the failure is recorded here
  // and a picture of one pixel is returned, which the callers' size checks then refuse as well.
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path << ": " << png.message;
    return RgbImage(1, 1, {});
  }
  // The format has to be chosen before PNG_IMAGE_SIZE, which computes the buffer from it: three
  // bytes a pixel, with rows packed without padding, as the row stride 0 below asks for.
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> data(PNG_IMAGE_SIZE(png));
  EXPECT_TRUE(png_image_finish_read(&png, nullptr, data.data(), 0, nullptr)) << png.message;
  RgbImage image(int(png.width), int(png.height), {});
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      std::size_t i = (std::size_t(y) * png.width + std::size_t(x)) * 3;
      image.setPixel(x, y, {data[i], data[i + 1], data[i + 2]});
    }
  }
  return image;
}

TEST_F(VantorixEvt, DecodeAndCsvGiveEveryEventWithItsOffset) {
  const auto input = writeFile("input.evt", inputFile({moved(1500, 2, 32767, 65535), ended(1600, 2), {1700, 1}}));
  const auto game = writeFile("game.evt", bytesOf("GEV\n1\n"
                                                  "{\"a\": \"say \\\"hi\\\", \\u00e9\", \"e\": \"chat\", \"t\": -5}\n"
                                                  "{\"a\": \"old \"raw\" line\", \"e\": \"chat\", \"t\": 7}\n"
                                                  "{\"a\": \"\", \"e\": \"end\", \"t\": 20}\n"));
  struct Case {
    std::string file;
    std::vector<nlohmann::json> objects;
    std::vector<std::string> csv;
    int status;
    std::string err;
  };
  // The input offsets are 4, 4 + 32 = 36 and 36 + 20 = 56. In the game file the first line has 50
  // bytes and the unescaped second one 45, so the third starts at 6 + 50 + 45 = 101. The damaged
  // line is reported on err and turns the status to 1, yet the events around it are still written.
  const std::vector<Case> cases = {
      {input,
       {{{"t", 1500}, {"kind", "moved"}, {"marker", 2}, {"x", 32767}, {"y", 65535}, {"landscape", 0}, {"offset", 4}},
        {{"t", 1600}, {"kind", "ended"}, {"marker", 2}, {"offset", 36}},
        {{"t", 1700}, {"kind", "other"}, {"words", {1}}, {"offset", 56}}},
       {"t,kind,marker,x,y,landscape,offset,words", "1500,moved,2,32767,65535,0,4,", "1600,ended,2,,,,36,",
        "1700,other,,,,,56,1"},
       0,
       ""},
      {game,
       {{{"a", "say \"hi\", \xC3\xA9"}, {"e", "chat"}, {"t", -5}, {"offset", 6}},
        {{"a", ""}, {"e", "end"}, {"t", 20}, {"offset", 101}}},
       {"a,e,t,offset", "\"say \"\"hi\"\", \xC3\xA9\",chat,-5,6", ",end,20,101"},
       1,
       game + ": offset 56: line is not valid JSON\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto decoded = run({"decode", c.file});
    EXPECT_EQ(decoded.status, c.status);
    EXPECT_EQ(decoded.err, c.err.empty() ? "" : "vantorix-evt: " + c.err);
    auto lines = linesOf(decoded.out);
    ASSERT_EQ(lines.size(), c.objects.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(nlohmann::json::parse(lines[i]), c.objects[i]) << lines[i];
    }
    // The header row depends on the kind of file. In an input file all records share one set of
    // columns, and cells a record has no value for stay empty, such as x and y of an ended record.
    auto csv = run({"csv", c.file});
    EXPECT_EQ(csv.status, c.status);
    EXPECT_EQ(linesOf(csv.out), c.csv);
  }
}

// A spreadsheet may run a cell that begins with =, +, -, @, a tab or a carriage return. Such text
// gets a leading apostrophe and quotes around the cell, with the quotes inside doubled. The first
// character alone decides, so a=b is left as it is.
TEST_F(VantorixEvt, CsvKeepsTextCellsThatLookLikeFormulasAsText) {
  struct Case {
    const char* text;  // as JSON inside the line
    const char* cell;
  };
  const Case cases[] = {
      {"=HYPERLINK(\\\"http://x\\\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "\"'+1\""},
      {"-1", "\"'-1\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\\tlead", "\"'\tlead\""},
      {"\\rlead", "\"'\rlead\""},
      {"a=b", "a=b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto game = writeFile("game.evt", bytesOf(std::string("GEV\n1\n{\"a\": \"") + c.text +
                                                    "\", \"e\": \"=name\", \"t\": -1}\n"));
    auto csv = run({"csv", game});
    EXPECT_EQ(csv.status, 0) << csv.err;
    // The time stays a number, however it begins.
    EXPECT_EQ(csv.out, std::string("a,e,t,offset\n") + c.cell + ",\"'=name\",-1,6\n");
  }
  // Numbers in the input file's cells, -1 among them, are written as they are.
  const auto input = writeFile("input.evt", inputFile({moved(-1, -1, -5, 3)}));
  EXPECT_EQ(run({"csv", input}).out, "t,kind,marker,x,y,landscape,offset,words\n-1,moved,-1,-5,3,0,4,\n");
}

TEST_F(VantorixEvt, CheckTellsSoundFilesFromDamagedOnes) {
  // Two records and the header fill 4 + 32 + 32 = 68 bytes. Without the last 6, the second record
  // still starts at 36 but has 62 - 36 = 26 bytes of the 32 it needs.
  auto truncated = inputFile({moved(0, 0, 1, 1), moved(40, 0, 2, 2)});
  truncated.resize(truncated.size() - 6);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int status;
    std::string summary;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"sound input", inputFile({moved(100, 0, 1, 1), ended(350, 0)}), 0, "input event file: 2 events, 250 ms, ok",
       ""},
      {"sound game", bytesOf("GEV\n1\n{\"a\": \"x\", \"e\": \"y\", \"t\": 9}\n"), 0,
       "game event file: 1 event, 0 ms, ok", ""},
      {"truncated", truncated, 1, "input event file: 1 event, 0 ms, damaged (1 problem)",
       "offset 36: record cut short: word count 7 needs 32 bytes, 26 left"},
      {"zero count", inputFile({moved(0, 0, 1, 1), {5, 0}}), 1, "damaged (1 problem)", "offset 36: record has word count 0"},
      {"negative count", inputFile({{5, -3, 0}}), 1, "damaged (1 problem)", "offset 4: record has word count -3"},
      {"bad header", bytesOf("PK\x03\x04"), 1, "unknown event file: 0 events, 0 ms, damaged (1 problem)",
       "offset 0: unknown header"},
      {"old version", {0x49, 0x4E, 0x50, 0x01, 0, 0, 0, 0}, 1, "unknown event file", "offset 0: input event file of unknown version 1"},
      {"empty", {}, 1, "damaged (1 problem)", "offset 0: empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = writeFile("check.evt", c.bytes);
    auto result = run({"check", path});
    EXPECT_EQ(result.status, c.status);
    EXPECT_THAT(result.out, HasSubstr(c.summary));
    EXPECT_EQ(linesOf(result.out).size(), 1u);
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_THAT(result.err, HasSubstr(path + ": " + c.err));
    }
  }
}

TEST_F(VantorixEvt, RefusesBadCommandLinesAndUnreadableFiles) {
  const auto input = writeFile("input.evt", inputFile({moved(0, 0, 1, 1)}));
  // A game file with a header and no events: heatmap has nothing to draw from it, which must count
  // as a failure and not give an empty picture.
  const auto game = writeFile("game.evt", bytesOf("GEV\n1\n"));
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // Flags are tried both as two arguments and joined with =. 99999999999 consists of digits but
  // exceeds 32 bits, so it tests the range and not the spelling. Rows with a plain out.png are
  // refused for their arguments, before a picture could be written.
  const std::vector<Case> cases = {
      {{}, "no command given"},
      {{"frobnicate", input}, "unknown command: frobnicate"},
      {{"help", "frobnicate"}, "unknown command: frobnicate"},
      {{"decode", input, "--density"}, "belong to heatmap"},
      {{"decode"}, "decode: missing FILE"},
      {{"check", input, input}, "check: unexpected argument"},
      {{"decode", input, "--width", "10"}, "belong to heatmap"},
      {{"heatmap", input}, "heatmap: missing OUT.png"},
      {{"heatmap", input, "out.png", "--width"}, "heatmap: --width needs a value"},
      {{"heatmap", input, "out.png", "--width", "abc"}, "whole number"},
      {{"heatmap", input, "out.png", "--height=0"}, "whole number"},
      {{"heatmap", input, "out.png", "--width", "99999999999"}, "whole number"},
      {{"heatmap", input, "out.png", "--depth", "3"}, "unknown flag --depth"},
      {{"heatmap", input, "out.png", "--screen", "390"}, "--screen wants WIDTHxHEIGHT"},
      {{"heatmap", input, "out.png", "--screen=390x0"}, "whole number"},
      {{"check", input, "--screen", "390x844"}, "belong to heatmap"},
      {{"heatmap", game, (_dir / "out.png").string()}, "has no touches"},
      {{"heatmap", input, (_dir / "missing" / "out.png").string()}, "cannot write the picture"},
      {{"check", (_dir / "missing.evt").string()}, "cannot open"},
      {{"decode", _dir.path().string()}, "is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto result = run(c.args);
    EXPECT_EQ(result.status, EvtCommand::exitFailure);
    EXPECT_THAT(result.err, HasSubstr(c.err));
  }
}

TEST_F(VantorixEvt, HeatmapDrawsEachFingersTrailAtItsScaledPositions) {
  // Marker 0 crosses the middle of a portrait picture from a tenth to nine
  // tenths of its width; marker 4 draws the left half of a vertical line,
  // lifts, and draws again lower down, so the part in between stays dark.
  std::vector<std::vector<std::int32_t>> records;
  // A tenth of 65535 is 6553.5, and adding i / 2 in whole numbers makes up for the lost halves: i
  // = 9 gives 58977 + 4 = 58981. On a picture 540 wide the trail runs from x = 54 to x = 486, at
  // half of 960, y = 480.
  for (int i = 1; i <= 9; ++i) records.push_back(moved(i * 10, 0, 6553 * i + i / 2, 32767));
  records.push_back(ended(100, 0));
  // Marker 4 keeps x = 16383, a quarter of the width, so about 135. Its heights scale to about 96
  // and 288 before the lift and to 672 and 864 after it. The two parts are just 20 ms apart, so
  // the end at 130 is what keeps them unjoined.
  records.push_back(moved(110, 4, 16383, 6553));
  records.push_back(moved(120, 4, 16383, 19660));
  records.push_back(ended(130, 4));
  records.push_back(moved(140, 4, 16383, 45874));
  records.push_back(moved(150, 4, 16383, 58981));
  const auto input = writeFile("input.evt", inputFile(records));
  const auto picture = (_dir / "heatmap.png").string();

  auto result = run({"heatmap", input, picture});
  ASSERT_EQ(result.status, 0) << result.err;
  auto image = readPng(picture);
  ASSERT_EQ(image.width(), 540);
  ASSERT_EQ(image.height(), 960);

  const Rgb dark = Heatmap::background;
  struct Probe {
    int x, y;
    Rgb colour;
  };
  // Points on a trail must have exactly the marker's colour. The dark probes at x = 30 and x = 510
  // lie 24 pixels beyond the ends of marker 0's trail, and the one at y = 400 lies in marker 4's
  // gap from 288 to 672.
  const Probe probes[] = {
      {54, 480, Heatmap::markerColour(0)},   // first point
      {270, 480, Heatmap::markerColour(0)},  // along the trail
      {486, 480, Heatmap::markerColour(0)},  // last point
      {135, 96, Heatmap::markerColour(4)},   {135, 150, Heatmap::markerColour(4)},
      {135, 672, Heatmap::markerColour(4)},  {135, 850, Heatmap::markerColour(4)},
      {135, 400, dark},                      // between the two trails of marker 4
      {30, 480, dark},                       {510, 480, dark},
      {270, 100, dark},                      {270, 900, dark},
      {0, 0, dark},                          {539, 959, dark},
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE(::testing::Message() << probe.x << "," << probe.y);
    const Rgb pixel = image.pixel(probe.x, probe.y);
    EXPECT_EQ(pixel, probe.colour) << int(pixel.r) << " " << int(pixel.g) << " " << int(pixel.b);
  }
}

TEST_F(VantorixEvt, HeatmapBreaksTheTrailWhereATouchEndMayBeMissing) {
  // Marker 3 moves along the left fifth of the middle row and, 1.2 s later
  // with no end recorded in between, along the right fifth: the file cannot
  // tell one touch from two, so nothing may join them. Marker 5 does the same
  // within a second and is joined.
  const auto input = writeFile("gap.evt", inputFile({moved(0, 3, 6553, 32767), moved(16, 3, 13107, 32767),
                                                     moved(1216, 3, 52428, 32767), moved(1232, 3, 58981, 32767),
                                                     moved(2500, 5, 6553, 49151), moved(2900, 5, 58981, 49151)}));
  const auto picture = (_dir / "gap.png").string();
  ASSERT_EQ(run({"heatmap", input, picture}).status, 0);
  const auto image = readPng(picture);
  // Marker 3's two pieces scale to x 54 to 108 and 432 to 486 on row 480, with 1200 ms between
  // them, so the stretch scanned here must be empty. Marker 5 goes from 54 to 486 on row 720 in
  // 400 ms and must fill the same columns.
  for (int x = 160; x <= 380; x += 20) {
    SCOPED_TRACE(x);
    EXPECT_EQ(image.pixel(x, 480), Heatmap::background);
    EXPECT_EQ(image.pixel(x, 720), Heatmap::markerColour(5));
  }
  // One point inside each piece, so that the dark stretch cannot come from marker 3 not being
  // drawn at all.
  EXPECT_EQ(image.pixel(90, 480), Heatmap::markerColour(3));
  EXPECT_EQ(image.pixel(450, 480), Heatmap::markerColour(3));
}

TEST_F(VantorixEvt, DensityPicturesWhereTheFingersWereWithItsScale) {
  // Forty positions at a quarter of the way across and down, one at three
  // quarters, and a tap that cannot be placed.
  std::vector<std::vector<std::int32_t>> records;
  // Repeated positions on one spot, 300 ms apart. On 400 by 800, 16383 scales to just under 100
  // and 200, which is why the peak is looked for at pixel (99, 199).
  for (int i = 0; i < 40; ++i) records.push_back(moved(i * 300, 0, 16383, 16383));
  records.push_back(moved(20000, 1, 49151, 49151));
  records.push_back(ended(20100, 2));
  const auto input = writeFile("density.evt", inputFile(records));
  const auto picture = (_dir / "density.png").string();
  auto result = run({"heatmap", input, picture, "--density", "--width", "400", "--height", "800"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto image = readPng(picture);
  // The legend is added below the picture, so --height 800 sets the height of the touched area and
  // the file is taller by this band.
  const int band = TouchDensity::legendHeight(400, 800);
  ASSERT_EQ(image.width(), 400);
  ASSERT_EQ(image.height(), 800 + band);

  const auto list = InputEventList{InputEventReader::read(EventFile(inputFile(records))).events, {}};
  const TouchDensity density(list, 400, 800);
  EXPECT_EQ(density.positions(), 41u);
  EXPECT_EQ(density.withoutPosition(), 1u);
  EXPECT_EQ(image.pixel(99, 199), TouchDensity::colour(1.0)) << "the peak is at the cluster";
  // Comparing with the class's own value ties the picture to the numbers; the check after it then
  // ties those numbers to the 1 / 40 that counting positions gives.
  EXPECT_EQ(image.pixel(300, 600), TouchDensity::colour(density.at(300, 600) / density.peak()));
  EXPECT_NEAR(density.at(300, 600) / density.peak(), 1.0 / 40, 0.005) << "one position, a fortieth of the peak";
  EXPECT_EQ(image.pixel(300, 200), TouchDensity::colour(0.0)) << "nowhere near a finger";
  EXPECT_EQ(TouchDensity::colour(0.0), Heatmap::background);
  // Relative to an even spread, the density averages 1 over the screen.
  double sum = 0.0;
  for (int y = 0; y < 800; ++y) {
    for (int x = 0; x < 400; ++x) sum += density.at(x, y);
  }
  EXPECT_NEAR(sum / (400 * 800), 1.0, 0.01);

  // The legend's scale runs from the background to the peak's colour, and
  // its labels are drawn in light text below it.
  std::vector<Rgb> bar;
  // One row through the upper half of the band. The two colours are searched for anywhere in it,
  // so the margins of the bar can change.
  for (int x = 0; x < 400; ++x) bar.push_back(image.pixel(x, 800 + band / 4));
  EXPECT_NE(std::find(bar.begin(), bar.end(), TouchDensity::colour(0.0)), bar.end());
  EXPECT_NE(std::find(bar.begin(), bar.end(), TouchDensity::colour(1.0)), bar.end());
  std::vector<Rgb> below;
  for (int y = 800 + band / 2; y < 800 + band; ++y) {
    for (int x = 0; x < 400; ++x) below.push_back(image.pixel(x, y));
  }
  // Sorts by the sum of the channels, which is at most 3 * 255 = 765, so that the last pixel is
  // the brightest; above 600 it has to be light text and not the dark ground.
  std::sort(below.begin(), below.end(), [](Rgb a, Rgb b) { return a.r + a.g + a.b < b.r + b.g + b.b; });
  EXPECT_GT(below.back().r + below.back().g + below.back().b, 600) << "the legend's labels are drawn";
}

TEST_F(VantorixEvt, AnswersHelpAndVersionLikeTheServicesCommands) {
  struct Case {
    std::vector<std::string> args;
    const char* starts;
  };
  const std::vector<Case> cases = {
      {{"help"}, "usage: vantorix-evt COMMAND [ARGUMENTS] [FLAGS]\n"},
      {{"--help"}, "usage: vantorix-evt COMMAND [ARGUMENTS] [FLAGS]\n"},
      {{"heatmap", "--help"}, "usage: vantorix-evt heatmap FILE OUT.png [--width W] [--height H] [--screen WxH] "
                              "[--density]\n  pictures the touches"},
      {{"help", "check"}, "usage: vantorix-evt check FILE\n  checks the format"},
      {{"decode", "-h"}, "usage: vantorix-evt decode FILE\n"},
      {{"--version"}, "vantorix-evt 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto result = run(c.args);
    EXPECT_EQ(result.status, 0);
    // rfind with start 0 can match at the front alone, which makes this a test for a prefix: the
    // rest of the help text, or of the version number, may change.
    EXPECT_EQ(result.out.rfind(c.starts, 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
  }
  // Wrong use names the command and shows its usage only.
  auto result = run({"csv"});
  EXPECT_EQ(result.status, EvtCommand::exitFailure);
  EXPECT_EQ(result.err.rfind("vantorix-evt: csv: missing FILE\nusage: vantorix-evt csv FILE\n", 0), 0u) << result.err;
  EXPECT_THAT(result.err, ::testing::Not(HasSubstr("heatmap")));
}

TEST_F(VantorixEvt, HeatmapTurnsLandscapeAndClipsPositionsOffTheScreen) {
  // A landscape capture, a trail from the top-left corner to far beyond the
  // right edge, and the bottom-right corner itself.
  const auto input = writeFile("input.evt", inputFile({moved(0, 1, 0, 0, 1), moved(10, 1, 2000000000, 0, 1),
                                                       moved(20, 2, 65535, 65535, 1), {30, 2000000000}}));
  const auto picture = (_dir / "landscape.png").string();
  auto result = run({"heatmap", input, picture});
  // The last record has 8 bytes but claims 2000000000 words. Three moved records precede it, so it
  // starts at 4 + 3 * 32 = 100, and the picture is still drawn from them although the status tells
  // of the damage.
  EXPECT_EQ(result.status, EvtCommand::exitDamaged);
  EXPECT_THAT(result.err, HasSubstr("offset 100: record cut short"));

  auto image = readPng(picture);
  ASSERT_EQ(image.width(), 960);
  ASSERT_EQ(image.height(), 540);
  // Multiplying the position 2000000000 by the picture's width goes beyond 32 bits, yet the trail
  // must run along the whole top row and not wrap round. Marker 2 has a single record and is drawn
  // as well, with 65535 landing on the last pixel, (959, 539).
  EXPECT_EQ(image.pixel(0, 0), Heatmap::markerColour(1));
  EXPECT_EQ(image.pixel(480, 0), Heatmap::markerColour(1));
  EXPECT_EQ(image.pixel(959, 0), Heatmap::markerColour(1));
  EXPECT_EQ(image.pixel(959, 539), Heatmap::markerColour(2));
  EXPECT_EQ(image.pixel(480, 270), Heatmap::background);

  ASSERT_EQ(run({"heatmap", input, picture, "--width", "200", "--height=100"}).status, EvtCommand::exitDamaged);
  image = readPng(picture);
  EXPECT_EQ(image.width(), 200);
  EXPECT_EQ(image.height(), 100);
  EXPECT_EQ(image.pixel(100, 0), Heatmap::markerColour(1));
}

TEST_F(VantorixEvt, HeatmapKeepsTheScreensShapeInTheRecordedOrientation) {
  const auto portrait = writeFile("portrait.evt", inputFile({moved(0, 0, 100, 100)}));
  const auto landscape = writeFile("landscape.evt", inputFile({moved(0, 0, 100, 100, 1)}));
  const auto picture = (_dir / "shaped.png").string();
  struct Case {
    std::string input;
    std::vector<std::string> options;
    int width, height;
  };
  // Without a size the longer side becomes 960: 960 * 390 / 844 = 443.6, rounded to 444. With one
  // side given the other follows, 195 * 844 / 390 = 422, and with both given the screen's shape is
  // ignored. Writing 844x390 changes nothing, since the recorded landscape word decides which way
  // the picture lies.
  const Case cases[] = {
      {portrait, {"--screen", "390x844"}, 444, 960},
      {portrait, {"--screen=844x390"}, 444, 960},
      {landscape, {"--screen", "390x844"}, 960, 444},
      {portrait, {"--screen", "390x844", "--width", "390"}, 390, 844},
      {landscape, {"--screen", "390x844", "--height", "195"}, 422, 195},
      {portrait, {"--screen", "390x844", "--width", "100", "--height", "100"}, 100, 100},
      {portrait, {"--screen", "500x500"}, 960, 960},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args{"heatmap", c.input, picture};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    auto image = readPng(picture);
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
  }
}

TEST_F(VantorixEvt, HeatmapCountsTouchesWithoutAPositionInTheCorner) {
  // Marker 1 moves and lifts; the two ends of marker 2 and the one of marker
  // 1 after its lift come without any position.
  auto taps = [](int count) {
    // The move and its end make a touch with a position, so they add nothing to the count. The
    // taps then alternate: i = 0, 1, 2 gives markers 2, 1, 2. The one position scales to the
    // middle, about (270, 480), clear of the corner read below.
    std::vector<std::vector<std::int32_t>> records{moved(0, 1, 32767, 32767), ended(10, 1)};
    for (int i = 0; i < count; ++i) records.push_back(ended(20 + i, i % 2 ? 1 : 2));
    return inputFile(records);
  };
  auto corner = [&](int count) {
    const auto picture = (_dir / ("taps" + std::to_string(count) + ".png")).string();
    EXPECT_EQ(run({"heatmap", writeFile("taps.evt", taps(count)), picture}).status, 0);
    auto image = readPng(picture);
    std::vector<Rgb> pixels;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 120; ++x) pixels.push_back(image.pixel(x, y));
    }
    return pixels;
  };
  const auto none = corner(0);
  // Without such touches no zero is drawn: the corner must be plain background. std::count gives a
  // signed number, hence the cast of the size.
  EXPECT_EQ(std::count(none.begin(), none.end(), Heatmap::background), long(none.size()));
  const auto three = corner(3);
  EXPECT_GT(std::count(three.begin(), three.end(), Heatmap::countColour), 50);
  EXPECT_NE(three, corner(4)) << "another number, another picture";

  // An end counts when its marker has had no position since its last end. After a move and an end
  // on marker 0, a second end there counts. An end on marker 1 in between counts by itself and
  // leaves marker 0's position in place. Two ends in a row with marker -1 count as two touches.
  const std::pair<std::vector<std::vector<std::int32_t>>, std::uint64_t> lists[] = {
      {{}, 0},
      {{ended(0, 0)}, 1},
      {{moved(0, 0, 1, 1), ended(1, 0)}, 0},
      {{moved(0, 0, 1, 1), ended(1, 0), ended(2, 0)}, 1},
      {{moved(0, 0, 1, 1), ended(1, 1), ended(2, 0)}, 1},
      {{ended(0, -1), ended(1, -1)}, 2},
  };
  for (const auto& [records, count] : lists) {
    auto bytes = inputFile(records);
    EXPECT_EQ(Heatmap::touchesWithoutPosition(InputEventReader::read(EventFile(bytes))), count)
        << ::testing::PrintToString(records);
  }
}

}  // namespace
}  // namespace vantorix::evt
