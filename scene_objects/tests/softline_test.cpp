// Soft lines on the null device: the chain as built, falling together
// unbound, unfolding from a pin toward equal segments, the bounded drag,
// the line's length, pins replaced and pins on two bones, "noise", the
// hand-over of the points to the frame model, and the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lm3danictrl.h"
#include "lm3dscene.h"
#include "lm3dmodelfiles.h"
#include "lm3dmovabletest.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "lm3dsoftline.h"
#include "model/framemodel.h"
#include "scriptvalue.h"
#include "window.h"

namespace
{
using Point = SoftLine::Point;

// Measures over x, y and z only. The fourth member w, which is 1 in a new point, takes no part in
// the distance.
float Distance(const Point& a, const Point& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Gives each test one fresh line, reachable from script as "l", and a clock that moves only when
// the test moves it. The frame count passed to Steps therefore fixes how much time has gone by.
class SoftLines : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        // The window clock is a static shared with other tests, so its old value is kept for
        // TearDown. The start time is set before the base SetUp so that whatever is created there
        // already sees it.
        saved = Window::CURTIME;
        Window::CURTIME = 20000;
        MovableWindow::SetUp();
        // Model hands the skeleton's path to its skin models, so the files have to exist before a
        // test calls it.
        files.Write(4);
        line = MakeUnder<SoftLine>("l");
    }
    void TearDown() override
    {
        // The objects go while the test's time still holds; only then does the clock jump back.
        MovableWindow::TearDown();
        Window::CURTIME = saved;
    }
    // A skin model at x with the two-bone skeleton, held still.
    LM3D_SkinModel* Model(const char* var, float x)
    {
        // The variable name makes the model reachable from script too, so a test can bind it
        // through Run as well as through BindTo.
        auto* m = MakeUnder<LM3D_SkinModel>(var);
        m->set_Skeleton(files.skeleton.c_str());
        m->set_Pos(K3Vector3(x, 0, 0));
        return m;
    }
    // Runs n frames of 30 ms, the line's own step time, so 400 frames stand for 12 seconds. The
    // clock has to move before each update, since the line sees the elapsed time only through it.
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            Window::CURTIME += 30;
            line->update();
        }
    }
    // Points along x from the origin at the given spacing, at rest.
    void Spread(float spacing)
    {
        // With a spacing of 2/15 the sixteenth point lands at x = 2, so the chain starts at
        // exactly its default length.
        auto& points = line->Points();
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = Point{spacing * float(i), 0, 0, 1};
        // At rest: the history where the points are.
        Steps(0);
        // The line reads motion as the difference between a point and its history. If only the
        // points were placed, the jump to the new place would count as speed in the next step. The
        // accelerations are zeroed with it, and the cast is needed because the getter gives
        // read-only access.
        for (size_t i = 0; i < points.size(); ++i)
            const_cast<SoftLine::PointState&>(line->get_States()[i]) =
                SoftLine::PointState{points[i].x, points[i].y, points[i].z, 0, 0, 0};
    }
    // Calls the script function directly and returns its result, so that a test can ask isError,
    // which the tests using Run check only through the side effects.
    script::CFUNRESULT Call(const char* name, const script::Argument& args)
    {
        return line->script_callfunc(script::idOf(name), args, nullptr);
    }

    lm3dtest::SkinFiles files;
    SoftLine* line = nullptr;
    int64_t saved = 0;
};
} // namespace

