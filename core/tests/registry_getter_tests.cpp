// The getter protocol: lookup, provider loading, the missing-service and
// build-date boxes, and the fatal ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qfxmodule.h"
#include "registry_probe.h"
#include "winmsgbox.h"
#include "winprocess.h"
#include "xservice.h"

XSERVICE_DEFINE_GETTER(ixregtesta, "registry_provider_a.dll", REGTEST_EXPECTED_DATE)

namespace
{
// The system's texts as GBK bytes, written out so that a wrong source or
// execution character set shows up here.
const std::string kCaption = "\xb4\xed\xce\xf3\xb1\xa8\xb8\xe6"; // 错误报告

std::string missingText(const std::string& iname)
{
    // 严重错误:\r\n  无法找到[I]对象的实例，可能未正确加载相应的dll库！
    return "\xd1\xcf\xd6\xd8\xb4\xed\xce\xf3:\r\n  \xce\xde\xb7\xa8\xd5\xd2\xb5\xbd[" + iname +
           "]\xb6\xd4\xcf\xf3\xb5\xc4\xca\xb5\xc0\xfd\xa3\xac\xbf\xc9\xc4\xdc\xce\xb4\xd5\xfd\xc8\xb7\xbc\xd3\xd4\xd8"
           "\xcf\xe0\xd3\xa6\xb5\xc4"
           "dll\xbf\xe2\xa3\xa1";
}

std::string dateText(const std::string& dll, const std::string& found, const std::string& expected)
{
    // 严重错误:\r\n  dll[D]版本时间不一致[F] [E]！
    return "\xd1\xcf\xd6\xd8\xb4\xed\xce\xf3:\r\n  dll[" + dll + "]\xb0\xe6\xb1\xbe\xca\xb1\xbc\xe4\xb2\xbb\xd2\xbb\xd6\xc2[" +
           found + "] [" + expected + "]\xa3\xa1";
}

struct SeenBox
{
    std::string text, caption;
    UINT type;
};

// Records every box and answers it; removes the hooks when done.
struct BoxRecorder
{
    std::vector<SeenBox> boxes;
    std::vector<UINT> exits;
    explicit BoxRecorder(int answer)
    {
        platform_win::SetMessageBoxHook([this, answer](const platform_win::MessageBoxCall& call) {
            boxes.push_back({std::string(call.text), std::string(call.caption), call.type});
            return answer;
        });
        platform_win::SetExitProcessHook([this](UINT code) {
            exits.push_back(code);
            return true;
        });
    }
    ~BoxRecorder()
    {
        platform_win::SetMessageBoxHook({});
        platform_win::SetExitProcessHook({});
    }
};

// Inside a death test's child: answers the box with answer when it shows
// exactly the expected bytes, and says so on standard error.
void expectBoxInChild(const std::string& text, UINT type, int answer)
{
    platform_win::SetMessageBoxHook([=](const platform_win::MessageBoxCall& call) {
        if (call.text == text && call.caption == kCaption && call.type == type)
            std::fprintf(stderr, "BOX-MATCHED\n");
        else
            std::fprintf(stderr, "BOX-DIFFERS\n");
        return answer;
    });
}

struct DeathStyle : testing::Test
{
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
using RegistryGetter = DeathStyle;
} // namespace

TEST_F(RegistryGetter, ModulesSeeEachOthersRegistrations)
{
    BoxRecorder boxes(IDIGNORE);
    ASSERT_NE(LoadLibraryBesideProgram("registry_provider_a.dll"), nullptr);
    ASSERT_NE(LoadLibraryBesideProgram("registry_provider_b.dll"), nullptr);
    auto* a = static_cast<ixregtesta*>(xservice::lookup("ixregtesta", nullptr, REGTEST_EXPECTED_DATE,
                                                        xservice::OnMissing::Fatal));
    auto* b = static_cast<ixregtestb*>(xservice::lookup("ixregtestb", nullptr, nullptr,
                                                        xservice::OnMissing::Fatal));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->id(), 0xA);
    EXPECT_EQ(b->id(), 0xB);

    // Each module reads, through its own code, what the other and this
    // program registered.
    EXPECT_EQ(a->peek("regtest_set_by_b"), 0xB2u);
    EXPECT_EQ(b->peek("regtest_set_by_a"), 0xA1u);
    xsharedatamap::instance()->set("regtest_set_by_program", 0xC3);
    EXPECT_EQ(a->peek("regtest_set_by_program"), 0xC3u);
    EXPECT_EQ(b->peek("regtest_set_by_program"), 0xC3u);
    EXPECT_EQ(b->peek("regtest_nobody_set_this"), 0u);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RegistryGetter, MissingProviderLoadsThenCachesPerModule)
{
    BoxRecorder boxes(IDOK);
    // Not loaded yet in this process unless an earlier test did: the getter
    // loads it on a miss either way.
    ixregtesta* first = ixregtesta::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id(), 0xA);

    // The cache answers from now on, whatever the registry says.
    xsharedatamap::instance()->set("_system_instance_save_ixregtesta", 0);
    EXPECT_EQ(ixregtesta::getInstance(), first);
    EXPECT_EQ(xservice::lookup("ixregtesta", nullptr, REGTEST_EXPECTED_DATE, xservice::OnMissing::ReturnNull),
              nullptr);
    xservice::publish("ixregtesta", first, REGTEST_EXPECTED_DATE);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(boxes.exits.empty());
}

