// Text editing through the headless back-end: keys and characters typed
// into a focused input box that is the window's key item, its filters and
// limits, selection with keys and the mouse, the clipboard, the page's
// script events, Tab among editable siblings, "hot" and "readonly"; focus
// with the key-item method and the input-method hooks; the caret's blink
// under the fake clock; the multi-line editor's append filter; and keys
// handled while an item thread replaces the text.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "edit.h"
#include "flatbind.h"
#include "item/method/oneitemthread.h"
#include "padtest.h"
#include "richedit.h"
#include "staticmethod.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"

using namespace itemtest;
using platform_win::InjectChars;
using platform_win::InjectKey;

namespace
{
const std::string kZhong = "\xd6\xd0"; // one double-byte character

// What reached the window's key-item method and the input-method hooks.
Log g_calls;

// A window that writes down the key-item calls it gets, then answers them
// as a window does.
class KeyWindow : public Window
{
    LUMO_SCRIPT_CLASS(KeyWindow, "KeyWindowProbe", Window, Window)

public:
    // Logs REGUSEKEY calls and then hands each id, that one included, to Window, so the window
    // still acts on the call and the log does not change the behaviour under test.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("REGUSEKEY"))
        {
            // Both extra and its caller may be missing; the cast yields null for a caller that is
            // no Item, and the logged name then becomes "?".
            auto* caller = extra ? dynamic_cast<Item*>(extra->caller) : nullptr;
            // A missing argument is logged as -1, which keeps it apart from a passed 0. A box
            // named a that gains the focus gives "REGUSEKEY 1 1 a".
            g_calls.push_back("REGUSEKEY " + std::to_string(args[0] ? args[0]->to_long() : -1) + " " +
                              std::to_string(args[1] ? args[1]->to_long() : -1) + " " +
                              (caller && caller->getName() ? caller->getName() : "?"));
        }
        return Window::script_callfunc(id, args, extra);
    }
};

// The input-method hooks written down; hideCaret is what the input method
// answers about the caret.
bool g_hideCaret = false;
TextImeHooks recordingHooks()
{
    // Value-initialised, so a hook that is not assigned below does not hold an indeterminate
    // value.
    TextImeHooks h{};
    h.enable = [](Window*, int on) { g_calls.push_back("enable " + std::to_string(on)); };
    h.focusIn = [](Window*, RECT* r)
    {
        // Logged as left, top, right, bottom: a 200 by 20 box at 10,10 gives "focusIn
        // 10,10,210,30".
        g_calls.push_back("focusIn " + std::to_string(r->left) + "," + std::to_string(r->top) + "," +
                          std::to_string(r->right) + "," + std::to_string(r->bottom));
    };
    // Width, height and weight are written down; the remaining font arguments are dropped, so a
    // change in them would not show in these tests.
    h.setFont = [](Window*, int w, int h2, int weight, int, int, const char*, int, unsigned long, int) {
        g_calls.push_back("font " + std::to_string(w) + "," + std::to_string(h2) + "," +
                          std::to_string(weight));
    };
    h.focusOut = [](Window*) { g_calls.push_back("focusOut"); };
    h.setPosition = [](Window*, long x, long y)
    { g_calls.push_back("pos " + std::to_string(x) + "," + std::to_string(y)); };
    // Reads the flag at call time, so a test can switch it after the hooks are installed.
    h.isHideCaret = [](Window*) { return g_hideCaret; };
    return h;
}

// An input box whose script procedures write into the shared log with
// note(text).
class NoteEdit : public Edit
{
    LUMO_SCRIPT_CLASS(NoteEdit, "NoteEditProbe", Edit, Edit)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("note"))
        {
            // The box's name goes in front of the text, for example "c:OnTab", so lines from
            // several boxes can be told apart in the one shared log.
            g_calls.push_back(
                std::string(getName() ? getName() : "") + ":" +
                (args[0] ? std::string(static_cast<const char*>(args[0]->to_string())) : "(null)"));
            // note ends here; it is not passed on to Edit, unlike the ids that follow below.
            return script::CFUN_OK;
        }
        return Edit::script_callfunc(id, args, extra);
    }
};

// Up and down of the modifier keys, taken by the window's thread.
constexpr BYTE kShift = 16, kCtrl = 17;