// Sixteen points make fifteen segments, and the default length of 2 gives each a rest length of
// about 0.133. The points start in one place all the same, and with no direction between two of
// them there is nothing to push them apart along.
TEST_F(SoftLines, ANewLineHasSixteenPointsAtTheOriginAndFallsTogetherUnbound)
{
    // The line answers to its own class name and to that of its frame model base, with the same
    // object both times.
    EXPECT_EQ(line->QueryInterface("SoftLine").get(), line);
    EXPECT_EQ(line->QueryInterface("LM3D_FModel").get(), line);
    EXPECT_STREQ(line->getClassName(), "SoftLine");
    ASSERT_EQ(line->get_Points().size(), 16u);
    EXPECT_EQ(line->get_States().size(), 16u);
    EXPECT_EQ(line->get_SegmentCount(), 15u);
    EXPECT_EQ(line->get_StepTime(), 30);
    EXPECT_FLOAT_EQ(line->get_Length(), 2.0f);
    for (const Point& p : line->get_Points())
    {
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.w, 1);
    }
    Steps(20);
    // A copy taken after 600 ms of falling. All points began alike and feel the same gravity, so
    // each must match it.
    const Point first = line->get_Points()[0];
    EXPECT_LT(first.y, 0) << "falling";
    for (const Point& p : line->get_Points())
    {
        EXPECT_FLOAT_EQ(p.x, first.x);
        EXPECT_FLOAT_EQ(p.y, first.y) << "together: coincident points are never pushed apart";
    }
    // Without a model the hand-over is skipped.
    EXPECT_EQ(line->get_FrameModel(), nullptr);
}

// For a point that moved d in one step, the expected drag is the smaller of 2d and 1.1d², divided
// by the squared step time 0.0009. For d = 3 that is min(6, 9.9) / 0.0009 = 6666.7, the capped
// case; for d = 0.01 it is min(0.02, 0.00011) / 0.0009 = 0.1222.
TEST_F(SoftLines, TheDragOpposesTheLastMotionAndNeverExceedsStoppingIt)
{
    struct Row
    {
        float moved;
        float drag;
    };
    // 1 unit in 30 ms: min(2 / 0.0009, 1.1 / 0.0009); past 2 / 1.1 the first term.
    for (const Row& r : {Row{1.0f, 1222.2f}, Row{3.0f, 6666.7f}, Row{0.01f, 0.1222f}})
    {
        SCOPED_TRACE(r.moved);
        // Builds the chain anew for each row, so that the speed left by the row before does not
        // leak into this one.
        line->BuildChain(SoftLine::kPointCount);
        // Only the point is moved and not its history, which makes the shift look like the motion
        // of the last step. Step is then called directly, so the clock need not move.
        line->Points()[5].x = r.moved;
        line->Step();
        const SoftLine::PointState& st = line->get_States()[5];
        // The tolerance is a thousandth of the expected drag, because the rows range from about
        // 0.12 to over 6000.
        EXPECT_NEAR(st.ax, -r.drag, r.drag * 1e-3f);
        EXPECT_NEAR(st.ay, -0.1f, 1e-6f) << "gravity";
        EXPECT_EQ(st.px, r.moved) << "the history is the position before the step";
        EXPECT_NEAR(line->get_States()[4].ax, 0, 1e-6f) << "a point at rest has gravity only";
    }
}

// Starts from sixteen coincident points with only point 0 held. The pin breaks the symmetry, and
// that gives the segments a direction in which to open.
TEST_F(SoftLines, APinUnfoldsTheChainTowardEqualSegments)
{
    LM3D_SkinModel* m = Model("m", 3);
    Run("r = l.bindto(0, m, \"upper\");");
    ASSERT_EQ(line->get_Bindings().size(), 1u);
    EXPECT_EQ(line->get_Bindings()[0].bone, 1u);
    // Twelve seconds, long enough for the swing to settle before the narrow tolerances below.
    Steps(400);
    // A reference and not a copy, so the checks after later steps read the current points.
    const auto& p = line->get_Points();
    // Pinned at the bone (at the model's place: no action poses it), the
    // rest hanging below.
    EXPECT_NEAR(p[0].x, 3, 0.02f);
    EXPECT_NEAR(p[0].y, 0, 0.02f);
    for (size_t i = 0; i + 1 < p.size(); ++i)
        EXPECT_NEAR(Distance(p[i], p[i + 1]), 2.0f / 15, 0.01f) << "segment " << i;
    // A chain of length 2 hanging straight would end 2 below the pin; 1.5 leaves room for some
    // remaining swing.
    EXPECT_LT(p[15].y, p[0].y - 1.5f) << "unfolded downward";
    // The model moves: the pin follows, pulled back by the chain within
    // each frame and put on the bone again at the next.
    m->set_Pos(K3Vector3(4, 1, 0));
    // After one frame the pin need only have gone part of the way from x = 3 to 4, because the
    // chain's pull is applied after the pin is placed.
    Steps(1);
    EXPECT_GT(p[0].x, 3.2f);
    EXPECT_GT(p[0].y, 0.2f);
    Steps(300);
    EXPECT_NEAR(p[0].x, 4, 0.02f);
    EXPECT_NEAR(p[0].y, 1, 0.02f);
}

