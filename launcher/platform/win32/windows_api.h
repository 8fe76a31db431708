#pragma once

// The one way into <windows.h> for the Windows backend: its macros (min, max, DeleteFile and
// the like) must never meet portable code.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
