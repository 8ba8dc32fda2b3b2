#pragma once
// The few Windows type names our platform layer's interfaces are written in.
#include <cstdint>

using UINT = unsigned int;
using DWORD = uint32_t;
using BOOL = int;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Window handles are opaque; the headless back-end never looks at them.
struct HWND__;
using HWND = HWND__*;

// Rectangles: left, top, right, bottom, 32 bits each.
struct RECT
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
