// The input event dispatcher with keys and mouse buttons injected through
// the window layer: what a held key reports frame by frame, listener by
// listener; listeners removed or added while a report runs; and the links
// of data controls when the dispatcher goes first.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Editor/datacontrol.h"
#include "Editor/inputeventdisp.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"

namespace
{
struct KeyEvent
{
    int listener;
    int type;
    int key;
    bool operator==(const KeyEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeyEvent& e)
{
    return out << "(" << e.listener << ": " << e.type << ", " << e.key << ")";
}

// A listener that writes what it hears into a shared log; a hook may run
// on each event.
class Recorder : public InputListener
{
public:
    Recorder(int id, std::vector<KeyEvent>& log) : m_id(id), m_log(log) {}
    void OnKeyInput(int32_t type, int32_t key) override
    {
        m_log.push_back({m_id, type, key});
        if (hook)
            hook(type, key);
    }
    std::function<void(int, int)> hook;

private:
    int m_id;
    std::vector<KeyEvent>& m_log;
};

class Dispatcher : public testing::Test
{
protected:
    void SetUp() override { disp = script::VREFT<InputEventDispObj>(new InputEventDispObj()); }
    void TearDown() override
    {
        // Every key let go again, so that no test sees another's.
        for (int vk : m_down)
            platform_win::InjectKey(static_cast<BYTE>(vk), false);
        if (m_mouse)
            platform_win::InjectMouseButton(platform_win::MouseButton::Left, false);
        Pump();
        disp = nullptr;
    }
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
    void Key(int vk, bool down)
    {
        platform_win::InjectKey(static_cast<BYTE>(vk), down);
        Pump();
        if (down)
            m_down.push_back(vk);
        ASSERT_EQ((GetAsyncKeyState(vk) & 0x8000) != 0, down) << vk;
    }
    void Mouse(bool down)
    {
        platform_win::InjectMouseButton(platform_win::MouseButton::Left, down);
        Pump();
        m_mouse = down;
    }
    void Frame() { disp->OnUpdate(0); }
    // A listener that outlives the dispatcher, as registered listeners
    // must.
    Recorder& Make(int id) { return m_recorders.emplace_back(id, log); }
    // The log's events of one frame, emptied.
    std::vector<KeyEvent> Take()
    {
        std::vector<KeyEvent> out;
        out.swap(log);
        return out;
    }

