// Skin models on the null device with skeleton, action and skin files the
// test writes: what a model without its player answers, loading through
// the script members, the control's durations from the action, blending,
// bone matrices at the model's time and now, bone control, the slot and
// part checks, the shadow pass and translucency, the end of the loops,
// and saving a skin or the whole model.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "k3dmaterial.h"
#include "lm3danictrl.h"
#include "lm3dconvert.h"
#include "lm3dfmodel.h"
#include "lm3dmovabletest.h"
#include "lm3dnames.h"
#include "lm3dscene.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "model/skinmuster.h"
#include "scriptvalue.h"
#include "window.h"

namespace
{
// Counts the ends of its loops.
class CountingSkin : public LM3D_SkinModel
{
public:
    // Counts first, then hands on to the base method. The test that uses this class also expects
    // the model's script event to have run, so the base call has to stay.
    void OnAniLoopsEnd() override
    {
        ++ends;
        LM3D_SkinModel::OnAniLoopsEnd();
    }
    int ends = 0;
};

// Gives each test a fixed clock, a window with a parent for the models, and freshly written model
// files. The clock and the shadow flag are static, so the fixture puts both back afterwards.
class SkinModels : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        // The clock is saved and set to 10000 before the base fixture runs, so whatever that sets
        // up already sees the test's time and not the real one.
        saved = Window::CURTIME;
        Window::CURTIME = 10000;
        MovableWindow::SetUp();
        files.Write(4);
    }
    void TearDown() override
    {
        // Cleared here as well as in the test that sets it, so a test that stops early cannot
        // leave later ones rendering a shadow pass.
        LM3D_Scene::g_bRenderShadow = false;
        MovableWindow::TearDown();
        // The real time returns last, after the base fixture has cleared up under the test's
        // clock.
        Window::CURTIME = saved;
    }
    // A model with the two-bone skeleton, one slot holding the strip and
    // the bending action on part 1, in the variable m.
    template <class T = LM3D_SkinModel> T* Loaded()
    {
        T* m = MakeUnder<T>("m");
        // The skeleton comes first because its parts decide how many action slots there are; with
        // two parts, part 1 exists for the bend below.
        m->set_Skeleton(files.skeleton.c_str());
        // Must precede set_Skin: a skin set in a slot past the count is ignored.
        m->set_SkinCount(1);
        m->set_Skin(0, files.skin.c_str(), true);
        m->set_ActPart(1, files.bend.c_str());
        return m;
    }
    int Render(LM3D_SkinModel* m)
    {
        // No lights are needed. The tests look only at the answer, 1 for a drawn model and 0 for
        // one that was skipped.
        k3d::_LightList lights;
        return m->OnRender(LM3D_Device::GetDevice(), 2, 0, lights);
    }
    script::CFUNRESULT Call(LM3D_SkinModel* m, const char* name, const script::Argument& args)
    {
        // Goes through the script entry point without a script, so that the call result itself,
        // error or not, can be looked at.
        return m->script_callfunc(script::idOf(name), args, nullptr);
    }
    static bool IsErr(const script::CFUNRESULT& r) { return r.isError(); }

    lm3dtest::SkinFiles files;
    int64_t saved = 0;
};

// Compares the translation, which sits in the fourth row of these matrices. The null check ends
// this helper alone; the calling test goes on after it.
void ExpectAt(const K3Matrix4* m, float x, float y, float z, const char* what)
{
    ASSERT_NE(m, nullptr) << what;
    EXPECT_NEAR(m->_41, x, 1e-4f) << what;
    EXPECT_NEAR(m->_42, y, 1e-4f) << what;
    EXPECT_NEAR(m->_43, z, 1e-4f) << what;
}

