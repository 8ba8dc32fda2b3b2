// The assertion hook: trace and go on, or the report box with xassert.txt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "windebug.h"
#include "winmsgbox.h"
#include "winprocess.h"
#include "xassert.h"

namespace
{
// The mode is decided once per process, so every case runs in a fresh child
// (threadsafe death tests re-run the program) that makes and enters a folder
// of its own, with or without the switch file, and removes it when it ends.
struct Scratch
{
    std::string dir;
    explicit Scratch(bool switchFile)
    {
        char tmpl[] = "/tmp/xassert_XXXXXX";
        dir = ::mkdtemp(tmpl);
        if (switchFile)
            std::ofstream(dir + "/xassert.txt") << "";
        if (::chdir(dir.c_str()) != 0)
            std::_Exit(100);
    }
    void cleanUp() { std::system(("rm -rf '" + dir + "'").c_str()); }
    [[noreturn]] void exit(int code)
    {
        cleanUp();
        std::_Exit(code);
    }
};

void say(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
}

struct XassertTest : testing::Test
{
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
} // namespace

TEST_F(XassertTest, WithoutSwitchFileTracesAndGoesOn)
{
    EXPECT_EXIT(
        {
            Scratch scratch(false);
            std::string traced;
            platform_win::SetDebugOutputSink([&](std::string_view gbk) { traced.append(gbk); });
            platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) {
                say("UNEXPECTED-BOX");
                return IDOK;
            });
            if (xassert(true, "fine", "a.cpp", 1) != -1 || !traced.empty())
                scratch.exit(1);
            if (xassert(false, "count < capacity", "registry.cpp", 44) != -1)
                scratch.exit(2);
            if (traced.find("count < capacity") == std::string::npos ||
                traced.find("registry.cpp") == std::string::npos || traced.find("44") == std::string::npos)
                scratch.exit(3);
            // The switch file is looked for once only.
            std::ofstream("xassert.txt") << "";
            if (XASSERT(1 + 1 == 3) != -1)
                scratch.exit(4);
            say("WENT-ON");
            scratch.exit(0);
        },
        testing::ExitedWithCode(0), "WENT-ON");
}

TEST_F(XassertTest, WithSwitchFileShowsTheReportBox)
{
    EXPECT_EXIT(
        {
            Scratch scratch(true);
            std::string text;
            UINT type = 0;
            platform_win::SetMessageBoxHook([&](const platform_win::MessageBoxCall& call) {
                text = std::string(call.text);
                type = call.type;
                return IDIGNORE;
            });
            if (xassert(true, "fine", "a.cpp", 1) != 1 || !text.empty())
                scratch.exit(1);
            if (xassert(false, "p != 0", "xcallback.h", 49) != 1)
                scratch.exit(2);
            if (text.find("p != 0") == std::string::npos || text.find("xcallback.h") == std::string::npos ||
                text.find("49") == std::string::npos)
                scratch.exit(3);
            if ((type & MB_TYPEMASK) != MB_ABORTRETRYIGNORE)
                scratch.exit(4);
            // Headless, the box answers Ignore and the caller goes on.
            platform_win::SetMessageBoxHook({});
            if (xassert(false, "q != 0", "b.cpp", 2) != 1)
                scratch.exit(5);
            say("WENT-ON");
            scratch.exit(0);
        },
        testing::ExitedWithCode(0), "WENT-ON");
}

TEST_F(XassertTest, AbortOnTheReportBoxEndsNonZero)
{
    EXPECT_EXIT(
        {
            Scratch scratch(true);
            platform_win::SetMessageBoxHook([&](const platform_win::MessageBoxCall&) {
                scratch.cleanUp();
                say("BOX");
                return IDABORT;
            });
            xassert(false, "p != 0", "c.cpp", 3);
            say("WENT-ON");
            scratch.exit(0);
        },
        testing::ExitedWithCode(platform_win::kFatalExitCode), "BOX");
}
