#pragma once

#include "vantorix_sdk/export.h"

extern "C" {
// 1.0
VANTORIX_SDK_API extern const double vantorix_sdkVersionNumber;
// "@(#)PROGRAM:vantorix_sdk  PROJECT:vantorix-sdk-1\n", zero-terminated.
VANTORIX_SDK_API extern const unsigned char vantorix_sdkVersionString[];
}
