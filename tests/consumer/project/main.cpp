// A game's first lines: the kit's header, its shared object and its version.
#include <vantorix_sdk/vantorix_sdk.h>

#include <cstdio>
#include <cstring>

int main() {
  auto& sdk = vantorix::VantorixSDK::sharedInstance();
  if (&sdk != &vantorix::VantorixSDK::sharedInstance()) return 1;
  if (vantorix_sdkVersionNumber != 1.0) return 2;
  if (std::strncmp(reinterpret_cast<const char*>(vantorix_sdkVersionString), "@(#)PROGRAM:vantorix_sdk", 24) != 0) return 3;
  if (vantorix::_userId.get() != "no-user-id") return 4;
  std::puts("consumer ok");
  return 0;
}