// Fixture for typed input with real window handles. InjectChars and InjectKey queue input, pump
// dispatches it to the child window, and KeyWindow passes it to its key item. No frames run here,
// so make takes a box through its creation steps by hand and the helpers pump after injecting.
class TypingTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // Process-wide setting, made before the windows exist and reset with nullptr in TearDown.
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
        g_calls.clear();
        // current() hands out the one shared table by reference, so a copy is kept here and put
        // back in TearDown.
        m_oldHooks = TextImeHooks::current();
        TextImeHooks::current() = recordingHooks();
        frame = CreateWindowA(itemtest::registerTestWindowClass().c_str(), "frame", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                              nullptr, nullptr, nullptr);
        child = CreateWindowA(itemtest::registerTestWindowClass().c_str(), "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame,
                              nullptr, nullptr, nullptr);
        // A fatal failure leaves SetUp with w still null, and GoogleTest runs TearDown all the
        // same, hence the checks of w.get() there.
        ASSERT_NE(child, nullptr);
        w = new KeyWindow();
        w->setParent(screen.get(), nullptr);
        w->init(child, "", 1, 1);
        w->setSize(400, 300);
        SetForegroundWindow(frame);
        SetFocus(child);
        // The focus change can queue messages; they are handled now and their log lines cleared
        // next, so a test starts with an empty log.
        pump();
        g_calls.clear();
        // Text copied by an earlier test must not be able to satisfy a clipboard check in this
        // one.
        StaticMethod::SetClipBoardData("");
    }
    void TearDown() override
    {
        // Released whatever the test left down, since a modifier still held would change how the
        // next test's keys are read.
        for (BYTE k : {kShift, kCtrl})
            InjectKey(k, false);
        pump();
        // Cleared while the boxes still exist, so the static pointer does not outlive the item it
        // names.
        Text::KEYCHARITEM = nullptr;
        if (w.get())
            w->setKeyItem(nullptr);
        if (w.get() && !w->isDestroyed())
            w->del();
        // The reference has to go before collectGarbage runs, or it would keep the window alive
        // through the collection.
        w = nullptr;
        if (IsWindow(frame))
            DestroyWindow(frame);
        setFlatrenderLibrary(nullptr);
        TextImeHooks::current() = m_oldHooks;
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    static void pump()
    {
        MSG m;
        // Takes messages for any window of this thread until the queue is empty. TranslateMessage
        // is not called, so an injected key press is not turned into a character here; characters
        // come from InjectChars.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }

    // A created input box in the window, fixed-size, with a name for the
    // logs.
    template <class T = NoteEdit> T* make(const char* name, int y = 0, int width = 200, int height = 20)
    {
        // The order matters: parent, OnCreat, position and size, then OnCreated. The explicit size
        // makes the box fixed-size. Rows 30 apart with height 20 do not overlap: y 0, 30 and 60
        // cover 10 to 30, 40 to 60 and 70 to 90.
        T* e = new T();
        e->setName(name);
        e->setParent(w.get(), nullptr);
        e->OnCreat();
        e->setPos(10, 10 + y);
        e->setSize(width, height);
        e->OnCreated();
        return e;
    }
    // Focused, the key item, its text typed in (so the selection bounds
    // stand at the end as after typing).
    void focus(Edit* e, const std::string& typed = "")
    {
        // "hot" gives the box the focus and makes it Text::KEYCHARITEM; setKeyItem then names it
        // as the item to which the window sends its keys.
        e->script_callfunc(script::idOf("hot"), script::ARGS("true"), nullptr);
        w->setKeyItem(e);
        // The text goes in as keystrokes, not through setSrc, so filters and limits set before
        // this call apply to it as well.
        type(typed);
    }
    static void type(const std::string& bytes)
    {
        if (bytes.empty())
            return;
        InjectChars(bytes);
        pump();
    }
    static void press(BYTE vk)
    {
        // Down and up are both queued before the one pump, so they are handled in that order
        // within it.
        InjectKey(vk, true);
        InjectKey(vk, false);
        pump();
    }
    static void hold(BYTE vk, bool down)
    {
        // Pumped at once, so the modifier's new state has been taken before the next key or
        // character is injected.
        InjectKey(vk, down);
        pump();
    }
    // A null source shows as "(null)", which keeps it apart from an empty text in a failure
    // message.
    static std::string src(Text* t) { return t->getSrc() ? t->getSrc() : "(null)"; }
    static std::string clipboard() { return platform_win::ClipboardText().value_or("(none)"); }
    static Log take()
    {
        Log out;
        // Swapping empties the shared log, so the next take returns just what was recorded after
        // this one.
        out.swap(g_calls);
        return out;
    }

    HWND frame = nullptr;
    HWND child = nullptr;
    Ref<KeyWindow> w;
    TextImeHooks m_oldHooks{};
};
} // namespace

