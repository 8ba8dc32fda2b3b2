#pragma once
// Test helpers: message boxes and process ends captured while a test runs,
// the debug output and the trace service's collected text, and names no
// other test uses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ixcallback.h"
#include "ixprobe.h"
#include "windebug.h"
#include "xobject.h"
#include "xvar.h"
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

// Trace lines go to standard error while it lives, as they do under ctest
// (ORVANE_TRACE), so what a test captures of standard output is the code's
// own print whatever the environment; then back where the environment sends
// them at load.
class TraceOnStderr
{
public:
    TraceOnStderr() { ixprobe::getInstance()->setLog(0, -1, 1); }
    ~TraceOnStderr() { ixprobe::getInstance()->setLog(0, -1, askedAtLoad() ? 1 : 0); }
    TraceOnStderr(const TraceOnStderr&) = delete;
    TraceOnStderr& operator=(const TraceOnStderr&) = delete;

private:
    static bool askedAtLoad()
    {
        const char* asked = std::getenv("ORVANE_TRACE");
        return asked && *asked && std::strcmp(asked, "0") != 0;
    }
};

// A GBK text as the system spells it, built from the source's UTF-8 literal
// by the execution character set.
inline std::string gbk(const char* text)
{
    return text;
}

// A clock time for a test that runs the system timer's lists and needs what
// earlier tests left on them (the process-wide pumps) due: later than every
// time asked for before in the process and than the fixed times tests give
// the lists (all below 2^40), with room after it for the test's own steps.
inline int64_t laterOnTheTimerLists()
{
    static std::atomic<int64_t> next{int64_t(1) << 40};
    return next += int64_t(1) << 32;
}

// Names no other test uses: the set's stores live for the process.
inline std::string unique(const char* stem)
{
    static std::atomic<int> counter{0};
    return std::string(stem) + "_" + std::to_string(++counter);
}

// The debug output (where assertions and thread reports go) while it lives,
// from any thread.
class DebugCapture
{
public:
    DebugCapture()
    {
        platform_win::SetDebugOutputSink(
            [this](std::string_view text)
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_text.append(text);
            });
    }
    ~DebugCapture() { platform_win::SetDebugOutputSink({}); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    std::string text()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_text;
    }

private:
    std::mutex m_lock;
    std::string m_text;
};

// The parts of a listener the database never calls, and the value it hands
// over; a test's listener adds its run() and the id and objects it keeps.
class ListenerBase : public xobjectT<ixcallback>
{
public:
    ixobject* getTarget() override { return nullptr; }
    void post() override {}
    void setValue(const xvar& value) override { m_value = value; }
    xvar* getValue() override { return &m_value; }
    void postWith(int, int) override {}
    void reserved() override {}

protected:
    xvar m_value;
};