std::string FileText(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST_F(SkinModels, WithoutItsPlayerAModelChangesNothingAndAnswersNullOrZero)
{
    // Before OnCreat and after OnDelete alike.
    script::VREFT<LM3D_SkinModel> fresh(new LM3D_SkinModel());
    // Two ways to have no player: the first model was never created, the second was fully loaded
    // and then deleted. The loop holds both to the same answers.
    LM3D_SkinModel* created = Loaded();
    created->OnDelete();
    for (LM3D_SkinModel* m : {fresh.get(), created})
    {
        EXPECT_EQ(m->get_SkinPlayer(), nullptr);
        EXPECT_EQ(m->get_AniCtrl(), nullptr);
        // Without a player the name setters still hand back their argument, while counts answer 0
        // and lookups null or -1. Callers thus get a defined value instead of a failure.
        EXPECT_STREQ(m->set_Skeleton(files.skeleton.c_str()), files.skeleton.c_str());
        EXPECT_EQ(m->set_SkinCount(2), 0u);
        EXPECT_EQ(m->set_Skin(0, files.skin.c_str(), true), files.skin.c_str());
        EXPECT_EQ(m->set_ActPart(0, files.bend.c_str()), files.bend.c_str());
        EXPECT_EQ(m->set_HideSkin(0, 1), 0);
        EXPECT_FLOAT_EQ(m->set_BlendDuration(0.5f), 0.5f);
        m->SetBoneRot(0, 1, 2, 3);
        m->SetBonePos(0, 1, 2, 3);
        // The bone setters return nothing, so getting past these three calls is what is tested.
        m->SetBoneMatrix(0, K3Matrix4::IDENTITY);
        EXPECT_EQ(m->set_BoneCtrl(0, 1, 0), 0);
        EXPECT_EQ(m->get_BoneCtrl(0), 0);
        EXPECT_EQ(m->get_SkinCount(), 0u);
        EXPECT_EQ(m->get_BoneCount(), 0u);
        EXPECT_EQ(m->get_ActCount(), 0u);
        EXPECT_EQ(m->FindBoneByName("upper"), -1);
        EXPECT_EQ(m->get_BoneMatrix(0), nullptr);
        EXPECT_EQ(m->get_BoneMatrix("upper"), nullptr);
        EXPECT_EQ(m->get_BoneMatrix(0, 100), nullptr);
        EXPECT_EQ(m->get_CurBoneMatrix(0), nullptr);
        EXPECT_EQ(m->get_CurBoneMatrix(-1), nullptr);
        EXPECT_EQ(m->get_CurBoneMatrixRel(0), nullptr);
        EXPECT_EQ(m->GetRenderAble(), nullptr);
        EXPECT_EQ(Render(m), 0);
        EXPECT_FALSE(m->SaveToFile((files.dir + "/none.k3skn").c_str(), 0xFFFFFFFFu, 0));
        m->set_CustomColor(0x80FFFFFFu);
        // Compares addresses: the model hands out the shared empty box itself, not a box that
        // merely looks empty.
        EXPECT_EQ(&m->get_BoundBox(), &K3RadiusBox3::EMPTYBOX);
    }
    // A refused save must not leave an empty file behind either.
    EXPECT_FALSE(std::filesystem::exists(files.dir + "/none.k3skn"));
}

TEST_F(SkinModels, ThePageMembersLoadTheSkeletonSkinAndAction)
{
    LM3D_SkinModel* m = MakeUnder<LM3D_SkinModel>("m");
    EXPECT_EQ(m->get_RenderArgument().Flags, LM3D_RenderAble::kInitialFlags | 0x21u);
    // Asked by class name, the object answers for its own class and for its base with the same
    // pointer.
    EXPECT_EQ(m->QueryInterface("LM3D_SkinModel").get(), m);
    EXPECT_EQ(m->QueryInterface("LM3D_RenderAble").get(), m);
    ASSERT_NE(m->get_AniCtrl(), nullptr);
    EXPECT_EQ(m->get_AniCtrl()->getParent(), m) << "the control is the model's child";
    // The script follows the order loading needs: skeleton, slot count, then the skin in slot 1.
    // The call with too few arguments comes last, after the values checked below have been read.
    Run(("m.Skeleton = \"" + files.skeleton + "\"; m.SkinCount = 2; m.setSkin(1, \"" + files.skin +
         "\"); m.Action = \"" + files.bend +
         "\"; bones = m.BoneCount; acts = m.ActCount; skins = m.SkinCount; c = m.AniCtrl; d = m.getActDuration(1);"
         "few = m.setSkin(1);")
            .c_str());
    EXPECT_DOUBLE_EQ(Var("bones")->to_double(), 2);
    EXPECT_DOUBLE_EQ(Var("acts")->to_double(), 2) << "one action slot per skeleton part";
    EXPECT_EQ(Var("skins")->to_long(), 2);
    EXPECT_EQ(Var("c").get(), m->get_AniCtrl());
    // Action was assigned without a part number, yet part 1 now reports the length of the bend,
    // 800 ms.
    EXPECT_EQ(Var("d")->to_long(), 800);
    // Slot 0 was not given a skin, so it must stay empty beside the loaded slot 1.
    EXPECT_EQ(m->get_SkinPlayer()->get_Skin(0), nullptr);
    EXPECT_NE(m->get_SkinPlayer()->get_Skin(1), nullptr);
    EXPECT_EQ(m->GetRenderAble(), m->get_SkinPlayer());
    EXPECT_EQ(m->FindBoneByName("upper"), 1);
    EXPECT_EQ(m->FindBoneByName("nobody"), -1);
    // One argument too few.
    struct Few
    {
        const char* name;
        // The smallest number of arguments the member accepts. The loop passes one fewer, so
        // ControlBone gets two and getActDuration none.
        int needs;
    };
    for (const Few& f : {Few{"setSkin", 2}, Few{"setAction", 2}, Few{"getActDuration", 1}, Few{"getActPartMatrix", 1},
                         Few{"getBoneMatrix", 1}, Few{"setActPartMatrix", 2}, Few{"SetBoneMatrix", 2},
                         Few{"ControlBone", 3}, Few{"SetBoneRot", 4}, Few{"SetBonePos", 4}})
    {
        SCOPED_TRACE(f.name);
        script::ARGS args;
        for (int i = 1; i < f.needs; ++i)
            args.add(1L);
        EXPECT_TRUE(IsErr(Call(m, f.name, args)));
    }
    EXPECT_EQ(m->get_SkinPlayer()->get_Skin(0), nullptr) << "nothing loaded by a refused call";
}

TEST_F(SkinModels, TheActionSetsTheControlsDurationsAndAMissingOneSetsOne)
{
    LM3D_SkinModel* m = Loaded();
    LM3D_AniCtrl* c = m->get_AniCtrl();
    EXPECT_EQ(c->get_OrigDuration(), 800);
    EXPECT_EQ(c->get_ClipStart(), 0);
    EXPECT_EQ(c->get_ClipDuration(), 800);
    // Moves the clip away from the whole action first. Otherwise a start of 0 afterwards would not
    // show that the failed load reset it.
    c->ClipI(100, 50);
    m->set_ActPart(0, (files.dir + "/missing.k3act").c_str());
    // The control falls back to a length of 1 and not 0. Only the control is affected: part 1
    // still holds its action of 800.
    EXPECT_EQ(c->get_OrigDuration(), 1);
    EXPECT_EQ(c->get_ClipStart(), 0);
    EXPECT_EQ(c->get_ClipDuration(), 1);
    EXPECT_EQ(m->get_ActDuration(1), 800) << "the playing action stays";
}

TEST_F(SkinModels, ABlendBelowOneIsAFractionOfTheFirstActionElseMilliseconds)
{
    LM3D_SkinModel* m = Loaded();
    // Loaded fills part 1 only, and the fraction is taken from the first action, so part 0 needs
    // one here.
    m->set_ActPart(0, files.still.c_str());
    ASSERT_EQ(m->get_ActDuration(0), 800);
    struct Row
    {
        float given;
        unsigned blend;
    };
    // With an action of 800, 0.5 gives 400. 1.0 is no longer a fraction and means one millisecond.
    // Negative values and NaN end at 0, and 1e30 stops at the largest unsigned value instead of
    // wrapping.
    for (const Row& r : {Row{0.5f, 400}, Row{300.0f, 300}, Row{1.0f, 1}, Row{0.0f, 0}, Row{-5.0f, 0},
                         Row{1e30f, 0xFFFFFFFFu}, Row{std::nanf(""), 0}})
    {
        const float answer = m->set_BlendDuration(r.given);
        // NaN does not equal itself, so that row needs its own test.
        EXPECT_TRUE(answer == r.given || (std::isnan(answer) && std::isnan(r.given)));
        EXPECT_EQ(m->get_SkinPlayer()->get_BlendDuration(), r.blend) << r.given;
        EXPECT_FLOAT_EQ(m->get_BlendDuration(), float(r.blend));
    }
    Run("m.BlendDuration = 0.25; b = m.BlendDuration; r = m.CheckActBlend();");
    // The script property follows the same rule: 0.25 of 800 is 200.
    EXPECT_DOUBLE_EQ(Var("b")->to_double(), 200);
    EXPECT_EQ(m->get_SkinPlayer()->get_BlendDuration(), 200u) << "CheckActBlend changes nothing";
}

TEST_F(SkinModels, BoneMatricesFollowTheActionAtTheModelsTimeAndNow)
{
    LM3D_SkinModel* m = Loaded();
    // An offset from the origin makes world space and model space give different answers: x is 5
    // in one and 0 in the other.
    m->set_Pos(K3Vector3(5, 0, 0));
    m->get_AniCtrl()->Start();
    // Half way through the bend: the upper bone turned an eighth.
    Window::CURTIME += 400;
    // The clock stands 400 past Start in an action of 800, half of a quarter turn, so 45 degrees.
    // The sine and cosine are both the square root of one half, the h below.
    m->update();
    EXPECT_EQ(m->get_TimeTick().m_AniTime, 400);
    EXPECT_EQ(m->get_TimeTick().m_CurTime, Window::CURTIME);
    const float h = std::sqrt(0.5f);

    // -1 is the world matrix; model-space matrices at the model's time.
    ExpectAt(m->get_BoneMatrix(-1), 5, 0, 0, "world");
    // The address is compared too: -1 returns the model's own world matrix, not a copy.
    EXPECT_EQ(m->get_BoneMatrix(-1), &m->get_WorldMatrix());
    const K3Matrix4* upper = m->get_BoneMatrix("upper");
    // x is 0 although the model stands at 5, which shows that the world matrix has not been
    // applied.
    ExpectAt(upper, 0, 1, 0, "model space");
    EXPECT_NEAR(upper->_21, -h, 1e-4f);
    EXPECT_NEAR(upper->_22, h, 1e-4f);
    EXPECT_EQ(m->get_BoneMatrix("nobody"), nullptr);
    EXPECT_EQ(m->get_BoneMatrix(7), nullptr);
    // At another animation time.
    const K3Matrix4* start = m->get_BoneMatrix(1, int64_t(0));
    ASSERT_NE(start, nullptr);
    EXPECT_NEAR(start->_22, 1, 1e-4f);
    const K3Matrix4* end = m->get_BoneMatrix("upper", 800);
    ASSERT_NE(end, nullptr);
    EXPECT_NEAR(end->_21, -1, 1e-4f);

    // Now: the clock read again, the control's position as its last step
    // left it, and the world matrix as it is.
    Window::CURTIME += 200;
    // Moves the model without an update, so the next query has to pick up the new world matrix by
    // itself.
    m->set_Pos(K3Vector3(5, 0, 1));
    const K3Matrix4* held = m->get_CurBoneMatrix(1);
    EXPECT_EQ(m->get_TimeTick().m_CurTime, Window::CURTIME);
    // The clock now reads 10600, but the control has not been stepped, so the animation time
    // remains at 400.
    EXPECT_EQ(m->get_TimeTick().m_AniTime, 400);
    // The bone's (0, 1, 0) moved by the model's (5, 0, 1) gives (5, 1, 1).
    ExpectAt(held, 5, 1, 1, "current, in the moved world");
    // Steps the control to the present clock, 600 after Start, without a model update. The next
    // query then sees the new animation time.
    m->get_AniCtrl()->AniLoop();
    m->set_Pos(K3Vector3(5, 0, 0));
    const K3Matrix4* now = m->get_CurBoneMatrix(1);
    ExpectAt(now, 5, 1, 0, "current, in the world");
    EXPECT_EQ(m->get_TimeTick().m_AniTime, 600);
    // 600 of 800 is three quarters of the 90 degree bend, 67.5 degrees.
    const float a = float(M_PI) / 2 * 0.75f;
    EXPECT_NEAR(now->_21, -std::sin(a), 1e-4f);
    ExpectAt(m->get_CurBoneMatrix(-5), 5, 0, 0, "negative: the world");
    const K3Matrix4* rel = m->get_CurBoneMatrixRel(1);
    ExpectAt(rel, 0, 1, 0, "relative to the model");
    EXPECT_NEAR(rel->_21, -std::sin(a), 1e-4f);
    // The world relative to the model is the identity, returned as the shared constant.
    EXPECT_EQ(m->get_CurBoneMatrixRel(-1), &K3Matrix4::IDENTITY);

    // The bad index comes last, after both good matrices are stored. Its error is checked by a
    // direct call below.
    Run("g = m.getBoneMatrix(1); w = m.getBoneMatrix(-1); bad = m.getBoneMatrix(9);");
    D3DMATRIX g{}, w{};
    ASSERT_TRUE(_FromScriptObject(Var("g").get(), g));
    EXPECT_NEAR(g._42, 1, 1e-4f);
    ASSERT_TRUE(_FromScriptObject(Var("w").get(), w));
    EXPECT_NEAR(w._41, 5, 1e-4f);
    EXPECT_TRUE(IsErr(Call(m, "getBoneMatrix", script::ARGS(9L))));
}

TEST_F(SkinModels, ScriptsTakeBonesOverTurnAndMoveThem)
{
    LM3D_SkinModel* m = Loaded();
    m->get_AniCtrl()->Start();
    script::ARGS control(1L, 1L);
    // Bone 1, switched on, and a third argument: three are the fewest that ControlBone takes.
    control.add(0L);
    EXPECT_FALSE(IsErr(Call(m, "ControlBone", control)));
    EXPECT_EQ(m->get_BoneCtrl(1), 1);
    script::ARGS pos(1L);
    for (double v : {2.0, 3.0, 4.0})
        pos.add(v);
    EXPECT_FALSE(IsErr(Call(m, "SetBonePos", pos)));
    // The position shows at once because it was set before the first bone query at this clock
    // value.
    ExpectAt(m->get_CurBoneMatrix(1), 2, 3, 4, "the controlled position");
    script::ARGS rot(1L);
    for (double v : {0.0, 0.0, M_PI / 2})
        rot.add(v);
    EXPECT_FALSE(IsErr(Call(m, "SetBoneRot", rot)));
    // The bones answer for their last time: a new frame shows the turn.
    Window::CURTIME += 20;
    // The turn was set after the bones had been asked at the old time. Moving the clock by 20 and
    // updating makes them work it out again.
    m->update();
    const K3Matrix4* turned = m->get_CurBoneMatrix(1);
    ASSERT_NE(turned, nullptr);
    // A quarter turn about z takes _11 to the cosine of 90 degrees, 0.
    EXPECT_NEAR(std::fabs(turned->_11), 0, 1e-4f) << "turned a quarter about z";
    ExpectAt(turned, 2, 3, 4, "still there");
    // A bone the skeleton does not have changes nothing.
    EXPECT_EQ(m->set_BoneCtrl(9, 1, 0), m->get_BoneCtrl(9));
    m->SetBonePos(-3, 1, 1, 1);
}

TEST_F(SkinModels, SlotAndPartIndicesTheModelDoesNotHaveAreRefused)
{
    LM3D_SkinModel* m = Loaded();
    // Slot counts a character could not use change nothing.
    Run("m.SkinCount = -1; a = m.SkinCount; m.SkinCount = 100000000; b = m.SkinCount;");
    EXPECT_EQ(Var("a")->to_long(), 1);
    EXPECT_EQ(Var("b")->to_long(), 1);
    // A refused count answers the one still in force, 1. As 257 is refused along with the huge
    // values, the limit lies below it.
    EXPECT_EQ(m->set_SkinCount(0xFFFFFFFFu), 1u);
    EXPECT_EQ(m->set_SkinCount(257), 1u);
    EXPECT_EQ(m->get_SkinCount(), 1u);
    EXPECT_EQ(m->set_HideSkin(0, 1), 1);
    EXPECT_EQ(m->get_HideSkin(0), 1);
    // The setter answers the state that results, so hiding slot 1 of a one-slot model gives 0.
    // 0xFFFFFFFF is what -1 becomes as an unsigned index.
    EXPECT_EQ(m->set_HideSkin(1, 1), 0);
    EXPECT_EQ(m->set_HideSkin(0xFFFFFFFFu, 1), 0);
    EXPECT_EQ(m->get_HideSkin(1), 0);
    EXPECT_EQ(m->get_HideSkin(0xFFFFFFFFu), 0);

    // Two parts: 0 and 1.
    K3Matrix4 moved = K3Matrix4::IDENTITY;
    moved._41 = 7;
    // Returns a reference to the argument, hence the comparison of addresses.
    EXPECT_EQ(&m->set_ActPartMatrix(1, moved), &moved);
    EXPECT_FLOAT_EQ(m->get_ActPartMatrix(1)._41, 7);
    // From C++ a part past the end is ignored silently, and reading it gives the shared identity
    // matrix.
    m->set_ActPartMatrix(2, moved);
    EXPECT_EQ(&m->get_ActPartMatrix(2), &K3Matrix4::IDENTITY);
    EXPECT_EQ(&m->get_ActPartMatrix(0xFFFFFFFFu), &K3Matrix4::IDENTITY);

    // The text lists the sixteen elements row by row, so the last four, 3, 4, 5 and 1, are the
    // translation row and _42 becomes 4.
    Run("p = m.getActPartMatrix(1); m.setActPartMatrix(0, \"1,0,0,0,0,1,0,0,0,0,1,0,3,4,5,1\");");
    D3DMATRIX p{};
    ASSERT_TRUE(_FromScriptObject(Var("p").get(), p));
    EXPECT_FLOAT_EQ(p._41, 7);
    EXPECT_FLOAT_EQ(m->get_ActPartMatrix(0)._42, 4);
    // The same bad parts that C++ callers have ignored come back to a script as errors: one past
    // the end, negative, and far out of range.
    for (long bad : {2L, -1L, 100000L})
    {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(IsErr(Call(m, "getActPartMatrix", script::ARGS(bad))));
        script::ARGS set(bad);
        set.add("1,0,0,0,0,1,0,0,0,0,1,0,3,4,5,1");
        EXPECT_TRUE(IsErr(Call(m, "setActPartMatrix", set)));
    }
    // Part 1 still has the 7 set above, so the refused calls did not spill into a valid part.
    EXPECT_FLOAT_EQ(m->get_ActPartMatrix(1)._41, 7);
}

TEST_F(SkinModels, TranslucentModelsBelowAlpha223CastNoShadow)
{
    LM3D_SkinModel* m = Loaded();
    struct Row
    {
        uint32_t colour;
        bool shadowPass;
        int drawn;
    };
    // The top byte is the alpha. 0xDE is 222 and is left out of the shadow pass, 0xDF is 223 and
    // is drawn. The third row repeats 222 outside the shadow pass, where it is drawn as usual.
    for (const Row& r : {Row{0xDEFFFFFFu, true, 0}, Row{0xDFFFFFFFu, true, 1}, Row{0xDEFFFFFFu, false, 1},
                         Row{0x00FFFFFFu, true, 0}, Row{0xFFFFFFFFu, true, 1}})
    {
        SCOPED_TRACE(r.colour);
        m->set_CustomColor(r.colour);
        LM3D_Scene::g_bRenderShadow = r.shadowPass;
        EXPECT_EQ(Render(m), r.drawn);
    }
    // The shadow flag is cleared first, so that the 0 below comes from visibility alone.
    LM3D_Scene::g_bRenderShadow = false;
    m->setVisible(false);
    EXPECT_EQ(Render(m), 0);
}

TEST_F(SkinModels, AlphaScalesTheSkinsMaterialsAndOneRestoresTheFilesValues)
{
    LM3D_SkinModel* m = Loaded();
    k3d::model::_SkinInst* inst = m->get_SkinPlayer()->get_SkinInst(0);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->m_MtlSet.GetCount(), 1u);
    k3d::_MtlAtom& atom = inst->m_MtlSet[0];
    // Records the starting state from the file, alpha 200 with blending off, that the later steps
    // are measured against.
    ASSERT_EQ(atom.m_dwRefColor >> 24, 0xC8u) << "the file's alpha";
    ASSERT_FALSE(atom.Mtl.get_Alpha()) << "the file's blending off";

    m->set_CustomColor(0x80FFFFFFu); // 128 / 255
    // 200 * 128 / 255 is about 100.4, cut to 100.
    EXPECT_EQ(atom.m_dwRefColor >> 24, uint32_t(0xC8 * (128.0f / 255.0f)));
    EXPECT_TRUE(atom.Mtl.get_Alpha()) << "blending on";
    EXPECT_TRUE(atom.Mtl.dwSwitch & 0x100u);
    // Scaled from the file's value each time, not from the last one.
    m->set_CustomColor(0x80FFFFFFu);
    // Scaling the last result again would give 50 here instead of 100.
    EXPECT_EQ(atom.m_dwRefColor >> 24, uint32_t(0xC8 * (128.0f / 255.0f)));
    // Full alpha restores both the number and the blending flag, so the model has to keep the
    // file's values aside.
    m->set_CustomColor(0xFFFFFFFFu);
    EXPECT_EQ(atom.m_dwRefColor >> 24, 0xC8u);
    EXPECT_FALSE(atom.Mtl.get_Alpha()) << "the file's flag again";
    // The custom colours above had white in their lower bits, and none of it reached the material.
    EXPECT_EQ(atom.m_dwRefColor & 0xFFFFFFu, 0u) << "the colour bits stay";
}

