// The picker on frame models of known triangles and a fixed camera: what
// each listener kind is told, the hover rules, ties and removal, the
// refusals and the cases that hit nothing, and objects deleted or removed
// while they are told.
#include "pickworld.h"

namespace
{
using picktest::Lines;
using picktest::ListeningModel;

class Picker : public picktest::PickWorld
{
};

// One sequence through each listener kind: enter A, move A to its other
// triangle, leave A and enter B, click B, unclick B.
TEST_F(Picker, EveryListenerKindIsToldTheSameSequence)
{
    for (int kind : {0, 1, 2})
    {
        SCOPED_TRACE(kind);
        ListeningModel* a = Model("A" + std::to_string(kind), -1.5f, 0);
        ListeningModel* b = Model("B" + std::to_string(kind), 0.5f, 0);
        ASSERT_TRUE(mgr->Picker()->AddObj(a, kind));
        ASSERT_TRUE(mgr->Picker()->AddObj(b, kind));
        Take();
        const std::string A = a->who, B = b->who;
        EXPECT_TRUE(Pick(Pixel(-1.25f, 0.25f), 1, 7));
        EXPECT_TRUE(Pick(Pixel(-0.75f, 0.75f), 1, 7));
        EXPECT_TRUE(Pick(Pixel(0.75f, 0.25f), 1, 8));
        EXPECT_TRUE(Pick(Pixel(0.75f, 0.25f), 0, 9));
        EXPECT_TRUE(Pick(Pixel(0.75f, 0.25f), 2, 10));
        EXPECT_EQ(Take(), (Lines{"enter " + A + " p=7 m=0 t=0", "move " + A + " p=7 m=1 t=1",
                                 "leave " + A + " p=8 m=1", "enter " + B + " p=8 m=1 t=0", "click " + B + " p=9 t=0",
                                 "unclick " + B + " p=10"}));
        mgr->Picker()->ResetHover();
        mgr->Picker()->RemoveObj(a);
        mgr->Picker()->RemoveObj(b);
        Take();
    }
}

TEST_F(Picker, MovesAreSentOnlyWhenTheTriangleOrThePointChanges)
{
    ListeningModel* a = Model("A", -0.5f, -0.5f);
    ASSERT_TRUE(mgr->Picker()->AddObj(a, 1));
    Take();
    const POINT first = Pixel(-0.2f, -0.2f);
    EXPECT_TRUE(Pick(first, 1, 1));
    EXPECT_FALSE(Pick(first, 1, 1)) << "the same place again";
    // Another point of the same triangle has other weights.
    EXPECT_TRUE(Pick(Pixel(-0.3f, -0.25f), 1, 1));
    EXPECT_TRUE(Pick(Pixel(0.3f, 0.3f), 1, 1));
    EXPECT_EQ(Take(), (Lines{"enter A p=1 m=0 t=0", "move A p=1 m=1 t=0", "move A p=1 m=1 t=1"}));
    // After a reset the first pick reports moved 0 again.
    mgr->Picker()->ResetHover();
    EXPECT_EQ(Take(), (Lines{"unclick A p=0", "leave A p=0 m=0"}));
    EXPECT_TRUE(Pick(Pixel(0.3f, 0.3f), 1, 2));
    EXPECT_EQ(Take(), (Lines{"enter A p=2 m=0 t=1"}));
}

TEST_F(Picker, OfEquallyDistantObjectsTheEarlierRegisteredWinsAndRemovalReordersThem)
{
    ListeningModel* a = Model("A", 0, 0);
    ListeningModel* b = Model("B", 0, 0);
    ListeningModel* c = Model("C", 0, 0);
    for (ListeningModel* m : {a, b, c})
        ASSERT_TRUE(mgr->Picker()->AddObj(m, 1));
    Take();
    EXPECT_TRUE(Pick(Pixel(0.2f, 0.2f), 1, 0));
    EXPECT_EQ(Take(), Lines{"enter A p=0 m=0 t=0"});
    // The last registered takes A's place: C before B now, in the object
    // list and in the hover list. Removing the hovered object tells it
    // nothing; the next move compares with C, which it hits.
    EXPECT_TRUE(mgr->Picker()->RemoveObj(a));
    EXPECT_FALSE(mgr->Picker()->RemoveObj(a));
    ASSERT_EQ(mgr->Picker()->Hover().size(), 2u);
    EXPECT_EQ(mgr->Picker()->Hover().front().pObject, c);
    EXPECT_FALSE(Pick(Pixel(0.2f, 0.2f), 1, 0));
    EXPECT_TRUE(Pick(Pixel(0.2f, 0.2f), 0, 1));
    EXPECT_EQ(Take(), Lines{"click C p=1 t=0"});
    mgr->Picker()->ResetHover();
    EXPECT_EQ(Take(), (Lines{"unclick C p=0", "leave C p=0 m=0"}));
    // A nearer object wins whatever its place.
    ListeningModel* near = Model("N", 0, 0, -1);
    ASSERT_TRUE(mgr->Picker()->AddObj(near, 1));
    Take();
    EXPECT_TRUE(Pick(Pixel(0.2f, 0.2f, -1), 1, 0));
    EXPECT_EQ(Take(), Lines{"enter N p=0 m=0 t=0"});
}

TEST_F(Picker, AClickOnNothingSendsNothingAndKeepsTheHover)
{
    ListeningModel* a = Model("A", 0, 0);
    ASSERT_TRUE(mgr->Picker()->AddObj(a, 2));
    EXPECT_TRUE(Pick(Pixel(0.5f, 0.5f), 1, 0));
    Take();
    for (int kind : {0, 2, 3})
        EXPECT_FALSE(Pick(Pixel(-3, -3), kind, 0)) << kind;
    EXPECT_TRUE(Take().empty());
    ASSERT_EQ(mgr->Picker()->Hover().size(), 1u);
    EXPECT_EQ(mgr->Picker()->Hover().front().pObject, a);
    // A test pick over the object tells nothing either.
    EXPECT_FALSE(Pick(Pixel(0.5f, 0.5f), 3, 0));
    EXPECT_TRUE(Take().empty());
}

TEST_F(Picker, RegistrationTestsEachKindAndRefusesWhatItCannotPick)
{
    // Kind 1 runs the enter handler once without arguments, the leave
    // handler when the enter did not answer, and refuses when neither did.
    ListeningModel* one = Model("one", 0, 0);
    EXPECT_TRUE(mgr->Picker()->AddObj(one, 1));
    EXPECT_EQ(one->probes, 1);
    ListeningModel* mute = Model("mute", 0, 0);
    mute->answerProbe = false;
    EXPECT_FALSE(mgr->Picker()->AddObj(mute, 1));
    EXPECT_EQ(mute->probes, 2);
    // Kind 0 needs a handle that resolves to a listener.
    ListeningModel* none = Model("none", 0, 0);
    none->listenerHandle = 0;
    EXPECT_FALSE(mgr->Picker()->AddObj(none, 0));
    // A second registration under any kind, an item that is no 3D object,
    // a kind outside 0-2: refused.
    EXPECT_FALSE(mgr->Picker()->AddObj(one, 2));
    auto* plain = MakeUnder<Item>("plain");
    EXPECT_FALSE(mgr->Picker()->AddObj(plain, 2));
    EXPECT_FALSE(mgr->Picker()->AddObj(mute, 3));
    EXPECT_FALSE(mgr->Picker()->AddObj(mute, -1));
    ASSERT_EQ(mgr->Picker()->Objects().size(), 1u);
    EXPECT_EQ(mgr->Picker()->Objects()[0].object.get(), one);
}

TEST_F(Picker, AnObjectWithoutAnimationControllerIsNeverHit)
{
    ListeningModel* a = Model("A", 0, 0);
    a->noAniCtrl = true;
    ASSERT_TRUE(mgr->Picker()->AddObj(a, 1));
    Take();
    EXPECT_FALSE(Pick(Pixel(0.5f, 0.5f), 1, 0));
    EXPECT_TRUE(Take().empty());
}

// Each of these hits nothing: a move then leaves the hovered object.
TEST_F(Picker, WithoutAViewportCameraOrProjectionNothingIsHit)
{
    struct Case
    {
        const char* what;
        std::function<void()> spoil;
        // Whether the normalised position changed with the viewport.
        int moved;
    } cases[] = {
        {"a viewport one pixel wide", [&] { SetDeviceViewport(0, 0, 1, kHeight); }, 1},
        {"no camera", [&] { mgr->Picker()->SetCamera(nullptr); }, 0},
        {"no eye projection", [&] { mgr->Picker()->SetEyeProj(nullptr); }, 0},
        {"a flat projection", [&] { eye->set_ViewWidth(1e9f); }, 0},
        {"the camera deleted", [&] { camera->del(); }, 0},
        {"outside the viewport", [&] { SetDeviceViewport(0, 0, 100, 100); }, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LM3D_Camera* cam = MakeUnder<LM3D_Camera>();
        cam->MakePosDirUp(D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
        LM3D_EyeProj* proj = MakeUnder<LM3D_EyeProj>();
        proj->set_ViewWidth(float(kWidth));
        proj->set_ViewHeight(float(kHeight));
        camera = cam;
        eye = proj;
        SetDeviceViewport(0, 0, kWidth, kHeight);
        mgr->Picker()->Init(1000, 0, 0, kWidth, kHeight, proj, cam);
        ListeningModel* a = Model(std::string("A"), 0.5f, 0.5f);
        ASSERT_TRUE(mgr->Picker()->AddObj(a, 1));
        const POINT at = Pixel(1, 1);
        EXPECT_TRUE(Pick(at, 1, 0));
        Take();
        c.spoil();
        EXPECT_TRUE(Pick(at, 1, 0));
        EXPECT_EQ(Take(), Lines{"leave A p=0 m=" + std::to_string(c.moved)});
        EXPECT_TRUE(mgr->Picker()->Hover().empty());
        mgr->Picker()->RemoveObj(a);
    }
}

TEST_F(Picker, ANativeHandleOfAnotherTypeSkipsTheNotification)
{
    ListeningModel* a = Model("A", 0, 0);
    ASSERT_TRUE(mgr->Picker()->AddObj(a, 0));
    // The object now hands out a handle of something else.
    int other = 0;
    qfx::NativeCallHandle foreign(0x1234, &other);
    a->listenerHandle = foreign.handle();
    EXPECT_TRUE(Pick(Pixel(0.5f, 0.5f), 1, 0));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(mgr->Picker()->Hover().size(), 1u) << "the hover follows the pick all the same";
}

TEST_F(Picker, AHitHandleKeptByAScriptNoLongerResolves)
{
    ListeningModel* a = Model("A", 0, 0);
    a->lml("void PickOnMouseEnter(p, m, h) { kept = h; rec(\"enter\", h); }");
    ASSERT_TRUE(mgr->Picker()->AddObj(a, 2));
    Take();
    EXPECT_TRUE(Pick(Pixel(0.5f, 0.5f), 1, 0));
    EXPECT_EQ(Take(), Lines{"enter t=0"});
    VREF kept = a->getOwnVar("kept");
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->to_long(), 0);
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(kept->to_long(), VPicking::kPickHitType), nullptr);
}

TEST_F(Picker, AModelDeletedWhileRegisteredIsDroppedWithoutANotification)
{
    ListeningModel* a = Model("A", 0, 0);
    ListeningModel* b = Model("B", 2, 0);
    ASSERT_TRUE(mgr->Picker()->AddObj(a, 2));
    ASSERT_TRUE(mgr->Picker()->AddObj(b, 2));
    EXPECT_TRUE(Pick(Pixel(0.5f, 0.5f), 1, 0));
    Take();
    Run("A.del();");
    ASSERT_TRUE(a->isDestroyed());
    EXPECT_FALSE(Pick(Pixel(0.5f, 0.5f), 1, 0)) << "nothing hovered any more, nothing to tell";
    EXPECT_TRUE(Take().empty());
    ASSERT_EQ(mgr->Picker()->Objects().size(), 1u);
    EXPECT_EQ(mgr->Picker()->Objects()[0].object.get(), b);
    EXPECT_TRUE(mgr->Picker()->Hover().empty());
}
} // namespace
