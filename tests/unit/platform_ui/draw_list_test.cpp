// The views described as drawing commands, without any backend.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/draw_list.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"
#include "support/draw_command_printer.h"

namespace vantorix::platform {
namespace {

const Color kRed{0.9, 0.1, 0.1, 1.0};
const Color kBlue{0.1, 0.2, 0.9, 1.0};
// The caret's expected colour, which is not the text colour the fields below are given.
const Color kCaret{0.0, 0.478, 1.0, 1.0};

// Walks the tree with a list of its own and returns the commands by value, so they outlive that
// list.
std::vector<DrawCommand> commandsOf(const std::shared_ptr<View>& root, double scale = 1.0) {
  DrawList list(scale);
  list.addViewTree(root);
  return list.commands();
}

// Picks out the commands of type T and keeps their drawing order, so a test can look at the text
// runs, say, without spelling out the clips around them.
template <typename T>
std::vector<T> only(const std::vector<DrawCommand>& commands) {
  std::vector<T> found;
  for (const auto& c : commands) {
    if (const T* t = std::get_if<T>(&c)) found.push_back(*t);
  }
  return found;
}

TEST(DrawList, ViewTreeIsBackgroundContentSubviewsThenBorder) {
  auto root = std::make_shared<View>(Rect{0, 0, 200, 200});
  root->setBackgroundColor(kRed);
  root->setCornerRadius(4);
  // Masking is what produces the push and pop around the root's subviews. The card does not mask,
  // so its child gets no clip of its own.
  root->setMasksToBounds(true);
  root->setBorderWidth(2);
  root->setBorderColor(kBlue);
  auto card = std::make_shared<View>(Rect{10, 20, 100, 100});
  card->setAlpha(0.5);
  card->setBackgroundColor(Color::white().withAlpha(0.8));
  card->setBounds({5, 0, 100, 100});  // shifts the card's contents left
  auto inner = std::make_shared<View>(Rect{50, 50, 10, 10});
  inner->setBackgroundColor(kBlue);
  inner->setBorderWidth(1);
  card->addSubview(inner);
  auto hidden = std::make_shared<View>(Rect{0, 0, 5, 5});
  hidden->setHidden(true);
  hidden->setBackgroundColor(kRed);
  hidden->addSubview(std::make_shared<View>(Rect{0, 0, 5, 5}));
  auto transparent = std::make_shared<View>(Rect{0, 0, 5, 5});
  transparent->setAlpha(0.0);
  transparent->setBackgroundColor(kRed);
  auto plain = std::make_shared<View>(Rect{150, 150, 5, 5});  // draws nothing: no background, no border
  for (const auto& v : {card, hidden, transparent, plain}) root->addSubview(v);

  // Alpha multiplies down the tree: the card's white is 0.8 × 0.5 = 0.4, and its child's colours
  // are halved too. The child lies at 10 + 50 - 5 = 55 across, since the bounds origin is
  // subtracted, and 20 + 50 = 70 down. Its border was given no colour and comes out black. The
  // root's border follows the pop, so it lies over the subviews and outside their clip.
  std::vector<DrawCommand> expected = {
      FillCommand{{0, 0, 200, 200}, 4, kRed},
      PushClipCommand{{0, 0, 200, 200}, 4},
      FillCommand{{10, 20, 100, 100}, 0, Color::white().withAlpha(0.4)},
      FillCommand{{55, 70, 10, 10}, 0, kBlue.withAlpha(0.5)},
      BorderCommand{{55, 70, 10, 10}, 0, 1, Color::black().withAlpha(0.5)},
      PopClipCommand{},
      BorderCommand{{0, 0, 200, 200}, 4, 2, kBlue},
  };
  EXPECT_EQ(commandsOf(root), expected);
}

TEST(DrawList, LabelLinesAreAlignedAndCentredTogether) {
  struct Case {
    const char* what;
    TextAlignment alignment;
    int lines;
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"left", TextAlignment::Left, 1, "Score 12", {"Score 12"}},
      {"centre", TextAlignment::Center, 1, "Score 12", {"Score 12"}},
      {"right", TextAlignment::Right, 1, "Score 12", {"Score 12"}},
      {"wrapped lines, the empty one left out", TextAlignment::Center, 0, "one\n\ntwo", {"one", "two"}},
      {"no text", TextAlignment::Left, 1, "", {}},
  };
  // Text widths are rounded to pixels and so depend on the scale; the alignment has to hold at
  // both.
  for (double scale : {1.0, 3.0}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(scale));
      auto parent = std::make_shared<View>(Rect{0, 0, 300, 300});
      parent->setAlpha(0.5);
      auto label = std::make_shared<Label>(Rect{10, 40, 200, 90});
      label->setText(c.text);
      label->setTextColor(kRed);
      label->setTextAlignment(c.alignment);
      label->setNumberOfLines(c.lines);
      parent->addSubview(label);
      DrawList list(scale);
      list.addViewTree(parent);
      auto texts = only<TextCommand>(list.commands());
      ASSERT_EQ(texts.size(), c.expected.size());
      const Font& font = label->font();
      double lineCount = c.lines == 1 ? 1 : 3;  // the empty middle line still takes its height
      // The lines are centred as one block in the 90-point height. With lines of 20 points, one
      // would start at 40 + 35 = 75 and three at 40 + 15 = 55.
      double top = 40 + (90 - font.lineHeight() * lineCount) / 2;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const TextCommand& t = texts[i];
        EXPECT_EQ(t.text, c.expected[i]);
        EXPECT_EQ(t.font, font);
        EXPECT_EQ(t.colour, kRed.withAlpha(0.5));
        // Uses the list's own width, rounded to whole pixels, and not the font's raw measure,
        // which could miss the origin by a fraction of a point.
        double slack = 200 - list.textWidth(t.text, font);
        // The share of the free width that goes to the left of the text. With 50 points free, the
        // run starts at 10, 35 or 60.
        double k = c.alignment == TextAlignment::Left ? 0 : c.alignment == TextAlignment::Center ? 0.5 : 1;
        EXPECT_DOUBLE_EQ(t.origin.x, 10 + slack * k);
        // The second command is the third line: "two" stands two line heights down because the
        // empty line between takes space but gives no command.
        EXPECT_DOUBLE_EQ(t.origin.y, top + font.lineHeight() * (i == 0 ? 0 : 2));
      }
    }
  }
}

