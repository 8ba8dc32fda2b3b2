// The picking manager through its script methods: queued requests and
// their positions, the frame that runs them, switching off, the refusals,
// and listeners that switch picking off, remove objects or queue requests
// while they are told.
#include "pickworld.h"
#include "screen.h"
#include "webpage.h"
#include "window.h"

namespace
{
using picktest::Lines;
using picktest::ListeningModel;

// Starts each test with the manager switched on, because a request made while it is off is
// dropped. Most tests drive it through Call, the script route; some register objects or pick
// through Picker() directly, which leaves the request queue out.
class Manager : public picktest::PickWorld
{
protected:
    void SetUp() override
    {
        PickWorld::SetUp();
        ASSERT_FALSE(Call("PickSwitchState", script::ARGS(1L)).isError());
        ASSERT_TRUE(mgr->IsOn());
    }
    // Adds one integer argument per value, so the list's length is the argument count the method
    // sees. Doubles and object handles have to be added by hand.
    script::ARGS Args(std::initializer_list<long> values)
    {
        script::ARGS a;
        for (long v : values)
            a.add(v);
        return a;
    }
    // Calls the manager's update directly, so a test decides exactly when queued requests run and
    // can look at Pending() before that.
    void Frame() { mgr->OnUpdate(1); }
};

TEST_F(Manager, RequestsAreQueuedOnceEachAndRunInTheNextFrame)
{
    ListeningModel* a = Model("A", 0, 0);
    ASSERT_FALSE(Call("PickAddObj", [&] { script::ARGS x; x.add(static_cast<script::ScriptObject*>(a)); x.add(1L); return x; }()).isError());
    Take();
    const POINT at = Pixel(0.5f, 0.5f);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Call("PickTryPicking", Args({1, 4, at.x, at.y})).state(), script::CFUNRESULT::OK);
    // Both calls carry kind 1, parameter 4 and the same pixel, so the second adds nothing.
    // Changing any of these would make a separate request.
    ASSERT_EQ(mgr->Pending().size(), 1u) << "the same kind, parameter and place once";
    EXPECT_TRUE(Take().empty()) << "nothing before the frame";
    Frame();
    // In the recorded lines p is the request's parameter, here 4. m is 0 for this first hover pick
    // and 1 once a later pick has moved elsewhere.
    EXPECT_EQ(Take(), Lines{"enter A p=4 m=0 t=0"});
    EXPECT_TRUE(mgr->Pending().empty());
    // Three arguments: the third is ignored and the window's mouse is taken.
    window->__setMousePos(Pixel(-3, -3).x, Pixel(-3, -3).y);
    // The given x lies over A, but without a y it is not used. The mouse at (-3, -3) misses A,
    // which is why the next frame reports a leave instead of a move.
    EXPECT_EQ(Call("PickTryPicking", Args({1, 5, at.x})).state(), script::CFUNRESULT::OK);
    ASSERT_EQ(mgr->Pending().size(), 1u);
    EXPECT_EQ(mgr->Pending()[0].x, Pixel(-3, -3).x);
    EXPECT_EQ(mgr->Pending()[0].y, Pixel(-3, -3).y);
    Frame();
    EXPECT_EQ(Take(), Lines{"leave A p=5 m=1"});
}

TEST_F(Manager, StereoSideBySideDoublesXAndTheWindowScaleApplies)
{
    window->__setMousePos(300, 100);
    EXPECT_FALSE(Call("PickTryPicking", Args({3, 0})).isError());
    ASSERT_EQ(mgr->Pending().size(), 1u);
    EXPECT_EQ(mgr->Pending()[0].x, 300) << "no stereo configuration yet";
    // Looked up again at the next request once there is one.
    script::VREFT<SurroundConfig> s(new SurroundConfig());
    s->setParent(window.get(), nullptr);
    s->OnCreat();
    s->setType(1);
    EXPECT_FALSE(Call("PickTryPicking", Args({3, 1})).isError());
    // The mouse is still at 300, so side-by-side stereo gives 300 * 2 = 600, while y stays 100.
    EXPECT_EQ(mgr->Pending().back().x, 600);
    EXPECT_EQ(mgr->Pending().back().y, 100);
    window->setScale(0, 0, 1.5, 1.5);
    EXPECT_FALSE(Call("PickTryPicking", Args({3, 2})).isError());
    // Stereo and scale multiply: 300 * 2 * 1.5 = 900 for x, and 100 * 1.5 = 150 for y.
    EXPECT_EQ(mgr->Pending().back().x, 900);
    EXPECT_EQ(mgr->Pending().back().y, 150);
    window->setScale(0, 0, 1, 1);
    s->del();
}

