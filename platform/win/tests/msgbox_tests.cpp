/*
 * Exercises the message box and debug output calls of the platform layer by capturing stderr and
 * installing callbacks. With no hook set, MessageBoxA answers the default button of its type and
 * writes the box to stderr as UTF-8, while the sink gets the GBK bytes. With a hook set, the
 * hook's return value becomes the answer and stderr stays empty. Hook and sink outlive a single
 * call, so tests that install one hold a HookGuard that clears both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windebug.h"
#include "winmsgbox.h"

namespace
{
// "错误报告" as the box shows it (GBK) and as the terminal gets it (UTF-8).
const std::string kCaptionGbk = "\xb4\xed\xce\xf3\xb1\xa8\xb8\xe6";
const std::string kCaptionUtf8 = "\xe9\x94\x99\xe8\xaf\xaf\xe6\x8a\xa5\xe5\x91\x8a";

// Removes any hook or sink a test installs, whatever way it leaves.
struct HookGuard
{
    // A failed ASSERT returns from the test body early, so the reset sits in a destructor.
    // Otherwise a later test would call a lambda that refers to locals of a finished test.
    ~HookGuard()
    {
        platform_win::SetMessageBoxHook({});
        platform_win::SetDebugOutputSink({});
    }
};
} // namespace

TEST(MessageBox, HeadlessAnswersTheDefaultButton)
{
    struct Case
    {
        UINT type;
        int answer;
    };
    // The type packs the button set in its low four bits and the default button in bits 8 to 11.
    // MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 is 0x202: set 2, third button, so IDIGNORE. A default
    // past the last button falls back to the first, as MB_DEFBUTTON4 on the same set gives
    // IDABORT.
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OK | MB_DEFBUTTON2, IDOK}, // fewer buttons than asked: the first
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON4, IDABORT},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2 | MB_SYSTEMMODAL | MB_TOPMOST, IDNO},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {0x0000000Fu, IDOK}, // unknown button set: a plain OK box
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type);
        EXPECT_EQ(platform_win::DefaultMessageBoxAnswer(c.type), c.answer);
        // The headless box prints to stderr; capturing it keeps that text out of the test log.
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer);
        testing::internal::GetCapturedStderr();
    }
}

TEST(MessageBox, HeadlessWritesUtf8ToStderrAndGbkToTheSink)
{
    HookGuard guard;
    std::vector<std::string> sunk;
    // One string is stored per sink call, so the later size check also shows that the box arrives
    // in one piece.
    platform_win::SetDebugOutputSink([&](std::string_view gbk) { sunk.emplace_back(gbk); });

    testing::internal::CaptureStderr();
    int answer = MessageBoxA(nullptr, "line one\r\nline two", kCaptionGbk.c_str(), MB_OKCANCEL | MB_DEFBUTTON2);
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_NE(err.find(kCaptionUtf8), std::string::npos) << err;
    EXPECT_NE(err.find("line one\nline two"), std::string::npos) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    // Raw GBK bytes in the terminal text would mean the caption had been passed on without
    // conversion.
    EXPECT_EQ(err.find(kCaptionGbk), std::string::npos);
    ASSERT_EQ(sunk.size(), 1u);
    EXPECT_NE(sunk[0].find(kCaptionGbk), std::string::npos);
    EXPECT_NE(sunk[0].find("line one\r\nline two"), std::string::npos);
}

TEST(MessageBox, HookSeesGbkBytesAndChoosesTheAnswer)
{
    HookGuard guard;
    std::vector<platform_win::MessageBoxCall> seen;
    std::vector<std::string> texts, captions;
    // The answer is IDRETRY even for the MB_OK boxes below, which have no such button: the hook's
    // value is handed back as it is.
    platform_win::SetMessageBoxHook([&](const platform_win::MessageBoxCall& call) {
        seen.push_back(call);
        // Text and caption are copied inside the hook, so the checks after the calls do not depend
        // on how long the bytes behind the call structure live.
        texts.emplace_back(call.text);
        captions.emplace_back(call.caption);
        return IDRETRY;
    });

    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "\xd1\xcf\xd6\xd8", kCaptionGbk.c_str(), MB_ABORTRETRYIGNORE | MB_ICONERROR),
              IDRETRY);
    EXPECT_EQ(MessageBoxW(nullptr, u"\u4e25\u91cd", u"\u9519\u8bef\u62a5\u544a", MB_OK), IDRETRY);
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDRETRY);
    // A hooked box is not shown headless.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(texts[0], "\xd1\xcf\xd6\xd8");
    EXPECT_EQ(captions[0], kCaptionGbk);
    EXPECT_EQ(seen[0].type, MB_ABORTRETRYIGNORE | MB_ICONERROR);
    EXPECT_FALSE(seen[0].wide);
    EXPECT_EQ(texts[1], "\xd1\xcf\xd6\xd8"); // 严重 converted from UTF-16
    EXPECT_EQ(captions[1], kCaptionGbk);
    EXPECT_TRUE(seen[1].wide);
    EXPECT_EQ(texts[2], "");
    EXPECT_EQ(captions[2], "Error");

    // Without the hook the headless back-end answers again.
    platform_win::SetMessageBoxHook({});
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_ABORTRETRYIGNORE), IDABORT);
    testing::internal::GetCapturedStderr();
}

TEST(DebugOutput, WideTextReachesTheSinkAsGbk)
{
    HookGuard guard;
    std::string sunk;
    platform_win::SetDebugOutputSink([&](std::string_view gbk) { sunk.append(gbk); });
    testing::internal::CaptureStderr();
    OutputDebugStringW(u"\u9519\u8bef\u62a5\u544a\r\n");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("");
    std::string err = testing::internal::GetCapturedStderr();
    // The sink lambda appends, so an exact match also proves that the null and the empty string
    // added no bytes.
    EXPECT_EQ(sunk, kCaptionGbk + "\r\n");
    EXPECT_EQ(err, kCaptionUtf8 + "\n");
}
