// The chat input line: ChatSend's history and private partners,
// InputChatEdit's Enter, and FrameDispose's item.
#include <gtest/gtest.h>

#include <string>

#include "gameuidb.h"
#include "interface/chat/chatsend.h"
#include "item/itemtest.h"
#include "start/kscclasses.h"

namespace
{
class ChatInput : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        lumo2::registerPluginClasses(ksc::builtClasses());
        // Makes Item known to scripts by name, which the FrameDispose test needs for its "new
        // Item".
        script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        TreeTest::SetUp();
        gameuidb::world();
    }
    void TearDown() override
    {
        // Items are torn down before the garbage collection, and both happen while the base
        // fixture still stands.
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    VREF run(const std::string& code) { return windowA->lml(code.c_str()); }
    std::string text(const std::string& code)
    {
        VREF v = run(code);
        return v ? std::string(v->to_string()) : "<none>";
    }
    long num(const std::string& code)
    {
        VREF v = run(code);
        // -999 keeps "the script gave no value" apart from a counter that is really 0.
        return v ? v->to_long() : -999;
    }
};

// The argument picks the direction: 1 steps to older lines and 0 to newer ones. At either end the
// position stays put and the same line comes back, so C repeats at the new end and A at the old
// one.
TEST_F(ChatInput, TheHistoryStepsBackAndForthWithinItsLines)
{
    run("s = new ChatSend;");
    // With no lines at all, browsing gives an empty text and not an error.
    EXPECT_EQ(text("return s.GetPreContent(1);"), "");
    run("s.AddContent(\"A\"); s.AddContent(\"B\"); s.AddContent(\"C\");");
    EXPECT_EQ(text("return s.GetPreContent(1);"), "C");
    EXPECT_EQ(text("return s.GetPreContent(1);"), "B");
    EXPECT_EQ(text("return s.GetPreContent(0);"), "C");
    EXPECT_EQ(text("return s.GetPreContent(0);"), "C");
    EXPECT_EQ(text("return s.GetPreContent(1);"), "B");
    EXPECT_EQ(text("return s.GetPreContent(1);"), "A");
    EXPECT_EQ(text("return s.GetPreContent(1);"), "A");
}