TEST(DrawList, LabelThatShrinksToFitDrawsInTheSmallerFont) {
  auto label = std::make_shared<Label>(Rect{0, 0, 40, 30});
  label->setText("A rather long title");
  label->setAdjustsFontSizeToFitWidth(true);
  auto texts = only<TextCommand>(commandsOf(label));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_LT(texts[0].font.size(), 17.0);
  // The command carries the shrunken font itself, so whatever draws the run needs no knowledge of
  // the label's fitting.
  EXPECT_EQ(texts[0].font, label->displayFont());
}

TEST(DrawList, TextWidthIsWholePixelsAtTheScale) {
  Font font = Font::systemFont(17);
  for (double scale : {1.0, 2.0, 3.0}) {
    DrawList list(scale);
    double width = list.textWidth("Score 12", font);
    // At scale 2, for example, widths come in steps of half a point, so width times scale is a
    // whole number.
    EXPECT_DOUBLE_EQ(width * scale, std::round(width * scale)) << scale;
    // Rounding can move the width by up to one pixel, which is 1 / scale points; 0.2 is allowed on
    // top.
    EXPECT_NEAR(width, font.measure("Score 12").width, 1.0 / scale + 0.2) << scale;
  }
  EXPECT_EQ(DrawList(0.0).scale(), 1.0);  // no scale means one pixel per point
  EXPECT_EQ(DrawList(-2.0).scale(), 1.0);
}

// A field 200 × 40 at (0, 100); a 20-point left view shown when asked.
struct FieldCase {
  const char* what;
  std::string text;
  bool secure = false;
  bool leftView = false;
  bool editing = false;
  std::string drawn;       // the text run, empty for none
  // The run is the placeholder, so the caret belongs at its start and not at its end.
  bool placeholderColour = false;
  bool endInSight = false;  // the run ends at the caret, at the right edge
};