TEST_F(SkinModels, TheShaderOfTheModelGoesIntoNewSkins)
{
    LM3D_SkinModel* m = MakeUnder<LM3D_SkinModel>("m");
    m->set_SkinCount(2);
    // Set before the skin is loaded: the model remembers the shader and applies it when the slot
    // is filled.
    m->SetShader(5, 2);
    m->set_Skin(1, files.skin.c_str(), true);
    ASSERT_EQ(m->get_SkinPlayer()->get_MtlCount(1), 1u);
    EXPECT_EQ(m->get_SkinPlayer()->get_Mtl(1, 0)->m_uShader, 5u);
    EXPECT_EQ(m->get_SkinPlayer()->get_Mtl(1, 0)->m_uTechnique, 2u);
    // Without a shader the skin keeps its own.
    LM3D_SkinModel* plain = MakeUnder<LM3D_SkinModel>();
    plain->set_SkinCount(1);
    plain->set_Skin(0, files.skin.c_str(), true);
    EXPECT_EQ(plain->get_SkinPlayer()->get_Mtl(0, 0)->m_uShader, 0u);
    // The model has one slot, and setting slot 4 does not make it grow.
    plain->set_Skin(4, files.skin.c_str(), true);
    EXPECT_EQ(plain->get_SkinPlayer()->get_SkinCount(), 1u) << "a slot past the count is ignored";
}