TEST_F(RegistryGetter, MissingServiceShowsTheBoxAndEndsNonZero)
{
    // Each way a service can be missing ends through the same box.
    struct Case
    {
        const char* what;
        const char* iname;
        const char* provider;
    };
    const Case cases[] = {
        {"no provider file", "ixregtest_missing", "registry_no_such_provider.dll"},
        {"provider publishes something else", "ixregtest_missing", "registry_plugin.lpl"},
        {"no provider named", "ixregtest_missing", nullptr},
        {"object without a date", "ixregtest_undated", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                static int undated;
                xservice::publish("ixregtest_undated", &undated, nullptr);
                expectBoxInChild(missingText(c.iname), MB_OK | MB_ICONERROR, IDOK);
                xservice::lookup(c.iname, c.provider, REGTEST_EXPECTED_DATE, xservice::OnMissing::Fatal);
                std::fprintf(stderr, "WENT-ON\n");
                std::fflush(stderr);
                std::_Exit(0);
            },
            testing::ExitedWithCode(platform_win::kFatalExitCode), "BOX-MATCHED");
    }
}

TEST_F(RegistryGetter, MissingServiceUnderAnExitHookReturnsNull)
{
    BoxRecorder boxes(IDOK);
    EXPECT_EQ(xservice::lookup("ixregtest_missing", "registry_no_such_provider.dll", "d", xservice::OnMissing::Fatal),
              nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, missingText("ixregtest_missing"));
    EXPECT_EQ(boxes.boxes[0].caption, kCaption);
    EXPECT_EQ(boxes.exits, std::vector<UINT>{platform_win::kFatalExitCode});
}

TEST_F(RegistryGetter, WrongBuildDateAsksAbortRetryIgnore)
{
    const std::string expected = dateText("registry_provider_b.dll", REGTEST_B_DATE, REGTEST_EXPECTED_DATE);
    // Abort and Ignore go on with the service found.
    for (int answer : {IDIGNORE, IDABORT})
    {
        BoxRecorder boxes(answer);
        auto* b = static_cast<ixregtestb*>(xservice::lookup("ixregtestb", "registry_provider_b.dll",
                                                            REGTEST_EXPECTED_DATE, xservice::OnMissing::Fatal));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->id(), 0xB);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, expected);
        EXPECT_EQ(boxes.boxes[0].caption, kCaption);
        EXPECT_EQ(boxes.boxes[0].type, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        EXPECT_TRUE(boxes.exits.empty());
    }
    // The date the provider published is the one compared: a match shows
    // nothing.
    BoxRecorder none(IDRETRY);
    EXPECT_NE(xservice::lookup("ixregtestb", "registry_provider_b.dll", REGTEST_B_DATE, xservice::OnMissing::Fatal),
              nullptr);
    EXPECT_TRUE(none.boxes.empty());
}

TEST_F(RegistryGetter, RetryOnTheDateBoxEndsNonZero)
{
    EXPECT_EXIT(
        {
            expectBoxInChild(dateText("registry_provider_b.dll", REGTEST_B_DATE, REGTEST_EXPECTED_DATE),
                             MB_ABORTRETRYIGNORE | MB_ICONERROR, IDRETRY);
            xservice::lookup("ixregtestb", "registry_provider_b.dll", REGTEST_EXPECTED_DATE,
                             xservice::OnMissing::Fatal);
            std::_Exit(0);
        },
        testing::ExitedWithCode(platform_win::kFatalExitCode), "BOX-MATCHED");

    // Under an exit hook the lookup gives up instead.
    BoxRecorder boxes(IDRETRY);
    EXPECT_EQ(xservice::lookup("ixregtestb", "registry_provider_b.dll", REGTEST_EXPECTED_DATE,
                               xservice::OnMissing::Fatal),
              nullptr);
    EXPECT_EQ(boxes.exits, std::vector<UINT>{platform_win::kFatalExitCode});
}

TEST_F(RegistryGetter, ReturnNullGivesNullWithoutABox)
{
    BoxRecorder boxes(IDIGNORE);
    EXPECT_EQ(xservice::lookup("ixregtest_missing", "registry_no_such_provider.dll", "d",
                               xservice::OnMissing::ReturnNull),
              nullptr);
    EXPECT_EQ(xservice::lookup(nullptr, nullptr, nullptr, xservice::OnMissing::Fatal), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(boxes.exits.empty());

    // Found without a date, it is a date mismatch the user may ignore.
    static int undated;
    xservice::publish("ixregtest_undated", &undated, nullptr);
    EXPECT_EQ(xservice::lookup("ixregtest_undated", "undated.dll", "2010/2/11", xservice::OnMissing::ReturnNull),
              &undated);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, dateText("undated.dll", "", "2010/2/11"));
}

TEST_F(RegistryGetter, PublishStoresTheSystemKeys)
{
    static int object;
    static const char date[] = "2010/2/11";
    xservice::publish("ixregtest_keys", &object, date);
    xsharedatamap* map = xsharedatamap::instance();
    EXPECT_EQ(map->get("_system_instance_save_ixregtest_keys"), reinterpret_cast<uintptr_t>(&object));
    EXPECT_EQ(map->get("_system_instance_save_time_ixregtest_keys"), reinterpret_cast<uintptr_t>(date));
}