// Shortens the line to nothing and then stretches it to 4, each time from a straight chain at
// rest, so that only the new length sets the points in motion.
TEST_F(SoftLines, TheLengthIsSharedByTheSegments)
{
    Spread(2.0f / 15);
    Run("l.length(0);");
    EXPECT_FLOAT_EQ(line->get_Length(), 0);
    const auto& p = line->get_Points();
    // The chain closes up within a few frames, then swings about the
    // middle with a shrinking reach as the drag takes its motion.
    auto Extent = [&]
    {
        // The reach is the largest distance from point 0, not between any two points.
        float e = 0;
        for (size_t i = 1; i < p.size(); ++i)
            e = std::max(e, Distance(p[0], p[i]));
        return e;
    };
    // Starts at the reach of the spread chain, so the minimum can only come down from there.
    float closest = 2.0f;
    for (int frame = 0; frame < 5; ++frame)
    {
        Steps(1);
        closest = std::min(closest, Extent());
    }
    EXPECT_LT(closest, 0.15f) << "from 2.0 in five frames";
    // Early collects the largest reach of the first ten frames and late that of the last ten of
    // sixty. Frames 10 to 49 feed a zero into late, which leaves it unchanged.
    float early = 0, late = 0;
    for (int frame = 0; frame < 60; ++frame)
    {
        Steps(1);
        (frame < 10 ? early : late) = std::max(frame < 10 ? early : late, frame < 10 || frame >= 50 ? Extent() : 0.0f);
    }
    EXPECT_LT(late, early / 4) << "the swing dies down";
    EXPECT_LT(late, 0.05f);

    // Straightening the chain again also wipes the motion left from the collapse. Each segment
    // should then grow from 2/15 to 4/15, about 0.267.
    Spread(2.0f / 15);
    Run("l.length(4);");
    Steps(60);
    for (size_t i = 0; i + 1 < p.size(); ++i)
        EXPECT_NEAR(Distance(p[i], p[i + 1]), 4.0f / 15, 0.01f) << "segment " << i;
}

// Pins keep the order in which their points were first bound. Binding point 3 again overwrites
// entry 0 in place, so the count stays 2 and point 9 later becomes entry 2.
TEST_F(SoftLines, BindingAPointAgainReplacesItsPin)
{
    LM3D_SkinModel* a = Model("a", 0);
    LM3D_SkinModel* b = Model("b", 5);
    EXPECT_TRUE(line->BindTo(3, a, "upper"));
    EXPECT_TRUE(line->BindTo(7, a, "lower"));
    Run("l.bindto(3, b, \"lower\");");
    ASSERT_EQ(line->get_Bindings().size(), 2u);
    EXPECT_EQ(line->get_Bindings()[0].point, 3);
    EXPECT_EQ(line->get_Bindings()[0].model.get(), b);
    EXPECT_EQ(line->get_Bindings()[0].bone, 0u);
    // A name the skeleton lacks pins to the model's own place.
    EXPECT_TRUE(line->BindTo(9, b, "tail"));
    EXPECT_EQ(line->get_Bindings()[2].bone, 0xFFFFFFFFu);
}