TEST_F(SkinModels, TheLastLoopsEndRunsTheScriptEventOnceWhileDrawn)
{
    auto* m = Loaded<CountingSkin>();
    // The script belongs to the model, so its variables are read with the model's getOwnVar and
    // not the window's. arg starts at -1 to tell an event with argument 0 from no event.
    m->scripttxt("var ended = 0; var arg = -1; void OnAniLoopsEnd(a) { ended = ended + 1; arg = a; }", "skin.gml");
    LM3D_AniCtrl* c = m->get_AniCtrl();
    c->set_Loopes(1);
    c->Start();
    // The single loop of 800 ends between the second frame, at 600, and the third, at 900. The
    // frames after that, up to 1800, would show an end that is reported again.
    for (int frame = 1; frame <= 6; ++frame)
    {
        Window::CURTIME += 300;
        m->update();
        Render(m);
    }
    EXPECT_EQ(m->ends, 1);
    EXPECT_EQ(m->getOwnVar("ended")->to_long(), 1);
    EXPECT_EQ(m->getOwnVar("arg")->to_long(), 0);
}

TEST_F(SkinModels, TheSaveEventWritesASkinOrTheWholeModelAndRefusesAnEmptySlot)
{
    LM3D_SkinModel* m = Loaded();
    // Adds an empty second slot: the whole model must be saved with it, and saving that slot alone
    // must be refused.
    m->set_SkinCount(2);
    const std::string whole = files.dir + "/whole.kms";
    // The index 0xFFFFFFFF selects the whole model; other values name one slot.
    ASSERT_TRUE(m->SaveToFile(whole.c_str(), 0xFFFFFFFFu, 0));
    const std::string wholeText = FileText(whole);
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::Bytes(wholeText.begin(), wholeText.end()));
    ASSERT_NE(doc.get(), nullptr) << "an XBC file";
    k3d::model::_SkinMuster muster(LM3D_Device::GetDevice());
    ASSERT_EQ(muster.Load(doc.get(), "whole.kms", 0), 1);
    EXPECT_EQ(muster.get_Player()->get_BoneCount(), 2u);
    // The empty slot survives the round trip, as the count read back is still 2.
    EXPECT_EQ(muster.get_Player()->get_SkinCount(), 2u);
    EXPECT_NE(muster.get_Player()->get_Skin(0), nullptr);
    EXPECT_EQ(muster.get_Player()->get_ActDuration(1), 800);
    muster.FinalCleanup();

    const std::string one = files.dir + "/one.k3skn";
    ASSERT_TRUE(m->SaveToFile(one.c_str(), 0, 0));
    const std::string oneText = FileText(one);
    EXPECT_EQ(oneText.compare(0, 4, " XBC"), 0) << "the XBC header";
    REF<XbcFile> skin = modeltest::ReadBack(modeltest::Bytes(oneText.begin(), oneText.end()));
    ASSERT_NE(skin.get(), nullptr);
    k3d::model::_SkinMesh mesh(LM3D_Device::GetDevice());
    EXPECT_EQ(mesh.Load(skin.get(), "one", 0), 1);
    mesh.FinalCleanup();

    // An empty slot or one past the count writes nothing; the old file stays.
    const std::string before = FileText(one);
    // Slot 1 is empty and slot 2 is past the count. 0xFFFFFFFE lies next to the value for the
    // whole model and must not be taken for it.
    for (unsigned slot : {1u, 2u, 0xFFFFFFFEu})
    {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(m->SaveToFile(one.c_str(), slot, 0));
        EXPECT_EQ(FileText(one), before);
        // A name not used before shows that a refused save does not even create the file.
        EXPECT_FALSE(m->SaveToFile((files.dir + "/empty.k3skn").c_str(), slot, 0));
    }
    EXPECT_FALSE(std::filesystem::exists(files.dir + "/empty.k3skn"));
    // Other events go to the render-able.
    Event edit(Event::EVENT_PROPERTY_EDIT, 0, 0);
    EXPECT_TRUE(m->OnEvent(edit.message, &edit));
    // The event comes back carrying the player's address, which shows that the player was the
    // render-able that answered it.
    EXPECT_EQ(edit.lParam, reinterpret_cast<intptr_t>(m->get_SkinPlayer()));
}

