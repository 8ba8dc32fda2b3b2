// xkeel loads as "xkeel.dll" through the getters and publishes its services.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "windebug.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xkeel_ini_scope.h"

XKEEL_DEFINE_GETTERS()

TEST(XkeelServices, GettersLoadTheLibraryAndFindAllFiveWithTheirDates)
{
    // No box: every service is found with the date its getter expects.
    int boxes = 0;
    // Counts boxes instead of showing them, so a service with an unexpected date fails a check and
    // does not leave the test waiting for a click.
    platform_win::SetMessageBoxHook([&](const platform_win::MessageBoxCall&) {
        ++boxes;
        return IDOK;
    });
    ASSERT_NE(ixmalloc::getInstance(), nullptr);
    ASSERT_NE(ixkeel::getInstance(), nullptr);
    ASSERT_NE(ixerrreport::getInstance(), nullptr);
    ASSERT_NE(ixsystemTimer::getInstance(), nullptr);
    ASSERT_NE(ixcallbackmgr::getInstance(), nullptr);
    platform_win::SetMessageBoxHook({});
    EXPECT_EQ(boxes, 0);

    // The published date texts, as GBK bytes.
    const struct
    {
        const char* iname;
        // The literals are split because a hex escape takes in all hex digits that follow it:
        // without the split, \xea and the digit 2 would be read as one escape.
        std::string date;
    } dates[] = {
        {"ixmalloc", "2010/2/11"},
        {"ixkeel", "2010\xc4\xea" "2\xd4\xc2" "9\xc8\xd5" "9:49:43"},
        {"ixerrreport", "2010\xc4\xea" "2\xd4\xc2" "9\xc8\xd5" "9:47:05"},
        {"ixsystemTimer", "2010\xc4\xea" "2\xd4\xc2" "9\xc8\xd5" "9:48:24"},
        {"ixcallbackmgr", "2010\xc4\xea" "2\xd4\xc2" "9\xc8\xd5" "9:49:07"},
    };
    for (const auto& d : dates)
    {
        // A service's date is kept under this prefix plus its interface name, as in
        // _system_instance_save_time_ixmalloc. The key of the object itself lacks the time_ part.
        std::string key = std::string("_system_instance_save_time_") + d.iname;
        auto* text = reinterpret_cast<const char*>(xsharedatamap::instance()->get(key.c_str()));
        ASSERT_NE(text, nullptr) << d.iname;
        EXPECT_EQ(std::string(text), d.date) << d.iname;
    }
    EXPECT_EQ(reinterpret_cast<ixmalloc*>(xsharedatamap::instance()->get("_system_instance_save_ixmalloc")),
              ixmalloc::getInstance());
}

TEST(XkeelServices, KeelNamesTheProcessWithoutASettingsFile)
{
    // Held to the end of the test, so no other test program using the scope can write the file
    // meanwhile and change the name found.
    XkeelIniScope ini;
    ixkeel* keel = ixkeel::getInstance();
    ASSERT_NE(keel->lookup("processname"), nullptr);
    EXPECT_STREQ(keel->lookup("processname"), "xkeel_tests");
    EXPECT_STREQ(keel->lookup("processName"), "xkeel_tests"); // keys without case
    EXPECT_EQ(keel->lookup("other"), nullptr);
    EXPECT_EQ(keel->lookup(nullptr), nullptr);
    EXPECT_EQ(keel->isStopping(), 0);
}

TEST(XkeelServices, AStopSignalAfterTheFirstAskIsReported)
{
    for (int sig : {SIGINT, SIGTERM})
    {
        // The body runs in a child process, so neither the signal nor the exit touches the test
        // program. The first isStopping must come before raise, as it puts the handler in;
        // otherwise the signal's default action would end the child and the exit code would not be
        // 0.
        EXPECT_EXIT(
            {
                ixkeel* keel = ixkeel::getInstance();
                const int before = keel->isStopping();
                std::raise(sig);
                const int after = keel->isStopping();
                std::exit(before == 0 && after != 0 ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << sig;
    }
}

TEST(XkeelServices, AStopSignalTheProgramHandlesIsLeftToIt)
{
    // A fresh process: no earlier test has put the handlers in.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style the child runs the program anew instead of going on from a fork, which would
    // inherit handlers already installed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child installs its own SIGTERM handler before the first isStopping. Exit code 0 needs
    // both results: seen is 1, so that handler ran, and isStopping stays 0.
    EXPECT_EXIT(
        {
            static volatile std::sig_atomic_t seen = 0;
            struct sigaction own{};
            own.sa_handler = [](int) { seen = 1; };
            sigemptyset(&own.sa_mask);
            sigaction(SIGTERM, &own, nullptr);
            ixkeel* keel = ixkeel::getInstance();
            keel->isStopping();
            std::raise(SIGTERM);
            std::exit(seen == 1 && keel->isStopping() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // The flag holds for the whole program, so later tests need the old style back.
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(XkeelServices, SettingsComeFromXkeelIniBesideTheProgram)
{
    XkeelIniScope ini;
    ixkeel* keel = ixkeel::getInstance();
    ASSERT_TRUE(ini.set("processname", "gamesvr"));
    ASSERT_TRUE(ini.set("other", "7"));
    // The pointer itself is kept, not a copy, to check further down that later lookups leave this
    // text intact.
    const char* first = keel->lookup("processname");
    EXPECT_STREQ(first, "gamesvr");
    EXPECT_STREQ(keel->lookup("OTHER"), "7");
    EXPECT_EQ(keel->lookup("absent"), nullptr);

    // A changed file counts at once; a text answered earlier stays valid.
    ASSERT_TRUE(ini.set("processname", "\xd3\xce\xcf\xb7")); // 游戏, GBK
    EXPECT_STREQ(keel->lookup("processname"), "\xd3\xce\xcf\xb7");
    EXPECT_STREQ(first, "gamesvr");

    // Set empty: the empty text, not the program's name.
    ASSERT_TRUE(ini.set("processname", ""));
    ASSERT_NE(keel->lookup("processname"), nullptr);
    EXPECT_STREQ(keel->lookup("processname"), "");

    // Removed: the program's name again.
    ASSERT_TRUE(ini.set("processname", nullptr));
    // A null value deletes the key, while the empty text above left the key in place with nothing
    // in it. Only the missing key falls back to the program's name.
    EXPECT_STREQ(keel->lookup("processname"), "xkeel_tests");
}

TEST(XkeelServices, ErrorReportWritesOneLineAndGoesOn)
{
    std::string traced;
    platform_win::SetDebugOutputSink([&](std::string_view gbk) { traced.append(gbk); });
    testing::internal::CaptureStderr();
    // The number is the smallest 64-bit value, written as a subtraction because
    // 9223372036854775808 does not fit in long long. The format ends in a line break of its own,
    // yet the expected line has just one.
    ixerrreport::getInstance()->report("tabledb.cpp", 12, "CDBSet::Find", -1, "%I64d rows in %s\r\n",
                                       static_cast<long long>(-9223372036854775807LL - 1), "\xb1\xed"); // 表
    // Null texts count as empty and the line keeps its shape: two spaces stand where the function
    // name would be.
    ixerrreport::getInstance()->report(nullptr, 0, nullptr, -1, nullptr);
    testing::internal::GetCapturedStderr();
    // The sink refers to the local traced, so it must be removed before the test returns.
    platform_win::SetDebugOutputSink({});
    EXPECT_EQ(traced, "ixerrreport tabledb.cpp(12) CDBSet::Find [-1]: -9223372036854775808 rows in \xb1\xed\r\n"
                      "ixerrreport (0)  [-1]: \r\n");
}
