// Footprints on the null device: the manager takes its area's class from
// the in-memory "mapareadef" (gameservertables.h: area 7 without a class,
// area 1203 with "KscTestStep"), places footprints turned by the step's
// rotation at the foot point plus the class's "offset", and a footprint
// past its time fades by 16 of alpha per frame until it deletes itself.
#include <gtest/gtest.h>

#include <cmath>

#include "child.h"
#include "d3dx9math.h"
#include "game/map/footprint.h"
#include "gameservertables.h"
#include "lm3dconvert.h"
#include "lm3dmovabletest.h"
#include "window.h"

namespace
{
// A footprint class that defines the script variable "offset".
class OffsetStep : public FootPrintBase
{
    LUMO_SCRIPT_CLASS(OffsetStep, "OffsetStep", FootPrintBase, FootPrintBase)

public:
    // The three parts differ so that a swapped or dropped axis shows in the position a placed
    // footprint gets.
    OffsetStep() { setVar("offset", _ToScriptObject(D3DVECTOR{1, 2, 3})); }
};

class Footprints : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        gameservertables::defineTables();
        MovableWindow::SetUp();
        // The class goes in under the name area 1203 gives, not under its own script name, since
        // the manager finds it by the area's name.
        script::ScrivoObject::addClass("KscTestStep", new OffsetStep());
        mgr = MakeUnder<FootPrintMgr>("mgr");
        // CURTIME is static and outlives the test. The fade test overwrites it, so TearDown puts
        // this value back.
        savedTime = Window::CURTIME;
    }
    void TearDown() override
    {
        Window::CURTIME = savedTime;
        // The fixture's reference goes before the base class takes the window down, so it doesn't
        // hold the manager past that.
        mgr = nullptr;
        MovableWindow::TearDown();
    }
    SceneInterface* Face()
    {
        // The answer comes through a void pointer, so the cast below is right only if the manager
        // stored a SceneInterface pointer there. The first test checks this against the compiler's
        // own conversion.
        void* part = nullptr;
        EXPECT_EQ(mgr->QueryInterface2(SceneInterface::kId, &part), 1);
        return static_cast<SceneInterface*>(part);
    }
    std::vector<Item*> Steps()
    {
        std::vector<Item*> out;
        // A manager may have no child list at all, which counts as no footprints. Empty slots and
        // children already marked destroyed are left out too.
        if (Child* children = mgr->getChild())
            for (int i = 0; i < children->size(); ++i)
                if (Item* c = children->elementAt(i); c && !c->isDestroyed())
                    out.push_back(c);
        return out;
    }

    script::VREFT<FootPrintMgr> mgr;
    int64_t savedTime = 0;
};
} // namespace

TEST_F(Footprints, TheInterfaceIsAnsweredOnlyForItsId)
{
    EXPECT_EQ(Face(), static_cast<SceneInterface*>(mgr.get()));
    // Starts as something other than null, so the check below proves that a refused query clears
    // the pointer.
    void* part = &part;
    EXPECT_EQ(mgr->QueryInterface2(0x12345678ull, &part), 0);
    EXPECT_EQ(part, nullptr);
}

TEST_F(Footprints, AnAreaWithoutAClassGetsNoneAndAnUnknownAreaKeepsTheClass)
{
    D3DXQUATERNION none(0, 0, 0, 1);
    D3DXMATRIX foot;
    D3DXMatrixTranslation(&foot, 5, 6, 7);
    Face()->SetAreaAutoId(7);
    EXPECT_EQ(mgr->GetFootprintClass(), "");
    Face()->CreateFootPrint(none, foot, 0, 0);
    EXPECT_TRUE(Steps().empty());
    EXPECT_FLOAT_EQ(foot._41, 5.0f) << "nothing placed, nothing changed";

    Face()->SetAreaAutoId(1203);
    EXPECT_EQ(mgr->GetFootprintClass(), "KscTestStep");
    Face()->SetAreaAutoId(99999);
    EXPECT_EQ(mgr->GetFootprintClass(), "KscTestStep") << "an unknown area keeps the class";
}