TEST(DrawList, TextFieldShowsTextPlaceholderMaskAndCaret) {
  const std::string longText(40, 'w');
  // In the secure row "é" is two bytes, so the text has seven bytes but six characters, and six
  // bullets are expected. The literal is split there because the "c" that follows would otherwise
  // be read as another hex digit of the escape.
  const FieldCase cases[] = {
      {"plain text", "secret", false, false, false, "secret"},
      {"text after the left view", "secret", false, true, false, "secret"},
      {"secure text is one bullet per character", "s\xC3\xA9" "cret", true, false, false,
       "\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"empty text shows the placeholder", "", false, false, false, "Password", true},
      {"editing puts the caret after the text", "secret", false, true, true, "secret"},
      {"editing an empty field puts the caret at the start", "", false, false, true, "Password", true},
      {"editing a long text keeps its end in sight", longText, false, false, true, longText, false, true},
      {"a long text not being edited shows its start", longText, false, false, false, longText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto field = std::make_shared<TextField>(Rect{0, 100, 200, 40});
    field->setText(c.text);
    field->setPlaceholder("Password");
    field->setSecureTextEntry(c.secure);
    field->setTextColor(kBlue);
    if (c.leftView) {
      field->setLeftView(std::make_shared<View>(Rect{0, 0, 20, 40}));
      field->setLeftViewMode(TextFieldViewMode::Always);
    }
    Application app;  // a field takes the keyboard of some app
    if (c.editing) {
      ASSERT_TRUE(field->becomeFirstResponder(app));
    }
    DrawList list;
    list.addViewTree(field);
    // The list keeps what it recorded, so the checks below still see the editing state. Resigning
    // here lets go of app's keyboard before app is destroyed, which happens ahead of field because
    // app was declared later.
    field->resignFirstResponder();
    const auto& commands = list.commands();

    // The run and the caret sit between a clip to the text rectangle and its pop.
    double boxX = c.leftView ? 20 : 0;
    // Guards front() and back(), which must not be called on an empty vector, and makes sure the
    // push and the pop are two separate commands.
    ASSERT_GE(commands.size(), 2u);
    // A left view takes its 20 points from the text rectangle, leaving 180 of the 200.
    EXPECT_EQ(commands.front(), DrawCommand(PushClipCommand{{boxX, 100, 200 - boxX, 40}, 0}));
    EXPECT_EQ(commands.back(), DrawCommand(PopClipCommand{}));

    auto texts = only<TextCommand>(commands);
    ASSERT_EQ(texts.size(), 1u);
    const TextCommand& run = texts[0];
    EXPECT_EQ(run.text, c.drawn);
    EXPECT_EQ(run.colour, c.placeholderColour ? field->placeholderColor() : kBlue);
    double width = list.textWidth(run.text, field->font());
    double lineHeight = field->font().lineHeight();
    EXPECT_DOUBLE_EQ(run.origin.y, 100 + (40 - lineHeight) / 2);
    // With the end in sight, the run is moved left until the caret's 2 points fit before the right
    // edge at 200. For forty letters the origin is negative, and the clip hides the beginning.
    EXPECT_DOUBLE_EQ(run.origin.x, c.endInSight ? 200 - width - 2 : boxX);

    auto fills = only<FillCommand>(commands);
    // The field was given no background, so any fill would be a caret, and a field that is not
    // editing must have none.
    if (!c.editing) {
      EXPECT_TRUE(fills.empty());
      continue;
    }
    ASSERT_EQ(fills.size(), 1u);
    double caretX = c.placeholderColour ? boxX : run.origin.x + width;
    // The caret is 2 points wide and covers the middle 80 percent of the line: on a line of 20
    // points it would start 2 points down and be 16 tall.
    EXPECT_EQ(fills[0], (FillCommand{{caretX, run.origin.y + lineHeight * 0.1, 2, lineHeight * 0.8}, 0, kCaret}));
  }
}

TEST(DrawList, ButtonShowsTheTitleOfItsState) {
  auto button = std::make_shared<Button>(Rect{0, 150, 200, 40});
  button->setAlpha(0.5);
  button->setTitle("Login", ControlState::Normal);
  button->setTitleColor(kRed, ControlState::Normal);
  // The one text run, centred in the button.
  auto title = [&] {
    DrawList list;
    list.addViewTree(button);
    auto texts = only<TextCommand>(list.commands());
    // A loop and not an index, so that a missing run does no harm here. The callers check the
    // count, since ASSERT macros cannot be used in a lambda that returns a value.
    for (const auto& t : texts) {
      const Font& font = button->titleFont();
      EXPECT_DOUBLE_EQ(t.origin.x, (200 - list.textWidth(t.text, font)) / 2);
      EXPECT_DOUBLE_EQ(t.origin.y, 150 + (40 - font.lineHeight()) / 2);
    }
    return texts;
  };
  auto normal = title();
  ASSERT_EQ(normal.size(), 1u);
  EXPECT_EQ(normal[0].text, "Login");
  EXPECT_EQ(normal[0].colour, kRed.withAlpha(0.5));

  // The font and the place stay the same as well, which title() checks again for each state.
  button->setEnabled(false);  // no title or colour of its own: the normal ones
  auto fallback = title();
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].text, "Login");
  EXPECT_EQ(fallback[0].colour, kRed.withAlpha(0.5));
  button->setTitle("Connecting...", ControlState::Disabled);
  button->setTitleColor(kBlue, ControlState::Disabled);
  auto disabled = title();
  ASSERT_EQ(disabled.size(), 1u);
  EXPECT_EQ(disabled[0].text, "Connecting...");
  EXPECT_EQ(disabled[0].colour, kBlue.withAlpha(0.5));

  // An empty title set for a state counts as that state's own: it does not fall back to "Login",
  // and the button draws nothing.
  button->setTitle("", ControlState::Disabled);
  DrawList list;
  list.addViewTree(button);
  EXPECT_TRUE(list.commands().empty());
}

