#include <memory>

#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using platform::ApplicationDelegate;
using platform::ViewController;
using platform::Window;

TEST(SetViewController, UsesTheGivenControllerElseTheAppsRootOrNone) {
  test::TestKit own;
  auto& sdk = own.sdk();
  auto& app = own.platform().application();
  auto root = std::make_shared<ViewController>();
  auto given = std::make_shared<ViewController>();

  enum class Chain { NoDelegate, NoWindow, NoRoot, Whole };
  struct Case {
    const char* name;
    Chain chain;
    bool pass;
    std::shared_ptr<ViewController> expected;
  };
  const Case cases[] = {
      {"no delegate", Chain::NoDelegate, false, nullptr},
      {"no window", Chain::NoWindow, false, nullptr},
      {"no root controller", Chain::NoRoot, false, nullptr},
      {"root controller", Chain::Whole, false, root},
      {"given wins", Chain::Whole, true, given},
      {"given without an app", Chain::NoDelegate, true, given},
  };
  for (const auto& c : cases) {
    std::shared_ptr<ApplicationDelegate> delegate;
    if (c.chain != Chain::NoDelegate) delegate = std::make_shared<ApplicationDelegate>();
    if (delegate && c.chain != Chain::NoWindow) {
      auto window = std::make_shared<Window>();
      if (c.chain == Chain::Whole) window->setRootViewController(root);
      delegate->setWindow(window);
    }
    app.setDelegate(delegate);
    sdk.setParentViewController(std::make_shared<ViewController>());  // replaced, even by none

    auto used = sdk.setViewController(c.pass ? given : nullptr);
    EXPECT_EQ(used, c.expected) << c.name;
    EXPECT_EQ(sdk.parentViewController(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vantorix
