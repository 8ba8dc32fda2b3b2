// ChatStringProcess on a gml page whose four procedures record their
// arguments, with the faces of the fixture's CHAT_BROW and the word filter's
// real DirtyFilter holding one word: what each kind of line becomes.
#include <gtest/gtest.h>

#include <string>

#include "edit.h"
#include "gameuidb.h"
#include "interface/chat/chatline.h"
#include "interface/chat/chatstringprocess.h"
#include "item/itemtest.h"
#include "start/kscclasses.h"

namespace
{
// The exact markup expected for the codes /a, /ab and #smile. Results are compared as whole
// strings, so every attribute and space must agree with the fixture's table.
const std::string kFaceA = "<ChatBrowImg SetImgname(face_a.tga) SetNum(4) SetSpeed(100) />";
const std::string kFaceAb = "<ChatBrowImg SetImgname(face_ab.tga) SetNum(6) SetSpeed(120) />";
const std::string kSmile = "<ChatBrowImg SetImgname(smile.tga) SetNum(2) SetSpeed(50) />";

class ChatLines : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        lumo2::registerPluginClasses(ksc::builtClasses());
        // The runtime's own classes that the frame test reads markup of.
        script::ScrivoObject::addClass("Item", new Item());
        // Edit must be a known class here, because the markup test counts Edit items and needs its
        // unescaped line to produce one.
        script::ScrivoObject::addClass("Edit", new Edit());
    }
    void SetUp() override
    {
        TreeTest::SetUp();
        const std::string words = gameuidb::world().root + "chatwords.txt";
        // A line of the file is the word, then what replaces it: "oh darn" comes out of the filter
        // as "oh ****".
        gameuidb::writeFile(words, "darn ****\n");
        // Nothing hands this filter to the chat objects, so the global's name matters: it is the
        // link between the word file and a conversion.
        run("var g_DirtyFilter_Chat = new DirtyFilter; g_DirtyFilter_Chat.AddKeyFile('" + words + "', 3);");
        // Every procedure writes down its arguments in the object's log.
        run("class RecordingChat ChatStringProcess {"
            "  var log = \"\";"
            "  void ComposeFront(k, a4, a5, a6, a7, a9, a10) {"
            "    log = log + \"F(\" + k + \",\" + a4 + \",\" + a5 + \",\" + a6 + \",\" + a7 + \",\" + a9 + "
            "\",\" + a10 + \")\";"
            "    return \"<front>\"; }"
            "  void ComposeLink(a, b, c, d) { log = log + \"L(\" + a + \",\" + b + \",\" + c + \",\" + d + "
            "\")\";"
            "    return \"<link \" + a + \">\"; }"
            "  void DiposeForFrame(t) { log = log + \"D(\" + t + \")\"; return \"{\" + t + \"}\"; }"
            "  void ComposeEnd() { log = log + \"E\"; return \"<end>\"; }"
            "}"
            "class BareChat ChatStringProcess { }");
        // p has all four procedures and bare has none, so bare shows what a conversion does by
        // itself when a procedure is absent.
        run("p = new RecordingChat; bare = new BareChat;");
    }
    void TearDown() override
    {
        // The screen's items go first and the collector runs next, both while the base fixture
        // still stands.
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // Code runs on the same window every time, which is why p, bare and the filter set up earlier
    // can be named in later calls.
    VREF run(const std::string& code) { return windowA->lml(code.c_str()); }
    std::string text(const std::string& code)
    {
        VREF v = run(code);
        return v ? std::string(v->to_string()) : "<none>";
    }
    // The conversion of a line of the given kind by object o, and o's log
    // from the call.
    std::string convert(const std::string& line, int kind = 0, const char* o = "p")
    {
        // The log grows with each call, so it is emptied first; otherwise a second conversion in
        // the same test would also show the first one's entries.
        run(std::string(o) + ".log = \"\";");
        // Most values name their own zero-based position. F(3,4,five,six,seven,9,10) therefore
        // shows that ComposeFront receives positions 1, 4 to 7, 9 and 10, and not 0, 2, 3 or 8.
        // The line is pasted between double quotes, so a test line must not contain one.
        return text(std::string("return ") + o + ".ChangeStringToAppendHtml(0, " + std::to_string(kind) +
                    ", 2, \"" + line + "\", 4, \"five\", \"six\", \"seven\", 8, 9, 10);");
    }
    std::string log(const char* o = "p") { return text(std::string("return ") + o + ".log;"); }
};

