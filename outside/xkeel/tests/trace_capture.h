#pragma once
// Collects the debug output while it lives, and keeps standard error quiet.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "windebug.h"

struct TraceCapture
{
    std::string text;
    TraceCapture()
    {
        platform_win::SetDebugOutputSink([this](std::string_view gbk) { text.append(gbk); });
        testing::internal::CaptureStderr();
    }
    ~TraceCapture()
    {
        testing::internal::GetCapturedStderr();
        platform_win::SetDebugOutputSink({});
    }
};
