// The typing animation on the injected clock: a character a step, double-
// byte characters whole, the early end and the end of the text.
#include <string>

#include "interface/game/textani.h"
#include "widgettest.h"

namespace
{
class TextAniTest : public widgettest::WidgetTest
{
protected:
    // An animation that writes down every "ShowTxt" and "ShowBtn" as
    // "[text]" and "B".
    TextAni* typing()
    {
        run("a = new TextAni { var seen = \"\"; void ShowTxt(s) { seen = seen + \"[\" + s + \"]\"; }"
            "  void ShowBtn() { seen = seen + \"B\"; } };");
        TextAni* a = object<TextAni>("a");
        EXPECT_NE(a, nullptr);
        return a;
    }
    std::string seen() { return text("return a.seen;"); }
};

TEST_F(TextAniTest, ACharacterAppearsWhenMoreThanTheIntervalHasPassed)
{
    TextAni* a = typing();
    run("a.SetData(\"ab\");");
    struct Step
    {
        uint64_t ms;
        const char* seen;
    };
    // Steps of 100 ms: 300 is not more than the interval, 400 is.
    const Step steps[] = {
        {300, ""}, {100, "[a]"}, {300, "[a]"}, {100, "[a][ab]"}, {300, "[a][ab]"}, {100, "[a][ab][ab]B"},
    };
    for (const Step& s : steps)
    {
        step(1, s.ms);
        EXPECT_EQ(seen(), s.seen);
    }
    EXPECT_EQ(a->m_bRunning, 0);
    step(10, 400);
    EXPECT_EQ(seen(), "[a][ab][ab]B");
}

TEST_F(TextAniTest, DoubleByteCharactersComeWholeAndALoneLeadByteEndsTheText)
{
    struct Case
    {
        const char* text;
        const char* seen;
    };
    const Case cases[] = {
        // 汉字 as GBK, with a letter between.
        {"\xBA\xBAx\xD7\xD6", "[\xBA\xBA][\xBA\xBAx][\xBA\xBAx\xD7\xD6][\xBA\xBAx\xD7\xD6]B"},
        // A trail byte that looks like a backslash stays with its lead.
        {"\x81\\", "[\x81\\][\x81\\]B"},
        // A lone lead byte at the end: the step that passes the end completes.
        {"a\xB0", "[a][a\xB0]B"},
        {"", "[]B"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.text);
        TextAni* a = typing();
        a->m_strText = k.text;
        a->Start();
        step(8, 400);
        EXPECT_EQ(seen(), k.seen);
        run("a.del();");
    }
}

TEST_F(TextAniTest, AniCompleteShowsTheWholeTextOnceAndSetDataRestarts)
{
    TextAni* a = typing();
    run("a.SetInterval(100); a.SetData(\"abc\");");
    step(1, 150);
    EXPECT_EQ(seen(), "[a]");
    run("a.AniComplete(); a.AniComplete();");
    EXPECT_EQ(seen(), "[a][abc]B");
    step(5, 150);
    EXPECT_EQ(seen(), "[a][abc]B");
    // A new text starts from its first character.
    run("a.seen = \"\"; a.SetData(\"xy\");");
    step(1, 150);
    run("a.SetData(\"pq\");");
    step(1, 150);
    EXPECT_EQ(seen(), "[x][p]");
    EXPECT_TRUE(refused(a, "SetInterval"));
    EXPECT_TRUE(refused(a, "SetData"));
    EXPECT_EQ(a->m_iInterval, 100);
}
} // namespace
