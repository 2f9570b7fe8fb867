#pragma once

extern "C" {
// 1.0
extern const double vantorix_sdkVersionNumber;
// "@(#)PROGRAM:vantorix_sdk  PROJECT:vantorix-sdk-1\n", zero-terminated.
extern const unsigned char vantorix_sdkVersionString[];
}