// The pins are 1.5 apart and the chain is 2 long, so the slack has to show as a sag in the middle.
TEST_F(SoftLines, TwoPinnedPointsFollowTheirBonesAndThePointsBetweenHang)
{
    LM3D_SkinModel* left = Model("left", 0);
    LM3D_SkinModel* right = Model("right", 1.5f);
    line->BindTo(0, left, "lower");
    line->BindTo(15, right, "lower");
    Steps(300);
    const auto& p = line->get_Points();
    EXPECT_NEAR(p[0].x, 0, 0.05f);
    EXPECT_NEAR(p[15].x, 1.5f, 0.05f);
    EXPECT_LT(p[7].y, -0.3f) << "the middle sags";
    EXPECT_GT(p[7].x, 0.2f);
    EXPECT_LT(p[7].x, 1.3f);
    // The right bone moves: its pin follows at the next step.
    right->set_Pos(K3Vector3(1.8f, 0.5f, 0));
    Steps(1);
    // The pin was moved during this step, but the history keeps where point 15 was before it,
    // still near 1.5.
    EXPECT_NEAR(line->get_States()[15].px, 1.5f, 0.05f) << "the history is last frame's";
    // The new pin is about 1.87 from the other one, still within the length of 2, so both ends can
    // reach their bones.
    Steps(100);
    EXPECT_NEAR(p[15].x, 1.8f, 0.05f);
    EXPECT_NEAR(p[15].y, 0.5f, 0.05f);
}

TEST_F(SoftLines, NoiseMovesOnlyTheNextToLastPoint)
{
    Spread(0.1f);
    // A copy, since noise changes the points in place.
    const std::vector<Point> before = line->get_Points();
    std::srand(7);
    // Draws the numbers that noise will get once the same seed is set again. The declarators are
    // evaluated from left to right, so r1 and r2 belong to the first call and r3 and r4 to the
    // second.
    const int r1 = std::rand(), r2 = std::rand(), r3 = std::rand(), r4 = std::rand();
    std::srand(7);
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_FALSE(Call("noise", script::ARGS()).isError());
        const auto& p = line->get_Points();
        // Each call takes one number for x and then one for y. The second round also shows that
        // the point is set to the value and not shifted by it.
        const int a = round == 0 ? r1 : r3, b = round == 0 ? r2 : r4;
        EXPECT_FLOAT_EQ(p[14].x, float(a) * 7.0f / 32767.0f);
        EXPECT_FLOAT_EQ(p[14].y, float(b) * 2.0f / 32767.0f);
        EXPECT_EQ(p[14].z, before[14].z);
        for (size_t i = 0; i < p.size(); ++i)
            if (i != 14)
            {
                EXPECT_EQ(p[i].x, before[i].x) << i;
                EXPECT_EQ(p[i].y, before[i].y) << i;
            }
    }
}

TEST_F(SoftLines, EachStepHandsTheSixteenPointsToTheFrameModelAtRegister128)
{
    lm3dtest::ModelFolder folder("softline");
    const std::string file =
        folder.Write("rope.kfm", lm3dtest::FrameModelFile(*LM3D_Device::GetDevice(), lm3dtest::SlidingQuad(100)));
    Run(("l.src = \"" + file + "\";").c_str());
    k3d::model::_FrameModel* model = line->get_FrameModel();
    ASSERT_NE(model, nullptr);
    for (int frame = 0; frame < 3; ++frame)
    {
        // Clears what the previous frame handed over, so that the pointer checked below can only
        // come from this step.
        model->SetVSConstants(nullptr, 0, 0);
        Steps(1);
        // The addresses are compared: the model reads the line's own points and holds no copy.
        // Each point fills one register of four floats, hence a count of 16.
        EXPECT_EQ(model->m_pVSConstants, &line->get_Points()[0].x) << frame;
        EXPECT_EQ(model->m_nVSConstants, 16u);
        EXPECT_EQ(model->m_nVSFirst, 128u);
    }
    // The model's box is the points' now.
    const float y = line->get_Points()[0].y;
    // No pin holds the line, so all points share one height and the box reaches just 0.01 beyond
    // it.
    EXPECT_NEAR(model->get_BoundBox().min.y, y - 0.01f, 1e-3f);
    // Once deleted the line takes its points back from the model.
    REF<k3d::model::_FrameModel> held;
    // Keeps the model alive past the line's deletion, so that its cleared pointer can still be
    // read.
    held = model;
    line->del();
    EXPECT_EQ(held->m_pVSConstants, nullptr);
}