// The animation control is a child that holds its parent. In the tree the
// parent's tidy pass drops a deleted model's children first; a model that
// no tidy pass reaches (its children are never tidied) must not be kept
// alive by its control either.
TEST_F(SkinModels, ADeletedModelGoesWithItsLastReferenceDespiteItsControl)
{
    struct TrackedSkin : LM3D_SkinModel
    {
        // Must be set right after construction, because the destructor writes through it without a
        // check.
        bool* gone = nullptr;
        ~TrackedSkin() override { *gone = true; }
    };
    struct TrackedFrame : LM3D_FModel
    {
        bool* gone = nullptr;
        ~TrackedFrame() override { *gone = true; }
    };
    // Declared outside the block below, so the flags still exist when the objects are destroyed at
    // its end.
    bool skinGone = false, frameGone = false;
    {
        // This holder is meant to be the last reference once the parent has let go, so leaving the
        // block should destroy the model.
        script::VREFT<TrackedSkin> skin(new TrackedSkin());
        skin->gone = &skinGone;
        script::VREFT<TrackedFrame> frame(new TrackedFrame());
        frame->gone = &frameGone;
        skin->setParent(parent.get(), nullptr);
        frame->setParent(parent.get(), nullptr);
        skin->OnCreat();
        frame->OnCreat();
        // Makes sure there is a control at all; without one the test would prove nothing.
        ASSERT_NE(skin->get_AniCtrl(), nullptr);
        ASSERT_NE(frame->get_AniCtrl(), nullptr);
        skin->del();
        frame->del();
        // Dropped from the parent's list, their own children left as they are.
        for (Item* item : {static_cast<Item*>(skin.get()), static_cast<Item*>(frame.get())})
        {
            // Does by hand the part of the tidy pass that concerns the parent, leaving the model's
            // children alone. The control therefore still points at its parent when the holder
            // goes.
            parent->remove(item);
            item->_setRelaseType(ItemActive::ITEMRELEASE_RELEASED);
        }
    }
    EXPECT_TRUE(skinGone);
    EXPECT_TRUE(frameGone);
}