TEST_F(ChatLines, ALineOfOneFaceCodeIsFrontFaceAndEnd)
{
    EXPECT_EQ(convert("#smile"), "<front>" + kSmile + "<end>");
    // There is no D entry: a face that fills the line leaves no empty text piece before or after
    // it, and its markup does not pass through DiposeForFrame.
    EXPECT_EQ(log(), "F(0,4,five,six,seven,9,10)E");
}

TEST_F(ChatLines, TheFrontGetsTheCallsArgumentsInOrder)
{
    convert("x", 3);
    EXPECT_EQ(log(), "F(3,4,five,six,seven,9,10)D(x)E");
}

TEST_F(ChatLines, KindSixPassesAListedWordKindZeroFiltersIt)
{
    EXPECT_EQ(convert("oh darn", 6), "<front>{oh darn}<end>");
    EXPECT_EQ(convert("oh darn", 0), "<front>{oh ****}<end>");
    // Kinds 1, 7 and 10 pass the word as kind 6 does, while kind 2 below is filtered like kind 0.
    for (int kind : {1, 7, 10})
        EXPECT_EQ(convert("darn", kind), "<front>{darn}<end>") << kind;
    EXPECT_EQ(convert("darn", 2), "<front>{****}<end>");
}

TEST_F(ChatLines, ALinkTokenOfThreePiecesStaysTextOfFiveCallsComposeLinkWithFour)
{
    // Stars separate the pieces. With only a, b and c the token is not a link, and the line stays
    // one text piece instead of being cut around the token.
    EXPECT_EQ(convert("see %$#@[a*b*c] now"), "<front>{see %$#@[a*b*c] now}<end>");
    EXPECT_EQ(log(), "F(0,4,five,six,seven,9,10)D(see %$#@[a*b*c] now)E");
    // The fifth piece, "extra", is dropped: ComposeLink gets sword, 12, blue and 3.
    EXPECT_EQ(convert("see %$#@[sword*12*blue*3*extra] now"), "<front>{see }<link sword>{ now}<end>");
    // Links are composed while the line is scanned, the plain pieces after.
    EXPECT_EQ(log(), "F(0,4,five,six,seven,9,10)L(sword,12,blue,3)D(see )D( now)E");
    // A run of stars gives no empty piece.
    EXPECT_EQ(convert("%$#@[a**b*c*d]"), "<front><link a><end>");
    // Had the double star given an empty piece, the arguments would have been a, nothing, b and c.
    // The four that remain are enough for a link.
    EXPECT_EQ(log(), "F(0,4,five,six,seven,9,10)L(a,b,c,d)E");
}

TEST_F(ChatLines, OfTwoCodesWhereOneIsTheOthersPrefixTheLongerWins)
{
    // Both /a and /ab match at the slash. Taking the shorter one would leave "by" as text instead
    // of "y".
    EXPECT_EQ(convert("x/aby"), "<front>{x}" + kFaceAb + "{y}<end>");
    EXPECT_EQ(convert("/a/ab"), "<front>" + kFaceA + kFaceAb + "<end>");
}

TEST_F(ChatLines, AFaceInsideALinkTokenEmitsNoTextTwice)
{
    // The code /ab lies within the link's range, so it reaches ComposeLink as plain characters and
    // no face is emitted for it. Text resumes only after the closing bracket.
    EXPECT_EQ(convert("%$#@[a*/ab*c*d]tail"), "<front><link a>{tail}<end>");
    EXPECT_EQ(log(), "F(0,4,five,six,seven,9,10)L(a,/ab,c,d)D(tail)E");
}