TEST_F(Footprints, AFootprintStandsAtTheFootPointPlusItsOffsetTurnedByTheStep)
{
    Face()->SetAreaAutoId(1203);
    // A quarter turn about y, and a foot matrix turned a quarter about x.
    const float h = std::sqrt(0.5f);
    // A quaternion holds the half angle: for 90 degrees, sin 45 and cos 45 are both sqrt(0.5),
    // about 0.707, here on y and w.
    const D3DXQUATERNION quarter(0, h, 0, h);
    D3DXMATRIX foot;
    D3DXMatrixRotationX(&foot, float(M_PI) / 2);
    // Set after the rotation, because D3DXMatrixRotationX writes the whole matrix and would wipe
    // the translation.
    foot._41 = 5, foot._42 = 6, foot._43 = 7;
    Face()->CreateFootPrint(quarter, foot, 0, 0);

    const std::vector<Item*> steps = Steps();
    ASSERT_EQ(steps.size(), 1u);
    auto* step = dynamic_cast<OffsetStep*>(steps[0]);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(mgr->GetFootprints().size(), 1u);
    const K3Matrix4& m = step->get_Matrix();
    // The offset is added unturned: 5+1, 6+2, 7+3. Turned by the step's quarter about y it would
    // be (3, 2, -1) and give 8, 8, 6.
    EXPECT_FLOAT_EQ(m._41, 6.0f);
    EXPECT_FLOAT_EQ(m._42, 8.0f);
    EXPECT_FLOAT_EQ(m._43, 10.0f);
    // The foot's rotation, then the step's.
    D3DXMATRIX rx, ry, expected;
    D3DXMatrixRotationX(&rx, float(M_PI) / 2);
    D3DXMatrixRotationY(&ry, float(M_PI) / 2);
    // D3DX multiplies row vectors, so the left factor acts first. The two turns don't commute, and
    // swapping them gives another matrix.
    D3DXMatrixMultiply(&expected, &rx, &ry);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], expected.m[r][c], 1e-5) << r << "," << c;
    // Placing a footprint writes to the matrix passed in, so a caller that needs the foot point
    // again must keep its own copy.
    EXPECT_EQ(foot._41, 0.0f) << "the caller's matrix loses its translation";
    EXPECT_EQ(foot._43, 0.0f);
    EXPECT_EQ(foot._44, 1.0f);
    step->update();
    // Comparing with the full mask asks for both bits; a plain non-zero test would pass with one.
    EXPECT_EQ(step->get_GroupType() & 0x42u, 0x42u) << "a footprint is ground once created";
}

TEST_F(Footprints, AFootprintPastItsTimeFadesSixteenPerFrameAndGoesAtFifteen)
{
    Window::CURTIME = 1000;
    auto* step = MakeUnder<FootPrintBase>();
    auto* forever = MakeUnder<FootPrintBase>();
    // The render-able's member of that name answers after it.
    EXPECT_FALSE(step->script_callfunc(script::CHashString::hascord("SetDisTime"), script::ARGS(2000), nullptr)
                     .isError());
    // The argument is a point in time and not a duration: with the clock at 1000, a duration of
    // 2000 would have given 3000.
    EXPECT_EQ(step->GetDisappearTime(), 2000u);
    forever->script_callfunc(script::CHashString::hascord("SetDisTime"), script::ARGS(0), nullptr);
    EXPECT_TRUE(
        step->script_callfunc(script::CHashString::hascord("SetDisTime"), script::ARGS(), nullptr).isError());
    const uint32_t start = step->get_CustomColor();
    ASSERT_EQ(start >> 24, 0xFFu);

    Window::CURTIME = 2000;
    // The clock equals the time set, and the fade needs it to be greater, so this frame changes
    // nothing.
    step->OnUpdate(0);
    EXPECT_EQ(step->get_CustomColor(), start) << "not before its time has passed";
    Window::CURTIME = 2001;
    // Alpha starts at 255 and loses 16 a frame: 239 after the first, 31 after the fourteenth. The
    // fifteenth leaves 15 and destroys the footprint. The clock stands still at 2001, so the fade
    // counts frames and not elapsed time.
    for (int frame = 1; frame <= 14; ++frame)
    {
        step->OnUpdate(0);
        forever->OnUpdate(0);
        ASSERT_FALSE(step->isDestroyed()) << frame;
        EXPECT_EQ(step->get_CustomColor() >> 24, 0xFFu - 16u * uint32_t(frame)) << frame;
    }
    step->OnUpdate(0);
    EXPECT_TRUE(step->isDestroyed()) << "the frame that leaves alpha 15";
    EXPECT_EQ(forever->get_CustomColor(), start) << "0 never fades";
    EXPECT_FALSE(forever->isDestroyed());
}