TEST(DrawList, ImageViewStretchesItsPicture) {
  auto image = std::make_shared<Image>();
  auto parent = std::make_shared<View>(Rect{10, 10, 100, 100});
  parent->setAlpha(0.25);
  auto view = std::make_shared<ImageView>(Rect{5, 5, 50, 20}, image);
  parent->addSubview(view);
  // The frame is given in the root's coordinates, 10 + 5 = 15 on both axes, with the view's own 50
  // by 20 as its size. The parent's alpha travels in the command, as there is no colour to fold it
  // into.
  EXPECT_EQ(commandsOf(parent), (std::vector<DrawCommand>{ImageCommand{{15, 15, 50, 20}, image, 0.25}}));
  view->setImage(nullptr);
  EXPECT_TRUE(commandsOf(parent).empty());
}

TEST(DrawList, EqualListsMeanThePictureIsUnchanged) {
  auto root = std::make_shared<View>(Rect{0, 0, 200, 100});
  auto label = std::make_shared<Label>(Rect{0, 0, 200, 30});
  label->setText("12:00:01");
  root->addSubview(label);
  DrawList first(2.0);
  first.addViewTree(root);
  DrawList same(2.0);
  same.addViewTree(root);
  // Two separate walks over an unchanged tree compare equal, so a caller can tell from the lists
  // alone that nothing has to be redrawn.
  EXPECT_EQ(first, same);

  DrawList otherScale(3.0);
  otherScale.addViewTree(root);
  // The tree is the same, so the scale by itself is enough to make two lists differ.
  EXPECT_NE(first, otherScale);
  label->setText("12:00:02");
  DrawList newText(2.0);
  newText.addViewTree(root);
  EXPECT_NE(first, newText);
  label->setTextColor(kRed);
  // Puts back the text that first recorded, so that the colour is the one difference left.
  label->setText("12:00:01");
  DrawList newColour(2.0);
  newColour.addViewTree(root);
  EXPECT_NE(first, newColour);
}

}  // namespace
}  // namespace vantorix::platform