TEST_F(SkinModels, TheScriptsFileNamesOpenAsWrittenBesideTheirLowerCaseTwins)
{
    modeltest::SkeletonSpec four;
    // Four bones against two in the other file, so the bone count tells which of the two was
    // opened.
    four.parts = {modeltest::Part(0)};
    for (int i = 0; i < 4; ++i)
        four.bones.push_back(modeltest::Bone(u"b" + std::u16string(1, char16_t(u'0' + i)), i - 1));
    lm3dtest::WriteBytes(files.dir + "/bones.k3ske", modeltest::SkeletonFile(four));
    // copy_file fails when the target exists, so the test directory must be on a file system that
    // tells upper from lower case.
    std::filesystem::copy_file(files.skeleton, files.dir + "/Bones.k3ske");
    LM3D_SkinModel* m = MakeUnder<LM3D_SkinModel>("m");
    Run(("m.Skeleton = \"" + files.dir + "/Bones.k3ske\"; n = m.BoneCount;").c_str());
    EXPECT_DOUBLE_EQ(Var("n")->to_double(), 2) << "Bones.k3ske, not bones.k3ske";
    // The generated bones are called b0 to b3, so finding this name confirms the file a second
    // way.
    EXPECT_EQ(m->FindBoneByName("upper"), 1);
}
