#pragma once
// What the launcher's frame window understands from the runtime and from the
// start page: the message numbers and the two request records. The runtime
// includes this header, so both sides agree on the layout.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wintypes.h"

// wParam: an OpenDllRequest made with new; the frame owns and frees it.
#define WM_OPENDLL 1200
// lParam: a WebWindowRequest on the sender's stack; the frame writes the
// result window into it and answers 1.
#define WM_CREATEWEB 1201
// Answers 1 whatever the parameters: "is this the launcher?"
#define WM_ISLAUNCHER 1203

// A request to load a library and call its start entry.
struct OpenDllRequest
{
    std::string library;
    std::string commandLine;
    HWND parent = nullptr;
    int32_t show = 0;
};

// A request for a browser window inside the runtime's window.
struct WebWindowRequest
{
    char address[1024];
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    char border[256]; // "yes", "no", "thick" or anything else
    HWND result;      // written by the launcher
};
static_assert(offsetof(WebWindowRequest, border) == 1040);
static_assert(offsetof(WebWindowRequest, result) == 1296);
static_assert(sizeof(void*) != 8 || sizeof(WebWindowRequest) == 1304);
