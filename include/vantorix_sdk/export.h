#pragma once

// Marks what the shared library shows to a game; everything else in it is
// hidden, so a game cannot come to depend on the kit's insides.
#define VANTORIX_SDK_API __attribute__((visibility("default")))
