#pragma once
// The fuzz targets of the INI-based readers: every file the reader opens
// holds the fuzzer's input (the runtime's File is replaced for that), and
// the runtime's number text is served here too, so that the readers link
// without the runtime. A target assigns g_input before each run and calls
// check for what must hold.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lumofile.h"
#include "system.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER_FROM("no-trace-service.dll")

namespace
{
std::string g_input;

void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

File::File(const char*, const char*, int)
{
    m_data = g_input.data();
}
File::~File() = default;
int File::size()
{
    return static_cast<int>(g_input.size());
}
const char* System::myitoa(int value)
{
    static char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}