TEST_F(SoftLines, BindtoRefusesPointsOutsideTheChainAndWhatIsNoSkinModel)
{
    LM3D_SkinModel* m = Model("m", 0);
    // Tries both ends of the index range, the line itself and a plain number as the model. Only
    // the last call is valid, and point 15 is the highest index.
    Run("a = l.bindto(16, m, \"upper\"); b = l.bindto(-1, m, \"upper\"); c = l.bindto(2, l, \"upper\");"
        "d = l.bindto(2, 5, \"upper\"); e = l.bindto(15, m, \"upper\");");
    ASSERT_EQ(line->get_Bindings().size(), 1u) << "only the pin of point 15";
    EXPECT_EQ(line->get_Bindings()[0].point, 15);
    // The same indices called directly, to see that the refusal is reported as an error and does
    // not just leave the pins alone.
    for (long point : {16L, -1L, 100L})
    {
        script::ARGS args(point);
        args.add(m);
        args.add("upper");
        EXPECT_TRUE(Call("bindto", args).isError()) << point;
    }
    // Only two arguments; the bone name is missing.
    script::ARGS few(1L);
    few.add(m);
    EXPECT_TRUE(Call("bindto", few).isError());
    EXPECT_TRUE(Call("length", script::ARGS()).isError());
    // 1e39 is a finite double but lies above the largest float, about 3.4e38, so it has to be
    // refused along with nan and inf.
    for (const char* bad : {"nan", "inf", "1e39"})
    {
        script::ARGS args;
        args.add(std::strtod(bad, nullptr));
        EXPECT_TRUE(Call("length", args).isError()) << bad;
    }
    EXPECT_FLOAT_EQ(line->get_Length(), 2.0f);
    EXPECT_FALSE(line->BindTo(16, m, "upper"));
    EXPECT_FALSE(line->BindTo(1, nullptr, "upper"));
    EXPECT_EQ(line->get_Bindings().size(), 1u);
}

TEST_F(SoftLines, ADeletedBoundModelIsHeldAndTheLineGoesOn)
{
    // Reports its own destruction through the flag, so the test can tell exactly when the last
    // reference goes.
    struct TrackedSkin : LM3D_SkinModel
    {
        bool* gone = nullptr;
        ~TrackedSkin() override { *gone = true; }
    };
    bool gone = false;
    auto* m = new TrackedSkin();
    m->gone = &gone;
    m->setParent(parent.get(), nullptr);
    m->OnCreat();
    m->set_Skeleton(files.skeleton.c_str());
    m->set_Pos(K3Vector3(0, 3, 0));
    line->BindTo(0, m, "upper");
    Steps(300);
    EXPECT_NEAR(line->get_Points()[0].y, 3, 0.02f) << "hanging from the bone";
    // These three calls take the model out of the tree as a deletion would. The pin's reference is
    // then the only one left.
    m->del();
    parent->remove(m);
    m->_setRelaseType(ItemActive::ITEMRELEASE_RELEASED);
    EXPECT_FALSE(gone) << "the pin holds it";
    const float pinned = line->get_Points()[0].y;
    Steps(30);
    const float fallen = line->get_Points()[0].y;
    EXPECT_LT(fallen, pinned - 0.002f) << "no longer pinned: it falls";
    Steps(30);
    EXPECT_LT(line->get_Points()[0].y, fallen) << "and goes on falling";
    // A new pin of the point lets the old model go.
    LM3D_SkinModel* other = Model("other", 1);
    // Replacing the pin drops that last reference, so the old model is destroyed inside this call.
    // The step at the end runs the line once more with the old model gone.
    line->BindTo(0, other, "lower");
    EXPECT_TRUE(gone);
    Steps(1);
}

