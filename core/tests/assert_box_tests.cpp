// Assertion boxes: when they show, what they say, what the answer returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qfxassert.h"
#include "winmsgbox.h"

namespace
{
// The strings are copies, so a test can check a box after the hook has returned.
struct Shown
{
    std::string text;
    std::string caption;
    UINT type;
    bool wide;
};

// Records every box and answers it with `answer`.
class AssertBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& c)
            {
                boxes.push_back({std::string(c.text), std::string(c.caption), c.type, c.wide});
                return answer;
            });
    }
    // The hook captures this fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override { platform_win::SetMessageBoxHook({}); }

    std::vector<Shown> boxes;
    int answer = IDYES;
};

// One assertion function in its two overloads, so the tests can run the same checks over both
// character widths.
struct Check
{
    const char* name;
    int (*narrow)(const void*, const char*, uint32_t);
    int (*wide)(const void*, const char16_t*, uint32_t);
};
// The same name fills both columns: the pointer type of each member picks the char or the char16_t
// overload.
const Check kChecks[] = {
    {"_qfxAssertValid", _qfxAssertValid, _qfxAssertValid},
    {"_qfxAssertThis", _qfxAssertThis, _qfxAssertThis},
};
} // namespace

// Two functions, two widths and two answers make eight calls. Yes must come back as 1 and No as 0.
TEST_F(AssertBoxTest, NullShowsTheBoxAndReturnsTheAnswer)
{
    const std::string text = "Assert Error At:\nfile:src\\unit.cpp\nline:42\nSelect Yes to debug";
    for (const Check& c : kChecks)
    {
        for (bool wide : {false, true})
        {
            for (int a : {IDYES, IDNO})
            {
                // Emptied before each call, so the size check below counts the boxes of this call
                // alone.
                boxes.clear();
                answer = a;
                const int r =
                    wide ? c.wide(nullptr, u"src\\unit.cpp", 42) : c.narrow(nullptr, "src\\unit.cpp", 42);
                EXPECT_EQ(r, a == IDYES ? 1 : 0) << c.name << " wide " << wide;
                ASSERT_EQ(boxes.size(), 1u) << c.name;
                EXPECT_EQ(boxes[0].text, text);
                EXPECT_EQ(boxes[0].caption, "OrvaneCore Error");
                EXPECT_EQ(boxes[0].type, 0x41014u);
                EXPECT_EQ(boxes[0].wide, wide);
            }
        }
    }
}

// A No answer returns 0 as well, so the result alone would not prove that the pointer passed; the
// empty box list does.
TEST_F(AssertBoxTest, PassingPointersShowNothing)
{
    const int object = 0;
    for (const Check& c : kChecks)
    {
        EXPECT_EQ(c.narrow(&object, "f.cpp", 1), 0) << c.name;
        EXPECT_EQ(c.wide(&object, u"f.cpp", 1), 0) << c.name;
    }
    EXPECT_TRUE(boxes.empty());
}

// The line is an unsigned argument printed as a signed 32-bit number: 0xFFFFFFFF shows as -1 and
// 0x80000000 as -2147483648. A null file name leaves its field blank and must not stop the box.
TEST_F(AssertBoxTest, LineIsShownSignedAndNullFileIsEmpty)
{
    _qfxAssertValid(nullptr, static_cast<const char*>(nullptr), 0xFFFFFFFFu);
    _qfxAssertThis(nullptr, static_cast<const char16_t*>(nullptr), 0x80000000u);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Assert Error At:\nfile:\nline:-1\nSelect Yes to debug");
    EXPECT_EQ(boxes[1].text, "Assert Error At:\nfile:\nline:-2147483648\nSelect Yes to debug");
}

TEST_F(AssertBoxTest, LongFileNamesAreCutToFitTheMessage)
{
    const std::string tail = "\nline:7\nSelect Yes to debug";
    // GBK double-byte characters: the cut never splits one.
    std::string gbk;
    // Two bytes per character make a 2000-byte name, well past what the message can hold.
    for (int i = 0; i < 1000; ++i)
        gbk += "汉";
    _qfxAssertValid(nullptr, gbk.c_str(), 7);
    std::u16string wide(3000, u'w');
    _qfxAssertThis(nullptr, wide.c_str(), 7);
    ASSERT_EQ(boxes.size(), 2u);

    const std::string& a = boxes[0].text;
    EXPECT_LE(a.size(), 1023u);
    ASSERT_GT(a.size(), tail.size());
    // The cut is taken out of the file name, so the line number and the question survive whole.
    EXPECT_EQ(a.substr(a.size() - tail.size()), tail);
    const size_t fileStart = std::string("Assert Error At:\nfile:").size();
    const std::string file = a.substr(fileStart, a.size() - tail.size() - fileStart);
    EXPECT_EQ(file.size() % 2, 0u);
    EXPECT_EQ(file, gbk.substr(0, file.size()));
    // The text before the name takes 22 bytes and the tail 27, which leaves 974 of the 1023 for
    // the name. One byte less is accepted, since a double-byte character that does not fit is
    // dropped whole.
    EXPECT_GE(file.size(), 1023u - fileStart - tail.size() - 1);

    const std::string& w = boxes[1].text;
    // Each w becomes a single byte, so no room is lost at the cut and the message fills the limit
    // exactly.
    EXPECT_EQ(w.size(), 1023u);
    EXPECT_EQ(w.substr(w.size() - tail.size()), tail);
}

// Runs outside the fixture with an empty hook, so nothing supplies an answer and the result must
// equal that of Yes.
TEST(AssertBoxHeadless, AnswersTheDefaultButtonYes)
{
    platform_win::SetMessageBoxHook({});
    EXPECT_EQ(_qfxAssertValid(nullptr, "headless.cpp", 3), 1);
}