TEST_F(Manager, RequestsWhileOffOrWithoutAWindowAreDroppedQuietly)
{
    EXPECT_FALSE(Call("PickSwitchState", script::ARGS(0L)).isError());
    EXPECT_EQ(Call("PickTryPicking", Args({1, 0, 10, 10})).state(), script::CFUNRESULT::OK);
    EXPECT_TRUE(mgr->Pending().empty());
    // An item outside any tree falls back to the screen's window: without
    // a screen it has none.
    Screen* screenWas = Screen::screen;
    // This pointer is global, so it must be put back before the test ends. Only EXPECT checks
    // follow, which carry on after a failure, so the restoring line is still reached.
    Screen::screen = nullptr;
    script::VREFT<VPicking::CVaHitSelect> loose(new VPicking::CVaHitSelect());
    loose->OnCreat();
    // Switched on first, so that the missing window is the reason the request is dropped and not
    // the off state.
    loose->SwitchState(true);
    EXPECT_EQ(loose->script_callfunc(script::idOf("PickTryPicking"), Args({1, 0, 10, 10}), nullptr).state(),
              script::CFUNRESULT::OK);
    EXPECT_TRUE(loose->Pending().empty());
    loose->OnDelete();
    Screen::screen = screenWas;
}

TEST_F(Manager, SwitchingOffRunsThePendingPickThenUnclicksAndLeaves)
{
    ListeningModel* a = Model("A", 0, 0);
    ListeningModel* b = Model("B", 2, 0);
    ASSERT_TRUE(mgr->Picker()->AddObj(a, 2));
    ASSERT_TRUE(mgr->Picker()->AddObj(b, 2));
    Take();
    const POINT overA = Pixel(0.5f, 0.5f), overB = Pixel(2.5f, 0.5f);
    Call("PickTryPicking", Args({1, 3, overA.x, overA.y}));
    Frame();
    // No frame follows this request, so it is still queued when the manager is switched off.
    Call("PickTryPicking", Args({1, 3, overB.x, overB.y}));
    EXPECT_FALSE(Call("PickSwitchState", script::ARGS(0L)).isError());
    // The second and third lines come from the pending pick, with its parameter 3. The last two
    // come from the reset, which sends parameter 0 and m=0.
    EXPECT_EQ(Take(), (Lines{"enter A p=3 m=0 t=0", "leave A p=3 m=1", "enter B p=3 m=1 t=0", "unclick B p=0",
                             "leave B p=0 m=0"}));
    EXPECT_TRUE(mgr->Picker()->Hover().empty());
    // FLT_MAX is the picker's starting value, so the reset also forgets the last pointer position.
    EXPECT_EQ(mgr->Picker()->LastX(), FLT_MAX);
    // Off again changes nothing.
    EXPECT_FALSE(Call("PickSwitchState", script::ARGS(0L)).isError());
    EXPECT_TRUE(Take().empty());
}