TEST_F(SoftLines, ADeletedLineLetsGoOfItsModels)
{
    struct TrackedSkin : LM3D_SkinModel
    {
        bool* gone = nullptr;
        ~TrackedSkin() override { *gone = true; }
    };
    bool gone = false;
    {
        // The test's own reference ends with this block, so that afterwards the pin alone keeps
        // the model alive.
        script::VREFT<TrackedSkin> m(new TrackedSkin());
        m->gone = &gone;
        m->setParent(parent.get(), nullptr);
        m->OnCreat();
        m->set_Skeleton(files.skeleton.c_str());
        ASSERT_TRUE(line->BindTo(0, m.get(), "upper"));
        // The model goes from the tree as the tidy pass drops it.
        m->del();
        m->__tidy();
        parent->remove(m.get());
        m->_setRelaseType(ItemActive::ITEMRELEASE_RELEASED);
    }
    EXPECT_FALSE(gone) << "the pin holds it";
    // The line is deleted while a script still holds it.
    script::VREFT<SoftLine> held(line);
    // The line object outlives this call through held, which proves that del itself releases the
    // pins and does not leave it to the destructor.
    line->del();
    EXPECT_TRUE(line->get_Bindings().empty());
    EXPECT_TRUE(gone);
}

TEST_F(SoftLines, ADrawnLineUploadsItsPointsToVertexShaderRegister128)
{
    lm3dtest::ModelFolder folder("softline_draw");
    const std::string file =
        folder.Write("rope.kfm", lm3dtest::FrameModelFile(*LM3D_Device::GetDevice(), lm3dtest::SlidingQuad(100)));
    script::VREFT<LM3D_Scene> scene(new LM3D_Scene());
    scene->setParent(window.get(), nullptr);
    scene->OnCreat();
    scene->setSize(640, 480);
    auto* rope = new SoftLine();
    rope->setParent(scene.get(), nullptr);
    rope->OnCreat();
    rope->setSrc(file.c_str());
    ASSERT_NE(rope->get_FrameModel(), nullptr);
    rope->set_Pos(K3Vector3(0, 0, 10));
    // Sets one point apart from the others, so the comparison below is not made on sixteen equal
    // points.
    rope->Points()[0].x = 0.5f;
    Window::CURTIME += 30;
    rope->update();

    // Emptied after the update, so the log holds only the calls made by painting.
    ClearLog();
    Paint();
    // Ends up at the last upload that starts at register 128; uploads to other registers are
    // passed over.
    const D3D9NullCall* upload = nullptr;
    for (const D3D9NullCall& c : log())
        if (c.kind == D3D9_CALL_SET_VS_CONSTANT_F && c.index == 128)
            upload = &c;
    ASSERT_NE(upload, nullptr) << "the points reach the vertex shader";
    EXPECT_EQ(upload->count, 16u);
    // Sixteen points of four floats are 256 bytes, compared bit for bit with the line's own array.
    ASSERT_EQ(upload->data.size(), 16u * 4 * sizeof(float));
    EXPECT_EQ(std::memcmp(upload->data.data(), &rope->get_Points()[0].x, upload->data.size()), 0)
        << "x, y, z and weight of each point, in order";
    scene->del();
}
