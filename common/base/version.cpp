/*
 * Takes its text from the U2_VERSION macro, which the build must define.
 */
#include "base/version.h"

const char* const u2_version = U2_VERSION;
