#include <memory>

#include <gtest/gtest.h>

#include "platform/ui/view.h"

namespace vantorix::platform {
namespace {

// root (0,0 400x400)
//   a (50,50 200x200), bounds origin shifted by (10,0)
//     b (20,20 100x100)
//   c (100,100 100x100)  -- on top of a where they overlap
struct Tree {
  std::shared_ptr<View> root = std::make_shared<View>(Rect{0, 0, 400, 400});
  std::shared_ptr<View> a = std::make_shared<View>(Rect{50, 50, 200, 200});
  std::shared_ptr<View> b = std::make_shared<View>(Rect{20, 20, 100, 100});
  std::shared_ptr<View> c = std::make_shared<View>(Rect{100, 100, 100, 100});
  Tree() {
    a->setBounds(Rect{10, 0, 200, 200});
    root->addSubview(a);
    a->addSubview(b);
    root->addSubview(c);
  }
};

TEST(View, HitTestFindsTheDeepestFrontMostView) {
  Tree t;
  struct Case {
    Point point;
    std::shared_ptr<View> Tree::*expected;
  };
  const Case cases[] = {
      {{5, 5}, &Tree::root},
      {{60, 60}, &Tree::a},    // (20,10) in a: above b
      {{65, 75}, &Tree::b},    // (65,75) in root -> (25,25) in a -> (5,5) in b
      {{120, 120}, &Tree::c},  // c lies above b here
      {{260, 60}, &Tree::root},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.root->hitTest(c.point), t.*c.expected) << c.point.x << "," << c.point.y;
  }
  EXPECT_EQ(t.root->hitTest({400, 10}), nullptr);  // right edge is outside
  EXPECT_EQ(t.root->hitTest({-1, 10}), nullptr);
}

TEST(View, HiddenTransparentOrNonInteractiveViewsAreSkippedWithTheirSubviews) {
  for (int variant = 0; variant < 3; ++variant) {
    Tree t;
    if (variant == 0) t.c->setHidden(true);
    if (variant == 1) t.c->setAlpha(0.0);
    if (variant == 2) t.c->setUserInteractionEnabled(false);
    EXPECT_EQ(t.root->hitTest({120, 120}), t.b) << variant;
  }
  Tree t;
  t.a->setUserInteractionEnabled(false);
  EXPECT_EQ(t.root->hitTest({65, 75}), t.root);
}

TEST(View, ConvertsPointsBetweenViewsAndTheScreen) {
  Tree t;
  t.root->setFrame({0, 30, 400, 400});  // a root placed below a status bar
  EXPECT_EQ(t.b->convertToScreen({5, 5}), (Point{65, 105}));
  EXPECT_EQ(t.b->convertFromScreen({65, 105}), (Point{5, 5}));
  EXPECT_EQ(t.b->convertPointToView({5, 5}, t.c.get()), (Point{-35, -25}));
  EXPECT_EQ(t.c->convertPointFromView({5, 5}, t.b.get()), (Point{-35, -25}));
  EXPECT_EQ(t.a->convertPointToView({0, 0}, nullptr), (Point{40, 80}));
}

TEST(View, AddSubviewMovesAndLiftsAndRemoveDetaches) {
  Tree t;
  t.root->addSubview(t.a);  // already there: lifted to the top
  ASSERT_EQ(t.root->subviews().size(), 2u);
  EXPECT_EQ(t.root->subviews().back(), t.a);

  t.c->addSubview(t.b);  // taken from a
  EXPECT_TRUE(t.a->subviews().empty());
  EXPECT_EQ(t.b->superview(), t.c);

  t.c->addSubview(t.root);  // an ancestor: refused
  EXPECT_EQ(t.root->superview(), nullptr);

  t.b->removeFromSuperview();
  EXPECT_EQ(t.b->superview(), nullptr);
  EXPECT_TRUE(t.c->subviews().empty());

  std::weak_ptr<View> gone;
  {
    auto parent = std::make_shared<View>();
    parent->addSubview(t.b);
    gone = parent;
  }
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(t.b->superview(), nullptr);  // the released parent left no dangling link
}

TEST(View, CentreAndBoundsKeepEachOther) {
  View v(Rect{10, 20, 100, 50});
  EXPECT_EQ(v.center(), (Point{60, 45}));
  v.setBounds({0, 0, 20, 10});
  EXPECT_EQ(v.frame(), (Rect{50, 40, 20, 10}));
  v.setCenter({0, 0});
  EXPECT_EQ(v.frame(), (Rect{-10, -5, 20, 10}));
}

}  // namespace
}  // namespace vantorix::platform