TEST_F(ChatLines, TextAfterTheLastFaceGoesToDiposeForFrameOnce)
{
    EXPECT_EQ(convert("#smile and the rest of it"), "<front>" + kSmile + "{ and the rest of it}<end>");
    EXPECT_EQ(log(), "F(0,4,five,six,seven,9,10)D( and the rest of it)E");
}

TEST_F(ChatLines, WithoutComposeFrontTheLineBeginsWithTwoEmptyBrackets)
{
    // The missing DiposeForFrame and ComposeEnd show here too: the text has no braces round it and
    // nothing follows it.
    EXPECT_EQ(convert("hi", 0, "bare"), "[][]hi");
}

TEST_F(ChatLines, AnEmptyLineIsEmptyAndCallsNothing)
{
    // Even ComposeFront and ComposeEnd are left out, so the result is not "<front><end>".
    EXPECT_EQ(convert(""), "");
    EXPECT_EQ(log(), "");
}

// The Edit items anywhere under an item.
int editsUnder(Item* item)
{
    int n = 0;
    // The item passed in is not counted itself. An item without children adds 0, and an Edit's own
    // children are searched as well.
    if (Child* children = item->getChild())
        for (int i = 0; i < children->size(); ++i)
            if (Item* child = children->elementAt(i))
                n += (dynamic_cast<Edit*>(child) ? 1 : 0) + editsUnder(child);
    return n;
}

TEST_F(ChatLines, WithoutDiposeForFrameMarkupInALineIsEscapedAndCreatesNoItem)
{
    const std::string line = "<Edit onclick(x)>&a;";
    const std::string out = convert(line, 0, "bare");
    // Each markup character becomes an entity without a closing semicolon; the semicolon seen here
    // is the one from the line.
    EXPECT_EQ(out, "[][]&ltEdit onclick(x)&gt&x26a;");
    // A frame reads the result as page markup.
    script::VREFT<Item> frame(new Item());
    frame->setParent(windowA.get(), nullptr);
    frame->scripttxt(("<Item>" + out + "</Item>").c_str());
    EXPECT_EQ(editsUnder(frame.get()), 0);
    // The same line unescaped would have made one.
    script::VREFT<Item> other(new Item());
    other->setParent(windowA.get(), nullptr);
    other->scripttxt(("<Item>" + line + "</Item>").c_str());
    EXPECT_EQ(editsUnder(other.get()), 1);
}

TEST_F(ChatLines, TenArgumentsAreAnError)
{
    auto* p = dynamic_cast<ChatStringProcess*>(windowA->getObjectOfValue("p"));
    ASSERT_NE(p, nullptr);
    script::ARGS ten;
    // One argument fewer than the eleven that convert passes. The call is made on the native
    // object so that the returned error can be examined directly.
    for (int i = 0; i < 10; ++i)
        ten.add(long(i));
    EXPECT_TRUE(p->fun("ChangeStringToAppendHtml", ten).isError());
}

TEST_F(ChatLines, TheFaceTableSkipsARowWithoutCode)
{
    // A conversion comes first, so the check holds whether the table is filled at creation or at
    // first use.
    convert("/a");
    auto* p = dynamic_cast<ChatStringProcess*>(windowA->getObjectOfValue("p"));
    ASSERT_NE(p, nullptr);
    // The three are /a, /ab and #smile; a row stored without a code would appear as a fourth entry
    // under the empty key.
    EXPECT_EQ(p->faces().size(), 3u);
    EXPECT_EQ(p->faces().count(""), 0u);
}

TEST(ChatEscape, TheReadersEntitiesForMarkupCharacters)
{
    // The semicolons after d and e stay, since neither directly follows an entity that was written
    // for a markup character.
    EXPECT_EQ(ksc::chat::EscapeChatText("a<b>c&d;e;"), "a&ltb&gtc&x26d;e;");
    // Here the semicolon comes right after &lt, where it would read as that entity's end, so it is
    // written as an entity too.
    EXPECT_EQ(ksc::chat::EscapeChatText("<;"), "&lt&x3b");
    // No byte of a multi-byte character may be mistaken for markup.
    EXPECT_EQ(ksc::chat::EscapeChatText("中文"), "中文");
}
} // namespace