TEST_F(TypingTest, MaxsizeLimitsTypedBytesAndNeverSplitsADoubleByteCharacter)
{
    struct Case
    {
        const char* name;
        int maxsize;
        std::string before, typed, after;
    };
    // maxsize counts bytes and the last one is usable: with 3, "ab" takes "c". The double-byte
    // character would make 2 + 2 = 4 bytes, so 3 refuses it whole and 4 takes it. With -1, 300
    // bytes go in.
    const Case cases[] = {
        {"default limit types on", -1, "", std::string(300, 'x'), std::string(300, 'x')},
        {"a single byte fills the last place", 3, "ab", "c", "abc"},
        {"a double-byte character does not fit in one place", 3, "ab", kZhong, "ab"},
        {"a double-byte character fits in two places", 4, "ab", kZhong, "ab" + kZhong},
        {"a full text takes nothing more", 3, "abc", "d", "abc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NoteEdit* e = make(c.name);
        // Set before focus types the starting text, so that text already counts against the limit.
        e->setMaxsize(c.maxsize);
        focus(e, c.before);
        type(c.typed);
        EXPECT_EQ(src(e), c.after);
        // The box is removed before the next case makes its own at the same place.
        tearDown(e);
    }
}

TEST_F(TypingTest, ShiftLeftFromTheEndSelectsAWholeDoubleByteCharacter)
{
    NoteEdit* e = make("e");
    // One byte plus a double-byte character makes three bytes. Shift+left from the end has to land
    // on 1; stopping at 2 would cut the character in half.
    focus(e, "a" + kZhong);
    hold(kShift, true);
    press(VK_LEFT);
    hold(kShift, false);
    TextPara& p = *e->getPara();
    EXPECT_EQ(std::min(p.selA, p.selB), 1);
    // At least 3 and not exactly 3, because the position at the end of the text can be stored one
    // past its length, here 4.
    EXPECT_GE(std::max(p.selA, p.selB), 3);
    hold(kCtrl, true);
    // Ctrl+C arrives as the control character 3. The copied text must be exactly the two bytes,
    // even if the bound stands past the end.
    type("\x03");
    hold(kCtrl, false);
    EXPECT_EQ(clipboard(), kZhong);
}

TEST_F(TypingTest, BackspaceAndDeleteRemoveALineBreakWhole)
{
    NoteEdit* e = make("e");
    e->setCanenter(true);
    focus(e, "ab");
    type("\r");
    type("cd");
    ASSERT_EQ(src(e), "ab\r\ncd");
    // From the end, the two lefts pass "d" and "c" and stop at index 4, straight after the line
    // feed. Backspace then removes bytes 2 and 3 together and leaves the cursor at 2.
    press(VK_LEFT);
    press(VK_LEFT);
    press(VK_BACK);
    EXPECT_EQ(src(e), "abcd") << "backspace after CR LF";
    EXPECT_EQ(e->GetCursorIndex(), 2);

    e->setSrc("ab\r\ncd");
    e->KEY_Home(true);
    // From index 0, two rights reach index 2, in front of the carriage return, so delete has to
    // take both bytes of the break.
    press(VK_RIGHT);
    press(VK_RIGHT);
    press(VK_DELETE);
    EXPECT_EQ(src(e), "abcd") << "delete before CR LF";
    // A double-byte character goes whole either way.
    e->setSrc(("x" + kZhong + "y").c_str());
    e->KEY_Home(true);
    // One right passes "x" and stands in front of the double-byte character; delete takes its two
    // bytes and leaves "xy".
    press(VK_RIGHT);
    press(VK_DELETE);
    EXPECT_EQ(src(e), "xy");
    e->setSrc(("x" + kZhong).c_str());
    e->KEY_End(true);
    press(VK_BACK);
    EXPECT_EQ(src(e), "x");
}

TEST_F(TypingTest, EnterCtrlEnterAndEscapeInsertOrRaiseTheirEvents)
{
    struct Case
    {
        const char* name;
        bool canenter, canctrlenter, ctrl;
        std::string typed;
        std::string text;
        Log events;
    };
    // canenter decides whether enter inserts CR LF or raises OnEnter. With ctrl down, OnCtrlEnter
    // is raised unless canctrlenter is set; then the key takes the plain enter path, which without
    // canenter raises OnEnter.
    const Case cases[] = {
        {"enter inserts a line break", true, false, false, "\r", "a\r\n", {}},
        {"enter raises OnEnter", false, false, false, "\r", "a", {"e:OnEnter"}},
        {"ctrl+enter raises OnCtrlEnter", true, false, true, "\r", "a", {"e:OnCtrlEnter"}},
        {"ctrl+enter handled as enter", false, true, true, "\r", "a", {"e:OnEnter"}},
        {"escape raises OnEsc", true, true, false, "\x1b", "a", {"e:OnEsc"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NoteEdit* e = make("e");
        // The script handlers call note, which NoteEdit answers by writing to g_calls; that is how
        // a raised event becomes visible to the test.
        e->lml("void OnEnter() { note('OnEnter'); }\nvoid OnCtrlEnter() { note('OnCtrlEnter'); }\n"
               "void OnEsc() { note('OnEsc'); }\n");
        e->setCanenter(c.canenter);
        e->setCanctrlenter(c.canctrlenter);
        focus(e, "a");
        // Drops the lines that focusing and typing "a" produced.
        take();
        if (c.ctrl)
            hold(kCtrl, true);
        type(c.typed);
        if (c.ctrl)
            hold(kCtrl, false);
        EXPECT_EQ(src(e), c.text);
        Log events;
        // Keeps the lines noted by the box "e" and leaves out window and hook calls. The colon
        // matters: "enable 1" begins with an e too.
        for (const std::string& line : take())
            if (line.rfind("e:", 0) == 0)
                events.push_back(line);
        EXPECT_EQ(events, c.events);
        tearDown(e);
    }
}

TEST_F(TypingTest, PasteFiltersLineBreaksAndRespectsAFullText)
{
    NoteEdit* e = make("e");
    focus(e, "x");
    platform_win::SetClipboardText("a\r\nb");
    hold(kCtrl, true);
    // Control character 22 is Ctrl+V. Of the four clipboard bytes "a" and "b" are inserted, and
    // the CR LF between them is dropped.
    type("\x16");
    EXPECT_EQ(src(e), "xab") << "without canenter the line breaks go";

    NoteEdit* full = make("full", 30);
    full->setMaxsize(3);
    focus(full, "abc");
    type("\x01"); // select all
    // "abc" fills a maxsize of 3, so "z" finds no place even though the three bytes are selected.
    platform_win::SetClipboardText("z");
    type("\x16");
    // Ctrl has been down since the first paste, so the select-all and the second paste share that
    // one hold.
    hold(kCtrl, false);
    EXPECT_EQ(src(full), "") << "nothing pasted, the selection still deleted";

    NoteEdit* room = make("room", 60);
    room->setMaxsize(4);
    focus(room, "ab");
    // "ab" uses two of four bytes. The first pasted character fills the other two, and the second
    // is left out.
    platform_win::SetClipboardText(kZhong + kZhong);
    hold(kCtrl, true);
    type("\x16");
    hold(kCtrl, false);
    EXPECT_EQ(src(room), "ab" + kZhong) << "cut after the last whole character";
}

TEST_F(TypingTest, CopyAndCutUseTheSelectionAndPasswordsCopyStars)
{
    NoteEdit* e = make("e");
    e->setPassword(true);
    // The copy gives one star per byte, not per character, so this single double-byte character
    // comes out as two stars.
    focus(e, kZhong);
    hold(kCtrl, true);
    type("\x01");
    type("\x03");
    EXPECT_EQ(clipboard(), "**");

    NoteEdit* plain = make("plain", 30);
    // Ctrl is still held, yet the plain characters go in, as the clipboard check below shows. The
    // commands come as control characters: 1 selects all, 24 cuts.
    focus(plain, "hello");
    type("\x01");
    type("\x18");
    hold(kCtrl, false);
    EXPECT_EQ(clipboard(), "hello");
    EXPECT_EQ(src(plain), "");

    plain->setReadOnly(true);
    // Read-only stops edits from the keyboard, not setSrc: the text is still replaced here, and
    // the cut that follows copies it without deleting it.
    plain->setSrc("keep");
    hold(kCtrl, true);
    type("\x01");
    type("\x18");
    hold(kCtrl, false);
    EXPECT_EQ(clipboard(), "keep") << "a read-only text copies";
    EXPECT_EQ(src(plain), "keep") << "and keeps its text";
}

TEST_F(TypingTest, InsertCharHandlersAndRefusedCharactersRaiseTheirEvents)
{
    NoteEdit* refuse = make("refuse");
    // Returning 0 from OnInsertChar refuses the character. The handler gets its code as a number,
    // so "x" is noted as 120.
    refuse->lml("void OnInsertChar(c) { note(c); return 0; }\n");
    focus(refuse);
    take();
    type("x");
    EXPECT_EQ(src(refuse), "");
    EXPECT_EQ(take(), Log{"refuse:120"});

    NoteEdit* allow = make("allow", 30);
    // Without a return value the character goes in; compare the handler above, which returns 0.
    allow->lml("void OnInsertChar(c) { note(c); }\n");
    focus(allow, "x");
    EXPECT_EQ(src(allow), "x");
    take();

    NoteEdit* limited = make("limited", 60);
    limited->lml("void OnKeyCharErr(c) { note(c); }\n");
    // Characters below code 48 are refused, so the space (32) does not go in, while "1" (49) does.
    limited->script_callfunc(script::idOf("setEditStartChr"), script::ARGS(48L), nullptr);
    limited->setNoAddChr("q", true);
    focus(limited);
    take();
    // The space fails the start code and "q" is on the refused list; both raise OnKeyCharErr, with
    // 32 and 113. "a" and "1" pass both filters and raise nothing.
    type(" aq1");
    EXPECT_EQ(src(limited), "a1");
    EXPECT_EQ(take(), (Log{"limited:32", "limited:113"}));
}

TEST_F(TypingTest, OnlynumberTypesNumbersAndRefusesTheRest)
{
    struct NumberCase
    {
        const char* text;
        bool number;
    };
    // Unfinished numbers count as numbers: "", "-" and "." must pass, or a value such as "-1.5"
    // could not be typed one character at a time.
    const NumberCase numbers[] = {{"", true},    {"-", true},   {".", true},      {"-1.5", true},
                                  {".5", true},  {"1-", false}, {"1.2.3", false}, {"--1", false},
                                  {"1a", false}, {"12", true}};
    for (const NumberCase& c : numbers)
        EXPECT_EQ(Text::IsNumber(c.text), c.number) << c.text;

    NoteEdit* e = make("e");
    e->setOnlynumber(true);
    // The text grows as "-", "-1", then "a" is refused, then "-1." and "-1.5"; the points in
    // between have to be acceptable too.
    focus(e, "-1a.5");
    EXPECT_EQ(src(e), "-1.5");
    // The results would be "-1.5-" and "-1.5.", the same kinds of text as "1-" and "1.2.3" in the
    // table above.
    type("-.");
    EXPECT_EQ(src(e), "-1.5") << "a minus after the first byte, a second point";
}

TEST_F(TypingTest, TabMovesTheFocusAmongEditableSiblingsAndRaisesOnTab)
{
    NoteEdit* a = make("a");
    NoteEdit* b = make("b", 30);
    NoteEdit* c = make("c", 60);
    // Pages mark their input boxes as typed into.
    for (NoteEdit* e : {a, b, c})
    {
        e->SetShowCursor(true);
        e->lml("void OnTab() { note('OnTab'); }\n");
    }
    // Starts on the last of the three boxes, so that Tab has to wrap round to the first.
    focus(c);
    take();
    type("\t");
    EXPECT_TRUE(a->isFocus());
    EXPECT_FALSE(c->isFocus());
    EXPECT_EQ(Text::KEYCHARITEM, a);
    const Log tabbed = take();
    // Searched for instead of compared whole, because moving the focus also writes input-method
    // lines into the same log.
    EXPECT_NE(std::find(tabbed.begin(), tabbed.end(), "c:OnTab"), tabbed.end());
    // The box gaining the focus registers with 1 and the one losing it signs off with 0; the
    // sender's name tells the two calls apart.
    EXPECT_NE(std::find(tabbed.begin(), tabbed.end(), "REGUSEKEY 1 1 a"), tabbed.end());
    EXPECT_NE(std::find(tabbed.begin(), tabbed.end(), "REGUSEKEY 0 0 c"), tabbed.end());

    w->setKeyItem(a);
    hold(kShift, true);
    type("\t");
    hold(kShift, false);
    EXPECT_TRUE(c->isFocus()) << "shift+tab on the first goes to the last";
    EXPECT_FALSE(a->isFocus());

    // An item that cannot be typed into is passed over.
    b->SetShowCursor(false);
    w->setKeyItem(c);
    type("\t");
    EXPECT_TRUE(a->isFocus());
    EXPECT_FALSE(b->isFocus());
}

TEST_F(TypingTest, WordAndLineKeysMoveTheCursorAndTheSelection)
{
    NoteEdit* e = make("e");
    focus(e, "ab, cd");
    // Stops in the six bytes of "ab, cd". Ctrl+left: 4 at "cd", 3 at the space, 0. Ctrl+right: 2
    // after "ab", 3 after the comma, and 7, the end stored one past the length.
    const std::vector<int> left = {4, 3, 0}, right = {2, 3, 7};
    hold(kCtrl, true);
    for (int expected : left)
    {
        press(VK_LEFT);
        EXPECT_EQ(e->GetCursorIndex(), expected) << "ctrl+left";
    }
    for (int expected : right)
    {
        press(VK_RIGHT);
        EXPECT_EQ(e->GetCursorIndex(), expected) << "ctrl+right";
    }
    hold(kCtrl, false);

    e->setSrc("abc\r\ndef");
    TextPara& p = *e->getPara();
    e->KEY_End(true);
    // The second line starts after "abc" and CR LF, at index 5. Home without shift also brings
    // both selection bounds together.
    press(VK_HOME);
    EXPECT_EQ(e->GetCursorIndex(), 5) << "home goes to the line's start";
    EXPECT_EQ(p.selA, p.selB);
    hold(kShift, true);
    press(VK_END);
    hold(kShift, false);
    EXPECT_EQ(std::min(p.selA, p.selB), 5);
    EXPECT_EQ(std::max(p.selA, p.selB), 8) << "shift+end selects to the line's end";
    hold(kCtrl, true);
    // Ctrl+home without shift both moves to the start of the text and drops the selection made
    // just before.
    press(VK_HOME);
    EXPECT_EQ(e->GetCursorIndex(), 0);
    EXPECT_EQ(p.selA, 0);
    EXPECT_EQ(p.selB, 0);
    // Ctrl is still down from the step above, so this is ctrl+shift+end, starting at index 0.
    hold(kShift, true);
    press(VK_END);
    type("\x03");
    hold(kShift, false);
    hold(kCtrl, false);
    EXPECT_EQ(clipboard(), "abc\r\ndef") << "ctrl+shift+end selects the whole text";

    // Up and down keep the column.
    press(VK_UP);
    // The cursor was at column 3 of "def"; column 3 of "abc" is index 3, in front of the carriage
    // return.
    EXPECT_EQ(e->GetCursorIndex(), 3);
    press(VK_DOWN);
    EXPECT_EQ(e->GetCursorIndex(), 9) << "the end of the text is stored one past its length";
}

TEST_F(TypingTest, PageKeysMoveByWholeRowsOfAFixedSizeItem)
{
    NoteEdit* e = make("e", 0, 100, 40); // two rows of 16 pixels
    focus(e);
    e->setSrc("1\r\n2\r\n3\r\n4\r\n5\r\n6");
    hold(kCtrl, true);
    press(VK_HOME);
    hold(kCtrl, false);
    TextPara& p = *e->getPara();
    struct Step
    {
        BYTE key;
        int line, scrollY;
    };
    // A page is 40 / 16 = 2 whole rows, or 32 pixels. Six rows are 96 pixels high, so scrolling
    // stops at 40 - 96 = -56: the second step would reach -64 and is held there. Going back, -56 +
    // 32 = -24, then 8 is held at 0. Lines are held within 0 to 5 likewise.
    const Step steps[] = {{VK_NEXT, 2, -32},  {VK_NEXT, 4, -56}, {VK_NEXT, 5, -56},
                          {VK_PRIOR, 3, -24}, {VK_PRIOR, 1, 0},  {VK_PRIOR, 0, 0}};
    for (const Step& s : steps)
    {
        press(s.key);
        EXPECT_EQ(p.cursorLine, s.line) << "key " << int(s.key);
        EXPECT_EQ(p.scrollY, s.scrollY) << "key " << int(s.key);
        // Paging from column 0 leaves the cursor on the first byte of the new line.
        EXPECT_EQ(e->GetCursorIndex(), p.lines[s.line].first);
    }
    // An item that sizes itself does not page.
    NoteEdit* grows = new NoteEdit();
    // Built without make, because make sets a size and this box has to go without one.
    grows->setParent(w.get(), nullptr);
    grows->OnCreat();
    grows->OnCreated();
    focus(grows);
    grows->setSrc("1\r\n2\r\n3");
    grows->KEY_Home(true);
    press(VK_NEXT);
    EXPECT_EQ(grows->GetCursorIndex(), 0);
}

TEST_F(TypingTest, HotTakesTheFocusAndTheKeyItemFromTheSibling)
{
    NoteEdit* first = make("first");
    NoteEdit* second = make("second", 30);
    focus(first, "1");
    EXPECT_EQ(second->script_callfunc(script::idOf("hot"), script::ARGS("true"), nullptr).state(),
              script::CFUNRESULT::OK);
    EXPECT_FALSE(first->isFocus());
    EXPECT_TRUE(second->isFocus());
    EXPECT_EQ(Text::KEYCHARITEM, second);
    // The window's key item follows the focus (the key-item method); keys
    // reach the second box alone.
    w->setKeyItem(second);
    type("ab");
    // With "ab" typed, left moves between the letters and backspace removes "a", so "b" is left.
    press(VK_LEFT);
    press(VK_BACK);
    EXPECT_EQ(src(first), "1");
    EXPECT_EQ(src(second), "b");
    // Sent to the first box, a character is ignored there.
    EXPECT_FALSE(first->OnKeyChar('c'));
    // Called directly, bypassing the window: a false result tells the caller the key was not used,
    // and the text stays as it was.
    EXPECT_FALSE(first->OnKeyDown(VK_BACK));
    EXPECT_EQ(src(first), "1");

    // Focused but not the key item: every key and character is ignored.
    Text::KEYCHARITEM = nullptr;
    type("z");
    press(VK_BACK);
    EXPECT_EQ(src(second), "b");
    EXPECT_FALSE(second->OnKeyChar('z'));
    EXPECT_FALSE(second->OnKeyDown(VK_BACK));

    // "hot" needs its argument and fails without one. "readonly" without an argument succeeds and
    // leaves the flag unchanged.
    EXPECT_TRUE(second->script_callfunc(script::idOf("hot"), script::ARGS(), nullptr).isError());
    EXPECT_EQ(second->script_callfunc(script::idOf("readonly"), script::ARGS(), nullptr).state(),
              script::CFUNRESULT::OK);
    EXPECT_FALSE(second->getPara()->readOnly);
    second->script_callfunc(script::idOf("readonly"), script::ARGS("true"), nullptr);
    EXPECT_TRUE(second->getPara()->readOnly);
    // As a property "hot" is the method with the value as its text.
    script::VREF v(new script::StringObject("true"));
    first->script_setvalue(script::idOf("hot"), v.get(), "hot", nullptr);
    EXPECT_TRUE(first->isFocus());
    EXPECT_FALSE(second->isFocus());
}

TEST_F(TypingTest, FocusRegistersTheKeyItemAndTellsTheInputMethod)
{
    NoteEdit* e = make("e", 0, 200, 20);
    e->setFont("face", -1, 12, false);
    e->setFocus(true);
    EXPECT_EQ(Text::KEYCHARITEM, e);
    // Compared whole, so the order is fixed too: the window learns of the key item first, then the
    // input method is enabled, then it gets the box's rectangle and last the font.
    EXPECT_EQ(take(), (Log{"REGUSEKEY 1 1 e", "enable 1", "focusIn 10,10,210,30",
                           "font 6,12," + std::to_string(e->getPara()->font.weight)}));
    e->getPara()->selA = 0;
    e->setFocus(false);
    EXPECT_EQ(Text::KEYCHARITEM, nullptr);
    // Losing the focus releases the key item first and then tells the input method. No "enable 0"
    // is sent here.
    EXPECT_EQ(take(), (Log{"REGUSEKEY 0 0 e", "focusOut"}));

    // A password box keeps the input method off.
    NoteEdit* secret = make("secret", 30);
    secret->setPassword(true);
    secret->setFocus(true);
    const Log calls = take();
    // Asserted, not just expected, because the next lines index the log.
    ASSERT_GE(calls.size(), 2u);
    // The second number follows the input method: it is 0 for a password box and 1 for the plain
    // box above, and the enable hook gets the same value.
    EXPECT_EQ(calls[0], "REGUSEKEY 1 0 secret");
    EXPECT_EQ(calls[1], "enable 0");
}

// Mouse and caret, frame by frame under the fake clock.

namespace
{
// Fixture for the mouse and the caret. It uses no window handles: a FrameHarness on the window
// supplies pointer, frames and fake time, so a test decides how many milliseconds pass between two
// updates.
class CaretTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        g_calls.clear();
        g_hideCaret = false;
        m_oldHooks = TextImeHooks::current();
        TextImeHooks::current() = recordingHooks();
        w = new KeyWindow();
        w->setParent(screen.get(), nullptr);
        w->setSize(400, 300);
        frames = std::make_unique<frameharness::FrameHarness>(w.get());
        frames->attachMouse(w.get());
        // Parks the pointer in the window's far corner, away from the box, before the box exists.
        frameharness::FrameHarness::moveTo(399, 299);
        frames->frame();
        e = new Edit();
        e->setName("e");
        e->setParent(w.get(), nullptr);
        // OnCreated is not called by hand here as it is in TypingTest::make; the frames below run
        // the creation.
        e->OnCreat();
        e->setPos(10, 10);
        e->setSize(200, 20);
        frames->frames(2); // the text, then its caret, run their creation step
        g_calls.clear();
    }
    void TearDown() override
    {
        ItemEvent::__popDragItem();
        // Reset while the box still exists, as the static pointer may name it. The harness, which
        // works on the window, goes before the reference to the window does.
        Text::KEYCHARITEM = nullptr;
        frames.reset();
        w = nullptr;
        TextImeHooks::current() = m_oldHooks;
        tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // Gives a null pointer as long as the text has no caret yet, so it is called after the
    // creation frames.
    Cursor* caret() { return e->getPara()->caret.get(); }
    static Log take()
    {
        Log out;
        out.swap(g_calls);
        return out;
    }
    void moveTo(int x, int y)
    {
        frameharness::FrameHarness::moveTo(x, y);
        frames->frame();
    }
    // Frames every step ms until the caret shows a change; the visible
    // times in a row.
    std::vector<int> blinkTimes(int changes, int step)
    {
        // Advances one frame at a time and notes the time since the last change of visibility. The
        // result is exact to one step: with steps of 100, a delay of 500 is seen after five
        // frames. It returns once that many changes have happened, so the caret must be blinking:
        // box focused, delay not 0.
        std::vector<int> out;
        bool shown = caret()->isVisible();
        int since = 0;
        while (static_cast<int>(out.size()) < changes)
        {
            frames->frames(1, static_cast<uint64_t>(step));
            since += step;
            if (caret()->isVisible() != shown)
            {
                out.push_back(since);
                since = 0;
                shown = caret()->isVisible();
            }
        }
        return out;
    }

    Ref<KeyWindow> w;
    Edit* e = nullptr;
    std::unique_ptr<frameharness::FrameHarness> frames;
    TextImeHooks m_oldHooks{};
};
} // namespace

TEST_F(CaretTest, ClickingFocusesTheBoxAndMakesItTheKeyItem)
{
    e->setSrc("abc");
    // Characters are 8 pixels wide, so offset 9 is one pixel into the second cell and the cursor
    // goes in front of "b", to index 1.
    moveTo(10 + 9, 15); // inside "b"
    frames->click();
    EXPECT_TRUE(e->isFocus());
    EXPECT_EQ(Text::KEYCHARITEM, e);
    EXPECT_EQ(e->GetCursorIndex(), 1);
    const Log calls = take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "REGUSEKEY 1 1 e");
    EXPECT_EQ(e->getX(), 10) << "the press does not drag the box";

    // Focus going elsewhere clears both and collapses the selection.
    TextPara& p = *e->getPara();
    // Sets a selection by hand so that losing the focus has something to collapse.
    p.selA = 0;
    p.selB = 3;
    e->setFocus(false);
    EXPECT_EQ(Text::KEYCHARITEM, nullptr);
    EXPECT_EQ(p.selA, p.selB);
    EXPECT_FALSE(caret()->isVisible());
    // Unless the box keeps its selection.
    e->setFocus(true);
    p.saveselected = true;
    p.selA = 0;
    p.selB = 3;
    e->setFocus(false);
    EXPECT_EQ(p.selA, 0);
    EXPECT_EQ(p.selB, 3);
}

TEST_F(CaretTest, ADoubleClickSelectsTheWordAndDraggingExtendsTheSelection)
{
    e->setSrc("ab, cd");
    // Offset 42 falls into the sixth cell, 40 to 47. The word "cd" is bytes 4 and 5, and the end
    // bound 6 is one past the last.
    moveTo(10 + 42, 15); // inside "d"
    frames->click();
    frames->doubleClick();
    TextPara& p = *e->getPara();
    EXPECT_EQ(p.selA, 4);
    EXPECT_EQ(p.selB, 6);

    // Press in "a", drag to the end: the selection follows the pointer.
    moveTo(10 + 2, 15);
    frames->press();
    EXPECT_EQ(p.selB, 0);
    // Offset 30 is 6 pixels into the fourth cell, past its middle, so the moving bound selA goes
    // to the nearer edge, 4. selB stays at 0, where the press put it.
    moveTo(10 + 30, 15);
    EXPECT_EQ(p.selA, 4);
    EXPECT_EQ(p.selB, 0);
    frames->release();
    EXPECT_EQ(e->getX(), 10);
}

TEST_F(CaretTest, TheCaretBlinksAtItsDelayWhileTheBoxHasTheFocus)
{
    ASSERT_NE(caret(), nullptr);
    EXPECT_EQ(caret()->getParent(), w.get()) << "a sibling of the text";
    EXPECT_FALSE(caret()->isVisible());
    // Three seconds pass, several times the blink delay, so a caret that blinked without the focus
    // would have shown.
    frames->frames(3, 1000);
    EXPECT_FALSE(caret()->isVisible()) << "no blinking without the focus";
    e->setFocus(true);
    frames->frame();
    EXPECT_TRUE(caret()->isVisible()) << "the first update after enabling toggles at once";
    EXPECT_EQ(blinkTimes(4, 100), (std::vector<int>{500, 500, 500, 500}));

    // The input method composing keeps it hidden; the phase still turns.
    g_hideCaret = true;
    // phase is the blink state itself, apart from visibility. The hook suppresses what is shown,
    // but the phase must keep turning so that blinking goes on in step afterwards.
    const bool phase = caret()->state().phase;
    frames->frames(1, 500);
    EXPECT_NE(caret()->state().phase, phase);
    EXPECT_FALSE(caret()->isVisible());
    frames->frames(1, 500);
    EXPECT_EQ(caret()->state().phase, phase);
    EXPECT_FALSE(caret()->isVisible());
    g_hideCaret = false;

    // Each frame the input method gets the caret's window position.
    take();
    // The log was just emptied and one frame runs, so the comparison below also shows that a frame
    // sends exactly one position.
    frames->frame();
    int x = 0, y = 0;
    caret()->getPosOfWindow(x, y);
    EXPECT_EQ(take(), Log{"pos " + std::to_string(x) + "," + std::to_string(y)});
}

TEST_F(CaretTest, TheCaretFollowsItsOwnerAndGoesWithIt)
{
    e->setSrc("abc");
    e->setFocus(true);
    frames->frame();
    // The caret is a sibling of the text, so both positions are in the same coordinates and their
    // difference is the offset to keep when the box moves.
    const int dx = caret()->getX() - e->getX(), dy = caret()->getY() - e->getY();
    EXPECT_EQ(dx, 24) << "after three cells of 8";
    e->setPos(50, 60);
    // Moving the box does not carry a sibling along; the caret takes its new place in its own
    // update on the next frame.
    frames->frame();
    EXPECT_EQ(caret()->getX(), 50 + dx);
    EXPECT_EQ(caret()->getY(), 60 + dy);

    // A delay of 0: neither blinking nor following.
    e->setCursordelay(0);
    const bool shown = caret()->isVisible();
    e->setPos(70, 80);
    // 2100 milliseconds pass, far beyond the earlier delay of 500, so a caret still running would
    // have moved and blinked.
    frames->frames(3, 700);
    EXPECT_EQ(caret()->getX(), 50 + dx);
    EXPECT_EQ(caret()->isVisible(), shown);
    e->setCursordelay(500);

    // Keeps the caret object readable after it is deleted, for the checks on its owner and its
    // state.
    Ref<Cursor> kept(caret());
    e->del();
    // Steps of 600 exceed the delay of 500, so the caret's timed update is due. It first loses its
    // owner; the deletion is checked after further frames.
    frames->frames(2, 600);
    EXPECT_EQ(kept->getOwner(), nullptr);
    frames->frames(2, 600);
    EXPECT_TRUE(kept->isDestroyed()) << "without an owner the caret deletes itself";
}

// The multi-line editor's filter.

TEST_F(TreeTest, RichEditFiltersAndLimitsAppendedCharacters)
{
    auto make = [&](auto setup)
    {
        RichEdit* r = new RichEdit();
        r->setParent(windowA.get(), nullptr);
        r->OnCreat();
        // The options are set after OnCreat and before text is added, so the filters are in force
        // for the first character.
        setup(*r);
        return r;
    };
    RichEdit* digits = make([](RichEdit& r) { r.setOnlynumber(1); });
    // This filter works by character: digits and both signs pass wherever they stand. "1-+2" would
    // be no number to Text::IsNumber, which the single-line box goes by.
    digits->appendString("1a-+2b", 100);
    EXPECT_STREQ(digits->getSrc(), "1-+2");

    RichEdit* oneLine = make([](RichEdit& r) { r.setCanenter(0); });
    // "&|n" is a line break in the source text; without canenter it is dropped, as the plain
    // newline in the appended text is.
    oneLine->setSrc("a&|nb");
    EXPECT_STREQ(oneLine->getSrc(), "ab");
    oneLine->appendString("c\nd", 100);
    EXPECT_STREQ(oneLine->getSrc(), "abcd");

    RichEdit* first = make(
        [](RichEdit& r)
        {
            r.setMaxsize(3);
            r.setDelfirst(1);
        });
    // With delfirst the oldest character makes room: "abcd" loses "a", and appending "ef" then
    // pushes out "b" and "c", leaving "def".
    first->appendString("abcd", 100);
    EXPECT_STREQ(first->getSrc(), "bcd");
    first->appendString("ef", 100);
    EXPECT_STREQ(first->getSrc(), "def") << "the limit holds before the tidy pass drops the deleted";
    RichEdit* last = make([](RichEdit& r) { r.setMaxsize(3); });
    // Without delfirst the newest character stays and the one before it goes: when "d" arrives,
    // "c" is dropped.
    last->appendString("abcd", 100);
    EXPECT_STREQ(last->getSrc(), "abd") << "the second live child from the end goes";

    RichEdit* open = make([](RichEdit&) {});
    // Far more than the small limits above, to show that no hidden limit applies when maxsize is
    // not set.
    const std::string many(2000, 'x');
    open->appendString(many.c_str(), 100);
    EXPECT_EQ(std::string(open->getSrc()), many);
    EXPECT_EQ(open->settings().maxsize, RichEdit::kNoLimit);
    tearDown(windowA.get());
}

// Keys under the shared lock while an item thread replaces the text.

namespace
{
// An input box whose item thread keeps replacing its text. The two atomic flags tie it to the main
// thread: keysStarted lets the replacing begin, done ends the key loop.
class ThreadedEdit : public Edit
{
    LUMO_SCRIPT_CLASS(ThreadedEdit, "ThreadedEditProbe", Edit, Edit)

public:
    void run(int thread) override
    {
        // The replacing starts once the main thread is handling keys.
        while (!keysStarted.load())
            std::this_thread::yield();
        // Lengths run from 1 to 30 bytes, and odd rounds add a line break and a double-byte
        // character, so the length and the number of lines both change under the key handlers.
        for (int i = 0; i < 300 && thread == 1; ++i)
            setSrc(
                (std::string(static_cast<size_t>(i % 30 + 1), 'a') + (i % 2 ? "\r\n" + kZhong : "")).c_str());
        // Set after the last replacement; the main thread goes on pressing keys until it sees
        // this.
        done = true;
    }
    void join(int i) { m_threads[static_cast<size_t>(i)]->stop(this); }
    std::atomic<bool> done{false};
    std::atomic<bool> keysStarted{false};
};
} // namespace

TEST_F(TreeTest, KeysRunUnderTheSharedLockWhileAnItemThreadReplacesTheText)
{
    auto* t = new ThreadedEdit();
    t->setParent(windowA.get(), nullptr);
    t->OnCreat();
    t->setSize(100, 40);
    t->chgHotCursor(true);
    t->startThread(1, "replace");
    const int keys[] = {37, 39, 36, 35, 38, 40, 8, 46, 33, 34};
    int rounds = 0;
    // The body runs before done is looked at: the thread waits for keysStarted, which is set at
    // the end of the first round, and done cannot become true before that.
    do
    {
        for (int k : keys)
        {
            t->KEY_INPUT(k);
            ++rounds;
        }
        t->keysStarted = true;
    } while (!t->done.load());
    // The thread is stopped before the text is read below, so nothing replaces it while the
    // returned pointer is in use.
    t->join(1);
    EXPECT_GT(rounds, 0);
    // The last replacement, i = 299, is 30 letters, a line break and a double-byte character, so
    // the backspace and delete of a closing round still leave text.
    const std::string text = t->getSrc();
    EXPECT_FALSE(text.empty());
    tearDown(windowA.get());
}

TEST_F(TypingTest, InsertsrcInsertsAtTheCursorWithoutTheFocus)
{
    NoteEdit* e = make("e");
    e->setSrc("ad");
    auto call = [&](const char* name, const char* arg)
    { return e->script_callfunc(script::idOf(name), script::ARGS(arg), nullptr).state(); };
    EXPECT_EQ(call("keyend", "true"), script::CFUNRESULT::OK);
    // The cursor was moved to the end first, so "x" lands after "ad", and the CR LF is filtered
    // out as it is in a paste.
    call("insertsrc", "x\r\n");
    EXPECT_EQ(src(e), "adx") << "at the end; line breaks need canenter";
    call("keyhome", "true");
    call("insertsrc", "y");
    EXPECT_EQ(src(e), "yadx");
    EXPECT_FALSE(e->isFocus());
    call("ReadOnly", "true");
    call("insertsrc", "z");
    EXPECT_EQ(src(e), "yadx") << "a read-only text takes nothing";
    // A text that is not an input box is never edited.
    Ref<Text> plain = new Text();
    // A bare Text gets the same insert call as the input box did, through the method and not the
    // script name, and must keep its source.
    plain->setParent(w.get(), nullptr);
    plain->OnCreat();
    plain->setSrc("a");
    plain->setInsertsrc("b");
    EXPECT_EQ(src(plain.get()), "a");
}
