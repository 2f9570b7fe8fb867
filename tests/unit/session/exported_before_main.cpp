// A host whose own static initialiser reads the kit's exported variables,
// before main and before the kit's own initialisers may have run. Built
// against the static and the shared library; exits 0 when every variable
// already held its initial value.

#include <cstdio>
#include <string>

#include <vantorix_sdk/vantorix_sdk.h>

namespace {

struct EarlyReader {
  EarlyReader() {
    using namespace vantorix;
    ok = VantorixSDK::getUserId() == "no-user-id" && !_authToken.get() && !_validationCallback.get() &&
         !_gameEventUrl.get() && !_inputEventUrl.get() && !_gameEventFilename.get() &&
         !_inputEventFilename.get() && _recordingStartedAt.load() == -1 && !_validationCallbackSet.load();
    // A write this early must hold as well.
    _gameEventUrl.set(std::string("early"));
  }
  bool ok = false;
};

EarlyReader reader;

}  // namespace

int main() {
  const bool kept = vantorix::_gameEventUrl.get() == std::string("early");
  if (!reader.ok || !kept) {
    std::fprintf(stderr, "the exported variables were not ready before main\n");
    return 1;
  }
  return 0;
}