TEST_F(Manager, MethodsRefuseWhatTheyCannotUse)
{
    ListeningModel* a = Model("A", 0, 0);
    script::ARGS withKind3;
    withKind3.add(static_cast<script::ScriptObject*>(a));
    withKind3.add(3L);
    // Kind 3 is refused here because object kinds end at 2, whereas request kinds run from 0 to 3.
    EXPECT_TRUE(Call("PickAddObj", withKind3).isError());
    EXPECT_FALSE(Call("PickTryPicking", Args({3, 0})).isError()) << "request kind 3 is a test pick";
    EXPECT_TRUE(Call("PickTryPicking", Args({4, 0})).isError());
    EXPECT_TRUE(Call("PickTryPicking", Args({-1, 0})).isError());
    EXPECT_TRUE(Call("PickRemoveObj", script::ARGS(static_cast<script::ScriptObject*>(a))).isError())
        << "not registered";
    EXPECT_TRUE(Call("PickSetProj", script::ARGS(0L)).isError());
    EXPECT_FALSE(Call("PickSetCam", script::ARGS(0L)).isError());
    EXPECT_EQ(mgr->Picker()->Camera(), nullptr) << "0 clears the camera";
    // Too few arguments, each method.
    const struct
    {
        const char* name;
        int needs;
    } methods[] = {{"PickTryPicking", 2}, {"PickAddObj", 2},   {"PickRemoveObj", 1},  {"PickSetMaxDist", 1},
                   {"PickSetViewPort", 4}, {"PickSetProj", 1}, {"PickSetCam", 1},     {"PickInit", 7},
                   {"PickSwitchState", 1}};
    // The camera was cleared above. It is set again so that the check after the loop can show that
    // no refused call touched it.
    mgr->Picker()->SetCamera(camera);
    for (const auto& m : methods)
    {
        SCOPED_TRACE(m.name);
        script::ARGS few;
        // Passes one argument fewer than needed: six for PickInit, none for the methods that need
        // one.
        for (int i = 0; i + 1 < m.needs; ++i)
            few.add(1L);
        EXPECT_TRUE(Call(m.name, few).isError());
    }
    EXPECT_EQ(mgr->Picker()->Camera(), camera) << "nothing changed";
    EXPECT_TRUE(mgr->IsOn());
    // After deletion every method refuses.
    mgr->OnDelete();
    EXPECT_TRUE(Call("PickSwitchState", script::ARGS(0L)).isError());
    EXPECT_TRUE(Call("PickTryPicking", Args({1, 0})).isError());
}

TEST_F(Manager, InitTakesTheObjectsOrFallsBackToTheManagersOwn)
{
    script::ARGS a;
    a.add(50.0);
    for (long v : {0L, 0L, 320L, 240L})
        a.add(v);
    a.add(static_cast<script::ScriptObject*>(eye));
    a.add(static_cast<script::ScriptObject*>(camera));
    EXPECT_FALSE(Call("PickInit", a).isError());
    EXPECT_FLOAT_EQ(mgr->Picker()->MaxDist(), 50);
    // The picker keeps half the viewport size: 320 / 2 = 160.
    EXPECT_EQ(mgr->Picker()->HalfWidth(), 160);
    EXPECT_EQ(mgr->Picker()->EyeProj(), eye);
    EXPECT_EQ(mgr->Picker()->Camera(), camera);
    // Without a scene there is no camera to fall back to: refused, nothing
    // set.
    script::ARGS none;
    none.add(20.0);
    for (long v : {0L, 0L, 100L, 100L, 0L, 0L})
        none.add(v);
    EXPECT_TRUE(Call("PickInit", none).isError());
    // Still 50 from the first call. A value of 20 would mean the distance was stored before the
    // camera lookup failed.
    EXPECT_FLOAT_EQ(mgr->Picker()->MaxDist(), 50);
}

// An object removed by the handler of another while the hover pick that
// met both is told stays out of the hover list; with nothing removed both
// stay in it, the nearest first.
TEST_F(Manager, AnObjectRemovedByAnEnterHandlerIsLeftOutOfTheHover)
{
    for (const bool remove : {false, true})
    {
        SCOPED_TRACE(remove);
        ListeningModel* a = Model("A", 0, 0);
        // Same place as A but one unit deeper, so the ray meets both and A is the nearer hit.
        ListeningModel* b = Model("B", 0, 0, 1);
        ASSERT_TRUE(mgr->Picker()->AddObj(a, 2));
        ASSERT_TRUE(mgr->Picker()->AddObj(b, 2));
        parent->setVar("other", b);
        a->lml(remove ? "void PickOnMouseEnter(p, m, h) { rec(\"enter\", h); mgr.PickRemoveObj(other); }"
                      : "void PickOnMouseEnter(p, m, h) { rec(\"enter\", h); }");
        Take();
        EXPECT_TRUE(mgr->Picker()->TryPick(Pixel(0.5f, 0.5f).x, Pixel(0.5f, 0.5f).y, 1, 0));
        // Only the front hit is told. B is met as well, yet gets no enter in either round.
        EXPECT_EQ(Take(), Lines{"enter t=0"});
        const auto& hover = mgr->Picker()->Hover();
        ASSERT_EQ(hover.size(), remove ? 1u : 2u);
        EXPECT_EQ(hover.front().pObject, a);
        if (!remove)
            EXPECT_EQ(hover.back().pObject, b);
        // Reset while both models still exist, since it notifies the hovered one. Those lines are
        // discarded by the next round's Take(). In the second round B is already unregistered, and
        // removing it again just returns false.
        mgr->Picker()->ResetHover();
        mgr->Picker()->RemoveObj(a);
        mgr->Picker()->RemoveObj(b);
        a->del();
        b->del();
    }
}

