/*
 * Defines the version number and the version text with C linkage.
 */
#include "vantorix_sdk/version.h"

extern "C" {
const double vantorix_sdkVersionNumber = 1.0;
const unsigned char vantorix_sdkVersionString[] = "@(#)PROGRAM:vantorix_sdk  PROJECT:vantorix-sdk-1\n";
}