    std::vector<KeyEvent> log;
    std::deque<Recorder> m_recorders;
    script::VREFT<InputEventDispObj> disp;

private:
    std::vector<int> m_down;
    bool m_mouse = false;
};
} // namespace

TEST_F(Dispatcher, AKeyHeldOverThreeFramesIsPressedHeldThenReleased)
{
    Recorder& r = Make(1);
    disp->AddListener(&r);
    Frame();
    EXPECT_TRUE(Take().empty());
    Key('A', true);
    Frame();
    EXPECT_EQ(Take(), (std::vector<KeyEvent>{{1, 0, 'A'}, {1, 2, 'A'}}));
    EXPECT_TRUE(disp->IsKeyDown('A'));
    EXPECT_TRUE(disp->IsKeyPressed('A'));
    EXPECT_FALSE(disp->IsKeyReleased('A'));
    Frame();
    EXPECT_EQ(Take(), (std::vector<KeyEvent>{{1, 0, 'A'}}));
    EXPECT_FALSE(disp->IsKeyPressed('A'));
    Frame();
    EXPECT_EQ(Take(), (std::vector<KeyEvent>{{1, 0, 'A'}}));
    Key('A', false);
    Frame();
    EXPECT_EQ(Take(), (std::vector<KeyEvent>{{1, 1, 'A'}}));
    EXPECT_TRUE(disp->IsKeyReleased('A'));
    EXPECT_FALSE(disp->IsKeyDown('A'));
    Frame();
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(disp->IsKeyReleased('A'));
}

TEST_F(Dispatcher, EachListenerHearsAllItsKeysInCodeOrderBeforeTheNext)
{
    Recorder& first = Make(1);
    Recorder& second = Make(2);
    disp->AddListener(&first);
    disp->AddListener(&second);
    disp->AddListener(&first); // once only
    Key(VK_SHIFT, true);
    Key('Z', true);
    Mouse(true);
    Frame();
    // The left button is virtual key 1; Shift 0x10; then 'Z'.
    const std::vector<KeyEvent> one = {{1, 0, VK_LBUTTON}, {1, 2, VK_LBUTTON}, {1, 0, VK_SHIFT},
                                       {1, 2, VK_SHIFT},   {1, 0, 'Z'},        {1, 2, 'Z'}};
    std::vector<KeyEvent> both = one;
    for (KeyEvent e : one)
        both.push_back({2, e.type, e.key});
    EXPECT_EQ(Take(), both);
    Mouse(false);
    Frame();
    EXPECT_EQ(Take(), (std::vector<KeyEvent>{{1, 1, VK_LBUTTON},
                                             {1, 0, VK_SHIFT},
                                             {1, 0, 'Z'},
                                             {2, 1, VK_LBUTTON},
                                             {2, 0, VK_SHIFT},
                                             {2, 0, 'Z'}}));
}

TEST_F(Dispatcher, RemovingTheFirstOfThreeMovesTheLastIntoItsPlace)
{
    Recorder& a = Make(1);
    Recorder& b = Make(2);
    Recorder& c = Make(3);
    Recorder& stranger = Make(4);
    for (Recorder* r : {&a, &b, &c})
        disp->AddListener(r);
    disp->RemoveListener(&stranger);
    disp->RemoveListener(&a);
    EXPECT_EQ(disp->get_Listeners(), (std::vector<InputListener*>{&c, &b}));
    Key('Q', true);
    Frame();
    EXPECT_EQ(Take(), (std::vector<KeyEvent>{{3, 0, 'Q'}, {3, 2, 'Q'}, {2, 0, 'Q'}, {2, 2, 'Q'}}));
}

TEST_F(Dispatcher, CodeTwoHundredFiftyFiveIsNeverPolled)
{
    Recorder& r = Make(1);
    disp->AddListener(&r);
    Key(255, true);
    Key(254, true);
    Frame();
    EXPECT_EQ(Take(), (std::vector<KeyEvent>{{1, 0, 254}, {1, 2, 254}}));
    EXPECT_FALSE(disp->IsKeyDown(255));
    EXPECT_FALSE(disp->IsKeyDown(256));
    EXPECT_FALSE(disp->IsKeyDown(-1));
}

TEST_F(Dispatcher, ListenersRemovedDuringAReportHearNoMoreAndOnesAddedHearTheRest)
{
    Recorder& a = Make(1);
    Recorder& b = Make(2);
    Recorder& c = Make(3);
    Recorder& late = Make(4);
    for (Recorder* r : {&a, &b, &c})
        disp->AddListener(r);
    // The first listener's first event takes the third away and brings a
    // fourth; the second takes itself away at its first event.
    a.hook = [&](int, int)
    {
        disp->RemoveListener(&c);
        disp->AddListener(&late);
    };
    b.hook = [&](int, int) { disp->RemoveListener(&b); };
    Key('K', true);
    Frame();
    EXPECT_EQ(Take(),
              (std::vector<KeyEvent>{{1, 0, 'K'}, {1, 2, 'K'}, {2, 0, 'K'}, {4, 0, 'K'}, {4, 2, 'K'}}));
    // After the report the places left empty are closed.
    EXPECT_EQ(disp->get_Listeners(), (std::vector<InputListener*>{&a, &late}));
    a.hook = nullptr;
    Frame();
    EXPECT_EQ(Take(), (std::vector<KeyEvent>{{1, 0, 'K'}, {4, 0, 'K'}}));
}

TEST_F(Dispatcher, ControlsLinkOnceToOneDispatcherAndLeaveItWhenDeleted)
{
    script::VREFT<InputEventDispObj> other(new InputEventDispObj());
    script::VREFT<IDataControl> c(new IDataControl());
    c->scripttxt("var got = \"\"; function onkeyevent(t, k) { got = got + t + \":\" + k + \" \"; }",
                 "ctl.gml");
    auto link = [&](script::ScriptObject* d)
    { return c->script_callfunc(script::idOf("linkinputevt"), script::ARGS(d), nullptr).state(); };
    EXPECT_EQ(link(disp.get()), script::CFUNRESULT::OK);
    EXPECT_EQ(link(disp.get()), script::CFUNRESULT::OK);
    EXPECT_EQ(disp->get_Listeners().size(), 1u);
    EXPECT_EQ(c->get_Dispatcher(), disp.get());

    Key('M', true);
    Frame();
    ASSERT_NE(c->getOwnVar("got"), nullptr);
    EXPECT_STREQ(c->getOwnVar("got")->to_string(), "0:77 2:77 ");

    EXPECT_EQ(link(other.get()), script::CFUNRESULT::OK);
    EXPECT_TRUE(disp->get_Listeners().empty());
    EXPECT_EQ(other->get_Listeners().size(), 1u);
    // Anything else unlinks.
    script::VREFT<IDataControl> notADispatcher(new IDataControl());
    EXPECT_EQ(link(notADispatcher.get()), script::CFUNRESULT::OK);
    EXPECT_TRUE(other->get_Listeners().empty());
    EXPECT_EQ(c->get_Dispatcher(), nullptr);

    link(other.get());
    Recorder& r = Make(9);
    other->AddListener(&r);
    c->del();
    EXPECT_EQ(other->get_Listeners(), (std::vector<InputListener*>{&r}));
    c = nullptr;
    other->OnUpdate(0);
    EXPECT_EQ(Take(), (std::vector<KeyEvent>{{9, 0, 'M'}, {9, 2, 'M'}}));
    other->RemoveListener(&r);
}

TEST_F(Dispatcher, ADispatcherDeletedFirstLeavesItsControlsUnlinkedAndSafe)
{
    script::VREFT<IDataControl> a(new IDataControl()), b(new IDataControl());
    a->LinkInput(disp.get());
    b->LinkInput(disp.get());
    Recorder& r = Make(1);
    disp->AddListener(&r);
    disp->del();
    EXPECT_EQ(a->get_Dispatcher(), nullptr);
    EXPECT_EQ(b->get_Dispatcher(), nullptr);
    EXPECT_TRUE(disp->get_Listeners().empty());
    // A deleted dispatcher takes nobody and reports nothing.
    a->LinkInput(disp.get());
    EXPECT_EQ(a->get_Dispatcher(), nullptr);
    Key('D', true);
    Frame();
    EXPECT_TRUE(Take().empty());
    // The last reference goes, then the controls: nothing reaches freed
    // memory (the sanitizer build checks).
    disp = nullptr;
    a->del();
    a = nullptr;
    b = nullptr;
}

TEST_F(Dispatcher, AControlDeletedByAListenersScriptDuringTheReportHearsNoMore)
{
    script::VREFT<IDataControl> victim(new IDataControl());
    victim->scripttxt("var got = 0; function onkeyevent(t, k) { got = got + 1; }", "victim.gml");
    Recorder& killer = Make(1);
    disp->AddListener(&killer);
    victim->LinkInput(disp.get());
    killer.hook = [&](int, int)
    {
        if (victim)
        {
            victim->del();
            victim = nullptr;
        }
    };
    Key('V', true);
    Frame();
    EXPECT_EQ(Take(), (std::vector<KeyEvent>{{1, 0, 'V'}, {1, 2, 'V'}}));
    EXPECT_EQ(disp->get_Listeners(), (std::vector<InputListener*>{&killer}));
}

TEST_F(Dispatcher, ControlsUnlinkedByAnotherControlsScriptHearNoMoreAndTheRestAllHear)
{
    // Four controls in order; the second's script, at its first event,
    // unlinks the first (already told) and the fourth (not yet told). The
    // third must still hear the whole frame: moving the last entry into the
    // first's place at once would have skipped it.
    script::VREFT<IDataControl> c[4];
    for (auto& ctl : c)
    {
        ctl = new IDataControl();
        ctl->scripttxt("var got = 0; function onkeyevent(t, k) { got = got + 1; }", "editor.gml");
    }
    c[1]->setVar("a", c[0].get());
    c[1]->setVar("d", c[3].get());
    c[1]->scripttxt("function onkeyevent(t, k) {"
                    " if (got == 0) { a.linkinputevt(0); d.linkinputevt(0); } got = got + 1; }",
                    "unlinker.gml");
    for (auto& ctl : c)
        ctl->LinkInput(disp.get());
    Key('U', true);
    Frame();
    const long heard[4] = {2, 2, 2, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c[i]->getOwnVar("got")->to_long(), heard[i]) << i;
    EXPECT_EQ(c[0]->get_Dispatcher(), nullptr);
    EXPECT_EQ(c[3]->get_Dispatcher(), nullptr);
    // The places closed as removals do: the last entry into each.
    EXPECT_EQ(disp->get_Listeners(), (std::vector<InputListener*>{c[2].get(), c[1].get()}));
}
