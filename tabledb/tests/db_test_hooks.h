#pragma once
// Test helpers: message boxes and process ends captured while a test runs,
// and the trace service's collected text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ixprobe.h"
#include "winmsgbox.h"
#include "winprocess.h"

struct SeenBox
{
    std::string text;
    std::string caption;
    UINT type;
};

// Records every box (answering it with answer) and every process end (which
// the process survives) until it goes out of scope.
class BoxCapture
{
public:
    explicit BoxCapture(int answer = IDOK)
    {
        m_oldBox = platform_win::SetMessageBoxHook(
            [this, answer](const platform_win::MessageBoxCall& call)
            {
                boxes.push_back({std::string(call.text), std::string(call.caption), call.type});
                return answer;
            });
        m_oldExit = platform_win::SetExitProcessHook(
            [this](UINT code)
            {
                exits.push_back(code);
                return true;
            });
    }
    ~BoxCapture()
    {
        platform_win::SetMessageBoxHook(m_oldBox);
        platform_win::SetExitProcessHook(m_oldExit);
    }
    BoxCapture(const BoxCapture&) = delete;
    BoxCapture& operator=(const BoxCapture&) = delete;

    std::vector<SeenBox> boxes;
    std::vector<UINT> exits;

private:
    platform_win::MessageBoxHook m_oldBox;
    platform_win::ExitProcessHook m_oldExit;
};

// The trace lines written while it lives (the trace service collects them).
class ProbeCapture
{
public:
    ProbeCapture() { ixprobe::getInstance()->clearPrintText(); }
    std::string text() { return ixprobe::getInstance()->getPrintText(); }
};

// A GBK text as the system spells it, built from the source's UTF-8 literal
// by the execution character set.
inline std::string gbk(const char* text)
{
    return text;
}