// Listeners that change the picker while they are told.
TEST_F(Manager, AnEnterHandlerThatSwitchesOffAndRemovesItsObjectLeavesNothingHovered)
{
    ListeningModel* a = Model("A", 0, 0);
    ASSERT_TRUE(mgr->Picker()->AddObj(a, 2));
    // Switching off runs pending requests, so the one being handled must already be out of the
    // queue. A second enter line would show that it ran again from inside its own handler.
    a->lml("void PickOnMouseEnter(p, m, h) { rec(\"enter\", h); mgr.PickSwitchState(0); mgr.PickRemoveObj(this); }");
    Take();
    const POINT at = Pixel(0.5f, 0.5f);
    Call("PickTryPicking", Args({1, 0, at.x, at.y}));
    Frame();
    // Switched off before the enter made it the hovered object: the reset
    // has nothing to unclick or leave, and the finished pick puts nothing
    // back.
    EXPECT_EQ(Take(), Lines{"enter t=0"});
    EXPECT_FALSE(mgr->IsOn());
    EXPECT_TRUE(mgr->Picker()->Hover().empty());
    EXPECT_TRUE(mgr->Picker()->Objects().empty());
}

TEST_F(Manager, ARequestQueuedByAHandlerRunsInTheNextFrame)
{
    ListeningModel* a = Model("A", 0, 0);
    ASSERT_TRUE(mgr->Picker()->AddObj(a, 2));
    const POINT at = Pixel(0.5f, 0.5f);
    a->lml(("void PickOnMouseEnter(p, m, h) { rec(\"enter \" + p); mgr.PickTryPicking(0, 6, " +
            std::to_string(at.x) + ", " + std::to_string(at.y) + "); }")
               .c_str());
    Take();
    Call("PickTryPicking", Args({1, 5, at.x, at.y}));
    Frame();
    EXPECT_EQ(Take(), Lines{"enter 5"});
    // The request made inside the handler waits in the queue. Running it in the same frame would
    // let a handler that always asks again keep that frame from ending.
    ASSERT_EQ(mgr->Pending().size(), 1u);
    Frame();
    EXPECT_EQ(Take(), Lines{"click A p=6 t=0"});
}
} // namespace

namespace
{
TEST_F(Manager, AHandlerThatDeletesTheManagerEndsTheFrameSafely)
{
    ListeningModel* a = Model("A", 0, 0);
    ASSERT_TRUE(mgr->Picker()->AddObj(a, 2));
    a->lml("void PickOnMouseEnter(p, m, h) { rec(\"enter \" + p); mgr.del(); }");
    Take();
    const POINT at = Pixel(0.5f, 0.5f);
    Call("PickTryPicking", Args({1, 1, at.x, at.y}));
    Call("PickTryPicking", Args({0, 2, at.x, at.y}));
    // The handler deletes the manager in the middle of the frame. This counted reference keeps the
    // object alive so that its state can be read afterwards.
    script::VREFT<VPicking::CVaHitSelect> keep(mgr);
    Frame();
    EXPECT_TRUE(mgr->isDestroyed());
    EXPECT_EQ(Take(), Lines{"enter 1"}) << "the click after it is dropped";
    // The picker goes with the deletion, so code that continues after a notification must check
    // for it before using it.
    EXPECT_EQ(mgr->Picker(), nullptr);
}
} // namespace
