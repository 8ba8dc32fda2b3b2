// Page attribute calls: their arguments arrive as texts, nothing in them runs.
#include <gtest/gtest.h>

#include "gmlfront.h"
#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// Takes every member call and records it as "name:arg|arg".
class TRecorder : public TItem
{
public:
    // Returns a new recorder rather than a copy, so got starts empty and calls recorded by one
    // instance do not show up in another.
    ScrivoObject* clone(const char*, unsigned) override { return new TRecorder(); }
    const char* getClassName() override { return "TRecorder"; }
    CFUNRESULT script_callfunc(int id, const Argument& args, CLALLFUNEXDATA* extra) override
    {
        // Without a name no entry can be formed, so such a call goes to the base class and leaves
        // nothing in got.
        if (!extra || !extra->name)
            return TItem::script_callfunc(id, args, extra);
        std::string entry = std::string(extra->name) + ":";
        for (int i = 0; i < args.size(); ++i)
        {
            entry += i ? "|" : "";
            // A null or non-string argument is recorded as a marker, so a value converted before
            // the call makes the comparison fail. Three texts a, b and c passed to f give
            // "f:a|b|c"; no arguments give "g:".
            entry += args[i] && args[i]->valueKind() == ValueKind::String ? textOf(args[i]) : "<not a text>";
        }
        got.push_back(entry);
        return CFUN_OK;
    }
    std::vector<std::string> got;
};

// Answers only a write of "syspoint3", recording the value written.
class TWriteOnly : public TItem
{
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TWriteOnly(); }
    bool script_setvalue(int id, ScriptObject* v, const char* name, ScrivoObject* owner) override
    {
        static const int kId = ScrivoObject::hascord("syspoint3");
        if (id != kId)
            return TItem::script_setvalue(id, v, name, owner);
        std::string s;
        // The cast below relies on this kind check. Elements are joined with commas, so 1, 2, 3 is
        // recorded as "1,2,3"; a one-element array and a plain value both read "7".
        if (v && v->valueKind() == ValueKind::Array)
        {
            auto* a = static_cast<ArrayObject*>(v);
            for (int i = 0; i < a->size(); ++i)
                s += (i ? "," : "") + textOf(a->get(i));
        }
        else
            s = textOf(v);
        written.push_back(s);
        return true;
    }
    std::vector<std::string> written;
};

// SetUp calls this before every test, but the initialiser of the function static runs once per
// process, so each class name is added a single time.
void registerRecorders()
{
    static const bool once = []
    {
        for (const char* name : {"text", "TreeDiv", "ChatBrowImg", "box"})
            ScrivoObject::addClass(name, new TRecorder());
        ScrivoObject::addClass("writeonly", new TWriteOnly());
        return true;
    }();
    (void)once;
}

class PageCalls : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        registerRecorders();
        // Cleared last, so messages from making the root or registering classes cannot reach a
        // test's log checks.
        clearLogs();
    }
    // Reads the page into the shared root and returns the last child, because elements of earlier
    // pages stay in front of it. Null if the root has no children or the last one is not a
    // recorder.
    TRecorder* page(const std::string& text)
    {
        root->scripttxt(text.c_str(), "calls.lml");
        return root->node_size() ? dynamic_cast<TRecorder*>(root->node_getChild(root->node_size() - 1)) : nullptr;
    }
    VREFT<TItem> root;
};

TEST(SplitCallArgs, SplitsAtTopLevelCommasAndTakesOffOnePairOfQuotes)
{
    struct Case
    {
        const char* text;
        // Blank text gives no parts at all, while "1," gives an empty second part and a pair of
        // quotes gives one empty part.
        std::vector<std::string> parts;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"A", {"A"}},
        {" face/01.gif ", {"face/01.gif"}},
        {"\"a,b\", 'c', (1,2)", {"a,b", "c", "(1,2)"}},
        {"x=1", {"x=1"}},
        {"1,", {"1", ""}},
        {"\"\"", {""}},
        {"'\"q\"'", {"\"q\""}},
        {"f(a,(b,c)),d", {"f(a,(b,c))", "d"}},
        {"\xCE\xEF\xC6\xB7" "01", {"\xCE\xEF\xC6\xB7" "01"}},
        // A GBK character whose second byte is '\' or '|' splits nothing.
        {"\x95\x5C,\x81\x7C", {"\x95\x5C", "\x81\x7C"}},
        {"'unclosed, still one", {"'unclosed, still one"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gml::splitCallArgs(c.text), c.parts) << c.text;
}

TEST_F(PageCalls, ArgumentsArriveAsTextsAndNothingRuns)
{
    struct Case
    {
        const char* page;
        std::vector<std::string> got;
    } cases[] = {
        {"<text src=\"A\" Init(A) />", {"Init:A"}},
        {"<TreeDiv init(TreeDiv) >", {"init:TreeDiv"}},
        {"<text Init(\xCE\xEF\xC6\xB7" "01)/>", {"Init:\xCE\xEF\xC6\xB7" "01"}},
        {"<ChatBrowImg SetImgname(face/01.gif) />", {"SetImgname:face/01.gif"}},
        {"<box CSSCLASS(box)>", {"CSSCLASS:box"}},
        {"<text f(\"a,b\", 'c', (1,2))/>", {"f:a,b|c|(1,2)"}},
        {"<text f(x=1) g()/>", {"f:x=1", "g:"}},
        {"<text regprc(OnClick, \"n = n + 1; print(n);\")/>", {"regprc:OnClick|n = n + 1; print(n);"}},
    };
    for (const Case& c : cases)
    {
        TRecorder* r = page(c.page);
        ASSERT_NE(r, nullptr) << c.page;
        EXPECT_EQ(r->got, c.got) << c.page;
    }
    // Run as code, x=1 would be an assignment and the regprc text would print. Checking after the
    // loop covers all the pages, as they share one root.
    EXPECT_FALSE(root->hasVar("x"));
    EXPECT_TRUE(printed().empty()) << printed().front();
    EXPECT_TRUE(traced().empty()) << traced().front();
}

TEST_F(PageCalls, NativeMembersConvertTheTextsThemselves)
{
    // TItem's add converts with to_long; src keeps the text as it is (blanks
    // inside the quotes included).
    root->scripttxt("<item add(2, 40) src(' spaced ') src(a(b)c)>", "n.lml");
    auto* it = dynamic_cast<TItem*>(root->node_getChild(0));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->calls, (std::vector<std::string>{"add:2,40", "src: spaced ", "src:a(b)c"}));
}

// TWriteOnly overrides script_setvalue but not script_callfunc, so written fills only if the call
// is turned into a write. Each call is a separate write, kept in page order.
TEST_F(PageCalls, AWriteOnlyMemberTakesTheArgumentsAsAPropertyWrite)
{
    root->scripttxt("<writeonly syspoint3(1,2,3) syspoint3(7)>", "w.lml");
    auto* w = dynamic_cast<TWriteOnly*>(root->node_getChild(0));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->written, (std::vector<std::string>{"1,2,3", "7"}));
}

TEST_F(PageCalls, AnUnknownMemberIsReportedWithThePageLine)
{
    root->scripttxt("<item\n\n nosuch(1)>", "u.lml");
    EXPECT_TRUE(logged("u.lml:3: no function nosuch"));
}
} // namespace