TEST_F(ChatInput, ReAddingALineKeepsTheHistoryAndStartsBrowsingAgain)
{
    run("s = new ChatSend; s.AddContent(\"A\"); s.AddContent(\"B\"); s.AddContent(\"C\");");
    EXPECT_EQ(text("return s.GetPreContent(1);"), "C");
    EXPECT_EQ(text("return s.GetPreContent(1);"), "B");
    // The line is already in the list, so it is neither added twice nor moved to the end; only the
    // browsing position changes.
    run("s.AddContent(\"B\");");
    auto* s = dynamic_cast<ChatSend*>(windowA->getObjectOfValue("s"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->history(), (std::vector<std::string>{"A", "B", "C"}));
    // -1 means not browsing, so the next step back starts at the newest line, C, and not at A,
    // which would have followed B.
    EXPECT_EQ(s->cursor(), -1);
    EXPECT_EQ(text("return s.GetPreContent(1);"), "C");
}

TEST_F(ChatInput, PrivatePartnersComeBackInTurnFromTheTable)
{
    // Partners are kept in a table that outlasts a ChatSend object, so leftover rows would come
    // back before X and Y.
    gameuidb::emptyTable("CHAT_PRIVATENAME");
    run("s = new ChatSend;");
    EXPECT_EQ(text("return s.GetUserName();"), "");
    run("s.AddName(\"X\"); s.AddName(\"Y\");");
    EXPECT_EQ(text("return s.GetUserName();"), "X");
    EXPECT_EQ(text("return s.GetUserName();"), "Y");
    // After the last partner the turn starts over, so two names alternate without end.
    EXPECT_EQ(text("return s.GetUserName();"), "X");
    // The rows stay in the table with their recency.
    xref<TBDATA::CDBRow> y(new TBDATA::CDBRow(gameuidb::kDb, "CHAT_PRIVATENAME", 0, "Y", 0));
    ASSERT_TRUE(y->IsValid());
    EXPECT_EQ(y->GetInt(1), 2);
}

TEST_F(ChatInput, MissingArgumentsAreAnError)
{
    run("s = new ChatSend;");
    auto* s = dynamic_cast<ChatSend*>(windowA->getObjectOfValue("s"));
    // The methods are called directly from C++ so that the error result itself can be checked.
    ASSERT_NE(s, nullptr);
    for (const char* m : {"AddContent", "GetPreContent", "AddName"})
        EXPECT_TRUE(s->fun(m, script::ARGS()).isError()) << m;
}

class ChatEditTest : public ChatInput
{
protected:
    void SetUp() override
    {
        ChatInput::SetUp();
        // Edit's key handling runs the procedures of these names.
        run("class RecordingChatEdit InputChatEdit { var downs = 0; var chars = 0;"
            "  void OnKeyDown() { downs = downs + 1; } void OnKeyChar() { chars = chars + 1; } }");
        run("e = new RecordingChatEdit;");
        edit = dynamic_cast<CInputChatEdit*>(windowA->getObjectOfValue("e"));
        ASSERT_NE(edit, nullptr);
        // Focus is given on purpose before OnCreated, so that the first test can show creation
        // taking it away. The other tests start from that unfocused state.
        edit->setFocus(true);
        edit->OnCreated();
    }
    CInputChatEdit* edit = nullptr;
};

TEST_F(ChatEditTest, TheLineIsCreatedWithoutTheFocus)
{
    EXPECT_FALSE(edit->isFocus());
}

TEST_F(ChatEditTest, EnterOnTheUnfocusedLineTakesTheFocusAndReachesTheKeyDownHandling)
{
    // 13 is the Enter character. True means the key was used up here, and the counters show it
    // went to the key-down procedure and not to the character one.
    EXPECT_TRUE(edit->OnKeyChar(13));
    EXPECT_TRUE(edit->isFocus());
    EXPECT_EQ(num("return e.downs;"), 1);
    EXPECT_EQ(num("return e.chars;"), 0);
    // Focused, characters are Edit's.
    EXPECT_TRUE(edit->OnKeyChar('h'));
    EXPECT_EQ(num("return e.chars;"), 1);
    EXPECT_EQ(num("return e.downs;"), 1);
}

TEST_F(ChatEditTest, OtherKeysOnTheUnfocusedLineAreLeftToEdit)
{
    // False leaves the key to others: neither counter moves and the focus stays where it was.
    EXPECT_FALSE(edit->OnKeyChar('a'));
    EXPECT_FALSE(edit->isFocus());
    EXPECT_EQ(num("return e.downs;"), 0);
    EXPECT_EQ(num("return e.chars;"), 0);
}

TEST_F(ChatEditTest, WithTheChatControllerSetEnterIsLeftToEdit)
{
    // The switch is a script variable of the window, read at each key press: setting it back to 0
    // below makes Enter work again on the same line.
    run("var _ChatController = 1;");
    EXPECT_FALSE(edit->OnKeyChar(13));
    EXPECT_FALSE(edit->isFocus());
    EXPECT_EQ(num("return e.downs;"), 0);
    run("_ChatController = 0;");
    EXPECT_TRUE(edit->OnKeyChar(13));
    EXPECT_TRUE(edit->isFocus());
}

TEST_F(ChatInput, FrameDisposeKeepsItsValueAndForgetsADeletedItem)
{
    run("f = new FrameDispose; it = new Item;");
    auto* f = dynamic_cast<FrameDispose*>(windowA->getObjectOfValue("f"));
    ASSERT_NE(f, nullptr);
    // The flag starts at 1 and reads 0 once a value and an item have been set.
    EXPECT_EQ(f->GetFlag(), 1);
    run("f.SetDispose(42); f.SetItem(it);");
    EXPECT_EQ(f->GetFlag(), 0);
    EXPECT_EQ(f->GetDispose(), 42);
    Item* it = dynamic_cast<Item*>(windowA->getObjectOfValue("it"));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(f->GetItem(), it);
    // The item is deleted while FrameDispose still refers to it. GetItem must then give null, not
    // a pointer to the deleted object, and the caller needs no extra step for that.
    run("it.del();");
    EXPECT_EQ(f->GetItem(), nullptr);
    // Not an item: none.
    run("f.SetItem(3);");
    EXPECT_EQ(f->GetItem(), nullptr);
    EXPECT_TRUE(f->fun("SetDispose", script::ARGS()).isError());
    EXPECT_TRUE(f->fun("SetItem", script::ARGS()).isError());
}
} // namespace
