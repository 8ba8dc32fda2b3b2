// Bone particles from scripts on the null device with the item clock set by
// the test: the bone controller and animation items (alerts for too few
// arguments, both key forms, saving and loading sets), and the bone
// particle object (bones in both forms, render-ables placed by name and by
// id, attached children, the elapsed clock, the movable's bone link, an
// edited effect saved and loaded back).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "k3dboneparticle.h"
#include "lm3dboneparticle.h"
#include "lm3dfmodel.h"
#include "lm3dmovabletest.h"
#include "lm3dnames.h"
#include "lm3dstart.h"
#include "scriptvalue.h"
#include "window.h"
#include "winmsgbox.h"

namespace
{
using script::VREF;

// A render-able that counts its frames and draws.
class CountingModel : public LM3D_RenderAble
{
public:
    // Counts first and then runs the base update, so a counted item still works as an ordinary
    // render-able in the tests that read its world matrix.
    void update() override
    {
        ++updates;
        LM3D_RenderAble::update();
    }
    // Counts the call and reports 1 without passing it to the base class, so nothing is drawn and
    // the arguments are ignored.
    int OnRender(k3d::_Device*, unsigned long, int, k3d::_LightList&) override
    {
        ++renders;
        return 1;
    }
    int updates = 0;
    int renders = 0;
};

// Registered as "fmodel" by a test: keeps the file it was given.
class SourceModel : public LM3D_RenderAble
{
    LM3D_SCRIPT_CLASS(SourceModel, LM3D_RenderAble)

public:
    // Records the name and does not call the base class, so the names in the tests need no file
    // behind them. A null name is kept as an empty string, because a std::string must not be built
    // from null.
    void setSrc(const char* file) override { sources.emplace_back(file ? file : ""); }
    // Static because the children are created by kind name inside the effect and the test holds no
    // pointer to them. It outlives each test, so a test that reads it clears it first.
    static std::vector<std::string> sources;
};
std::vector<std::string> SourceModel::sources;
const script::MemberTable& SourceModel::scriptMemberTable()
{
    // The empty list adds no script members; the table only names LM3D_RenderAble as the base. It
    // is built once, on the first call.
    static const script::MemberTable t = script::MemberTable::make<SourceModel, LM3D_RenderAble>({});
    return t;
}

VREF L(long v)
{
    return VREF(new script::LongObject(v));
}
VREF D(double v)
{
    return VREF(new script::DoubleObject(v));
}
VREF S(const std::string& s)
{
    return VREF(new script::StringObject(s.c_str()));
}

// Calls a script method by its id with exactly the given number of arguments, which the tests on
// argument counts rely on. The raw pointers are borrowed from values; that vector is taken by
// value and lives until the call has returned.
script::CFUNRESULT Call(Item& o, int id, std::vector<VREF> values)
{
    std::vector<script::ScriptObject*> raw;
    for (VREF& v : values)
        raw.push_back(v.get());
    return o.script_callfunc(id, script::Argument(raw.data(), int(raw.size())), nullptr);
}

// Gives -999 for a result without a value, so a test can tell that case from the -1 with which the
// methods refuse a call.
long Long(const script::CFUNRESULT& r)
{
    return r.value() ? r.value()->to_long() : -999;
}

// n numbers first, first + 1, ...
std::vector<VREF> Numbers(int n, double first = 1)
{
    std::vector<VREF> out;
    for (int i = 0; i < n; ++i)
        out.push_back(D(first + i));
    return out;
}

class BoneScripts : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        MovableWindow::SetUp();
        // Set after the base SetUp so that this value is the one in force when a test creates its
        // items. Elapsed times are then exact differences from 100000.
        Window::CURTIME = 100000;
        // The children are made by their script names.
        Lumo3DRegisterClasses(Lumo3DClassTable(), &script::ScrivoObject::addClass);
        // The process id keeps test processes that run at the same time out of each other's files.
        // Tests in one process reuse the name, since TearDown removes the directory.
        dir = std::filesystem::temp_directory_path() / ("lm3dboneps_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // Alerts land in the vector instead of opening a box, and 1 is returned as the box's
        // answer. The lambda holds this, so the hook must be taken out before the fixture goes.
        previous = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& c)
            {
                alerts.emplace_back(c.text);
                return 1;
            });
        // String 3 becomes the text of the rotation alert that the first test compares. The size
        // passed below is one less than the array, which leaves out the terminating zero.
        const char strings[] = "3 rotation needs four\r\n";
        Lumo3DStrings().LoadStringResFromMemory(strings, int(sizeof strings - 1));
    }
    void TearDown() override
    {
        platform_win::SetMessageBoxHook(previous);
        MovableWindow::TearDown();
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not turn a passed test into a failure.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Path(const char* name) { return (dir / name).string(); }
    LM3D_BoneParticle* Effect(const char* var = "e") { return MakeUnder<LM3D_BoneParticle>(var); }
    // Adds a bone by the vector form at position (x, 0, 0).
    void AddBone(LM3D_BoneParticle* e, long id, const char* name, double x)
    {
        // Eleven arguments: id, name, then rotation, scale and position with three numbers each.
        // Rotation 0 and scale 1 leave a pure shift along x, so a follower's expected world
        // position can be read straight from x.
        std::vector<VREF> args = {L(id), S(name), D(0), D(0), D(0), D(1), D(1), D(1), D(x), D(0), D(0)};
        EXPECT_EQ(Long(Call(*e, lm3dname::AddBone, args)), 1);
    }

    std::filesystem::path dir;
    std::vector<std::string> alerts;
    platform_win::MessageBoxHook previous;
};

// ---- controllers and animation sets ----

TEST_F(BoneScripts, ControllersAlertForTooFewArgumentsAndTakeBothKeyForms)
{
    auto* c = MakeUnder<LM3D_BoneControllerScript>("c");
    // One argument short of the four needed: the call is an error and shows string 3. The same
    // method with four arguments, just below, gets past the count and gives NORUN, because no
    // animation has been created.
    EXPECT_TRUE(Call(*c, lm3dname::SetBoneAnimationRotation, {D(0), D(1), D(0)}).isError());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "rotation needs four");
    // No controller yet: refused without an alert.
    EXPECT_EQ(Call(*c, lm3dname::SetBoneAnimationRotation, {D(0), D(1), D(0), L(1)}).state(),
              script::CFUNRESULT::NORUN);
    // Ten numbers are a complete vector key (time plus three triples), so the error comes from the
    // lacking controller and not from the count. The alert count therefore stays at 1.
    EXPECT_TRUE(Call(*c, lm3dname::AddBoneAnimationKey, Numbers(10)).isError());
    EXPECT_EQ(alerts.size(), 1u);
    // A bone id without the second argument is too few, which gives the second alert.
    EXPECT_TRUE(Call(*c, lm3dname::CreateAnimation, {L(4)}).isError());
    EXPECT_EQ(alerts.size(), 2u);

    // The first argument is the bone id. The second chooses the kind: 1 gives a controller that
    // takes keys, 0, used further down, one that takes rules.
    ASSERT_FALSE(Call(*c, lm3dname::CreateAnimation, {L(4), L(1)}).isError());
    ASSERT_NE(c->get_Controller(), nullptr);
    EXPECT_EQ(c->get_Controller()->GetBoneID(), 4);
    // 16 arguments: the vector form (time, rotation, scale, position); the
    // last six are not read.
    std::vector<VREF> vectors = {L(100), D(0), D(0), D(0), D(2), D(2), D(2), D(7), D(8), D(9)};
    for (int i = 0; i < 6; ++i)
        vectors.push_back(D(55));
    EXPECT_FALSE(Call(*c, lm3dname::AddBoneAnimationKey, vectors).isError());
    K3Matrix4 m;
    // Asked at exactly the key's time, so no blending with another key enters the result. With no
    // rotation the scale 2 stands on the diagonal and the position 7, 8, 9 in the last row; a 55
    // here would mean that the tail had been read.
    ASSERT_TRUE(c->get_Controller()->FindKeyValues(100, m));
    EXPECT_FLOAT_EQ(m.m[0][0], 2);
    EXPECT_FLOAT_EQ(m.m[3][0], 7);
    EXPECT_FLOAT_EQ(m.m[3][2], 9);
    // 17: the matrix, row by row.
    std::vector<VREF> matrix = {L(200)};
    // The vector returned by Numbers lives until the loop ends, so binding its elements by
    // reference is valid; push_back copies the handles.
    for (VREF& v : Numbers(16))
        matrix.push_back(v);
    EXPECT_FALSE(Call(*c, lm3dname::AddBoneAnimationKey, matrix).isError());
    ASSERT_TRUE(c->get_Controller()->FindKeyValues(200, m));
    // Reads the matrix as 16 floats in a row. Element i was given as i + 1, so a transposed matrix
    // would already fail at i = 1, with 5 in place of 2.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ((&m.m[0][0])[i], float(i + 1));

    // A rule controller takes the rules.
    ASSERT_FALSE(Call(*c, lm3dname::CreateAnimation, {L(4), L(0)}).isError());
    EXPECT_FALSE(Call(*c, lm3dname::SetBoneAnimationRotation, {D(0), D(3), D(0), L(1)}).isError());
    // Nine numbers and a closing flag make ten arguments. The ninth number, 9, must arrive in
    // MoveMin.z, which fixes the order in which the triples are read.
    std::vector<VREF> move = Numbers(9);
    move.push_back(L(0));
    EXPECT_FALSE(Call(*c, lm3dname::SetBoneAnimationMove, move).isError());
    EXPECT_FLOAT_EQ(c->get_Controller()->GetRule()->RotationSpeed.y, 3);
    EXPECT_EQ(c->get_Controller()->GetRule()->RotationFlag, 1);
    EXPECT_FLOAT_EQ(c->get_Controller()->GetRule()->MoveMin.z, 9);
}

TEST_F(BoneScripts, AnimationsKeepTheLastControllerOfABoneAndSaveAndLoad)
{
    auto* anim = MakeUnder<LM3D_BoneAnimationScript>("a");
    auto* first = MakeUnder<LM3D_BoneControllerScript>("c1");
    auto* second = MakeUnder<LM3D_BoneControllerScript>("c2");
    EXPECT_EQ(Long(Call(*anim, lm3dname::AddBoneController, {VREF(first)})), -1) << "no set yet";
    // SetEditMode(1) creates the set that was lacking above. Both controllers are for bone 3 and
    // only c2 gets keys, so the loaded file can show which of them was saved. Passing the
    // animation itself as a controller is refused with -1, though it is a script item too.
    Run("a.SetEditMode(1); c1.CreateAnimation(3, 1); c2.CreateAnimation(3, 1);"
        "c2.AddBoneAnimationKey(0, 0,0,0, 1,1,1, 0,0,0); c2.AddBoneAnimationKey(500, 0,0,0, 1,1,1, 0,5,0);"
        "r1 = a.AddBoneController(c1); r2 = a.AddBoneController(c2); bad = a.AddBoneController(a);");
    EXPECT_EQ(Var("r1")->to_long(), 1);
    EXPECT_EQ(Var("r2")->to_long(), 1);
    EXPECT_EQ(Var("bad")->to_long(), -1);
    ASSERT_NE(anim->get_Set(), nullptr);
    EXPECT_TRUE(anim->get_Set()->GetEditMode());
    // The second add also answered 1: it replaced the first controller of bone 3 instead of being
    // refused as a duplicate.
    EXPECT_EQ(anim->get_Set()->FindController(3), second->get_Controller());

    const std::string file = Path("walk.bpa");
    Run(("r = a.SaveAnimation(\"" + file + "\");").c_str());
    EXPECT_EQ(Var("r")->to_long(), 1);
    auto* loaded = MakeUnder<LM3D_BoneAnimationScript>("b");
    Run(("b.src = \"" + file + "\";").c_str());
    ASSERT_NE(loaded->get_Set(), nullptr);
    ASSERT_NE(loaded->get_Set()->FindController(3), nullptr);
    // Two keys, at 0 and 500, can only be those of c2, since c1 never had one.
    EXPECT_EQ(loaded->get_Set()->FindController(3)->GetKeys().size(), 2u);
    // Edit mode drops the loaded set for a new empty one.
    k3d::PSBoneAnimationManager* was = loaded->get_Set();
    Run("b.SetEditMode(1);");
    ASSERT_NE(loaded->get_Set(), nullptr);
    EXPECT_NE(loaded->get_Set(), was);
    EXPECT_TRUE(loaded->get_Set()->GetControllers().empty());
    // A file that is not there leaves no set at all: the empty one made by edit mode is dropped
    // and not kept as a fallback.
    Run(("b.src = \"" + Path("absent.bpa") + "\";").c_str());
    EXPECT_EQ(loaded->get_Set(), nullptr);
}

// ---- the bone particle ----

TEST_F(BoneScripts, BonesComeInTheVectorOrTheMatrixForm)
{
    LM3D_BoneParticle* e = Effect();
    k3d::BoneParticle* fx = e->get_Effect();
    ASSERT_NE(fx, nullptr);
    // Four arguments fit neither form, and the check after it makes sure that no half-made bone
    // was left in the effect.
    EXPECT_EQ(Long(Call(*e, lm3dname::AddBone, {L(1), S("a"), D(0), D(0)})), -1);
    EXPECT_TRUE(fx->GetBones().empty());
    // 17 arguments: the vectors; the rest are not read.
    std::vector<VREF> vectors = {L(1), S("a"), D(0), D(0), D(0), D(2), D(2), D(2), D(4), D(5), D(6)};
    for (int i = 0; i < 6; ++i)
        vectors.push_back(D(99));
    EXPECT_EQ(Long(Call(*e, lm3dname::AddBone, vectors)), 1);
    std::vector<VREF> matrix = {L(2), S("b")};
    for (VREF& v : Numbers(16))
        matrix.push_back(v);
    EXPECT_EQ(Long(Call(*e, lm3dname::AddBone, matrix)), 1);
    ASSERT_EQ(fx->GetBones().size(), 2u);
    const K3Matrix4& a = fx->FindBone(1)->GetLocalMat();
    EXPECT_FLOAT_EQ(a.m[0][0], 2);
    EXPECT_FLOAT_EQ(a.m[3][0], 4);
    EXPECT_FLOAT_EQ(a.m[3][2], 6);
    const K3Matrix4& b = fx->FindBone(2)->GetLocalMat();
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ((&b.m[0][0])[i], float(i + 1));
    EXPECT_EQ(Long(Call(*e, lm3dname::AddBoneRelation, {L(1)})), -1);
    EXPECT_EQ(Long(Call(*e, lm3dname::RefurbishBone, {})), 1);
}

TEST_F(BoneScripts, ANameIsResolvedOnceAnIdEveryFrame)
{
    LM3D_BoneParticle* e = Effect();
    auto* byName = MakeUnder<CountingModel>("n");
    auto* byId = MakeUnder<CountingModel>("i");
    // Both links are made before bone 7 exists. The order is the point of the test: the name
    // lookup fails now and is not repeated, while the id is looked up again in the update.
    Run("e.AddRenderAble(n, \"late\"); e.AddRenderAble(i, 7);");
    AddBone(e, 7, "late", 3);
    e->update();
    // The world matrix is brought up to date before it is read; the effect has to be updated
    // first, since the link takes its position from there.
    byName->CheckMatrix();
    byId->CheckMatrix();
    EXPECT_FLOAT_EQ(byName->get_WorldMatrix().m[3][0], 0) << "the name had no bone when linked";
    EXPECT_FLOAT_EQ(byId->get_WorldMatrix().m[3][0], 3);
    auto* link = dynamic_cast<LM3D_ParticleLink_Bone*>(byName->get_Link());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->get_BoneID(), -1);
}

TEST_F(BoneScripts, PlacedRenderAblesAreUpdatedAndDrawnOncePerPlacement)
{
    LM3D_BoneParticle* e = Effect();
    AddBone(e, 1, "b", 0);
    auto* m = MakeUnder<CountingModel>("m");
    auto* linked = MakeUnder<CountingModel>("k");
    // The same item is placed twice, once by bone name and once by id, and each placement is an
    // entry of its own. The third call goes the other way round: the movable links itself and the
    // effect's list does not grow.
    Run("e.AddRenderAble(m, \"b\"); e.AddRenderAble(m, 1); k.LinkParticleBone(e, \"b\");");
    EXPECT_EQ(e->get_RenderAbles().size(), 2u);
    // Clears what creation and linking may have counted, so the numbers below come from this one
    // update and this one draw.
    m->updates = linked->updates = 0;
    e->update();
    k3d::_LightList lights;
    EXPECT_EQ(e->OnRender(LM3D_Device::GetDevice(), 1, 0, lights), 1);
    EXPECT_EQ(m->updates, 2);
    EXPECT_EQ(m->renders, 2);
    // Linked by the movable's method: it follows, but the effect neither
    // updates nor draws it.
    EXPECT_EQ(linked->updates, 0);
    EXPECT_EQ(linked->renders, 0);
    // An identity with 4 in the last row's second column: the bone moves up by 4. The item linked
    // from its own side must follow after the effect's update, although the effect does not update
    // it.
    e->get_Effect()->FindBone(1)->SetLocalMat(K3Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1));
    e->update();
    linked->CheckMatrix();
    EXPECT_FLOAT_EQ(linked->get_WorldMatrix().m[3][1], 4);
}

TEST_F(BoneScripts, TheElapsedTimeIsTheItemClocksStep)
{
    LM3D_BoneParticle* e = Effect();
    Window::CURTIME += 25;
    e->update();
    EXPECT_EQ(e->get_Elapsed(), 25) << "since construction";
    // The second step gives 40 and not 65: the time is counted from the previous update, not from
    // construction.
    Window::CURTIME += 40;
    e->update();
    EXPECT_EQ(e->get_Elapsed(), 40);
}

TEST_F(BoneScripts, AttachedChildrenTakeTheirDefaultsAndTheKindAsWritten)
{
    LM3D_BoneParticle* e = Effect();
    Run("e.SetEditMode = 1; e.path = \"fx\";");
    AddBone(e, 1, "b", 0);
    const int before = e->node_size();
    // The kind is written with a capital P and matches nothing. The call still answers 1, but it
    // makes no child and, as the three records below show, records nothing.
    Run("r = e.AttachRenderAble(\"Particle\", \"spark.k3p\", \"b\");");
    EXPECT_EQ(Var("r")->to_long(), 1);
    EXPECT_EQ(e->node_size(), before) << "created nothing";
    // After kind, file and bone come position, rotation and scale, each used only as a whole
    // triple. The first call has a lone 1, so its position stays 0; the second has 1, 2, 3 and
    // then two numbers, so its rotation stays 0; the third gives all nine. Two arguments are too
    // few and give -1.
    Run("r = e.AttachRenderAble(\"fmodel\", \"a.k3f\", \"b\", 1);"
        "e.AttachRenderAble(\"fmodel\", \"b.k3f\", \"b\", 1, 2, 3, 4, 5);"
        "e.AttachRenderAble(\"fmodel\", \"c.k3f\", \"b\", 1, 2, 3, 0.5, 0, 0, 2, 2, 2);"
        "short = e.AttachRenderAble(\"fmodel\", \"d.k3f\");");
    EXPECT_EQ(Var("short")->to_long(), -1);
    ASSERT_EQ(e->get_RenderAbles().size(), 3u);
    const auto& records = e->get_Effect()->GetRes()->GetRenderAbles();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_STREQ(records[0].File, "a.k3f") << "recorded without the path";
    EXPECT_FLOAT_EQ(records[0].Position.x, 0);
    EXPECT_FLOAT_EQ(records[0].Scale.y, 1);
    EXPECT_FLOAT_EQ(records[1].Position.z, 3);
    EXPECT_FLOAT_EQ(records[1].Rotation.x, 0) << "an incomplete triple is not read";
    EXPECT_FLOAT_EQ(records[2].Rotation.x, 0.5f);
    EXPECT_FLOAT_EQ(records[2].Scale.z, 2);
    // The child's local matrix: scaled by 2, at (1, 2, 3).
    const K3Matrix4& local = e->get_RenderAbles()[2]->get_Matrix();
    EXPECT_NEAR(local.m[3][0], 1, 1e-5f);
    EXPECT_NEAR(local.m[3][2], 3, 1e-5f);
    // The length of the second row is the y scale. A rotation does not change it, so 2 is expected
    // whatever angle the 0.5 stands for.
    EXPECT_NEAR(std::sqrt(local.m[1][0] * local.m[1][0] + local.m[1][1] * local.m[1][1] +
                          local.m[1][2] * local.m[1][2]),
                2, 1e-5f);
}

TEST_F(BoneScripts, ThePathRunsIntoTheFileNamesAsWritten)
{
    // Replaces the class behind the kind name "fmodel", so the effect creates the recording class.
    // The registration outlasts this test's items, so the ordinary table is registered again
    // before the checks.
    const lumo2::PluginClass rows[] = {lumo2::pluginClass<SourceModel>("fmodel")};
    Lumo3DRegisterClasses(rows, &script::ScrivoObject::addClass);
    SourceModel::sources.clear();
    LM3D_BoneParticle* e = Effect();
    // Path and file are joined without a separator: "fx" and "a.k3f" give "fxa.k3f". The script
    // property and SetPath set the same path. The effect has no bone "b", yet the children are
    // made and kept.
    Run("e.AttachRenderAble(\"fmodel\", \"a.k3f\", \"b\"); e.path = \"fx/\";"
        "e.AttachRenderAble(\"fmodel\", \"a.k3f\", \"b\"); e.SetPath(\"fx\");"
        "e.AttachRenderAble(\"fmodel\", \"a.k3f\", \"b\");");
    Lumo3DRegisterClasses(Lumo3DClassTable(), &script::ScrivoObject::addClass);
    EXPECT_EQ(SourceModel::sources, (std::vector<std::string>{"a.k3f", "fx/a.k3f", "fxa.k3f"}));
    EXPECT_EQ(e->get_RenderAbles().size(), 3u);
}

TEST_F(BoneScripts, AnEditedEffectSavesAndLoadsBack)
{
    LM3D_BoneParticle* e = Effect();
    Run("e.SetEditMode(1);");
    AddBone(e, 1, "root", 0);
    AddBone(e, 2, "tip", 5);
    // The unknown kind "other" is attached to show that it does not reach the file: one
    // render-able comes back after loading.
    Run("e.AddBoneRelation(1, 2); e.RefurbishBone(); e.AttachRenderAble(\"fmodel\", \"ring.k3f\", \"tip\", 0, 1, 0);"
        "e.AttachRenderAble(\"other\", \"x\", \"tip\");");
    const std::string file = Path("edited.bpt");
    Run(("r = e.SaveBoneParticle(\"" + file + "\");").c_str());
    EXPECT_EQ(Var("r")->to_long(), 1);
    ASSERT_TRUE(std::filesystem::exists(file));

    LM3D_BoneParticle* back = Effect("f");
    Run(("r = f.src(\"" + file + "\");").c_str());
    EXPECT_EQ(Var("r")->to_long(), 1);
    k3d::BoneParticle* fx = back->get_Effect();
    ASSERT_EQ(fx->GetBones().size(), 2u);
    EXPECT_EQ(fx->FindBone("tip")->GetParent(), fx->FindBone("root"));
    ASSERT_EQ(fx->GetRes()->GetRelations().size(), 1u);
    ASSERT_EQ(back->get_RenderAbles().size(), 1u);
    EXPECT_NE(dynamic_cast<LM3D_FModel*>(back->get_RenderAbles()[0].get()), nullptr);
    back->update();
    back->get_RenderAbles()[0]->CheckMatrix();
    // The tip stands at x = 5 under a root at the origin and the ring sits at (0, 1, 0) on the
    // tip, so the loaded child must be at 5 in x and 1 in y.
    EXPECT_FLOAT_EQ(back->get_RenderAbles()[0]->get_WorldMatrix().m[3][0], 5);
    EXPECT_FLOAT_EQ(back->get_RenderAbles()[0]->get_WorldMatrix().m[3][1], 1);
}

TEST_F(BoneScripts, BeforeOnCreatOrWithoutArgumentsNothingHappens)
{
    // Built directly and without OnCreat, so there is no effect behind it; the calls that follow
    // must answer -1 or false instead of reaching for one.
    script::VREFT<LM3D_BoneParticle> e(new LM3D_BoneParticle());
    EXPECT_EQ(e->get_Effect(), nullptr);
    EXPECT_EQ(Long(Call(*e, lm3dname::SetEditMode, {L(1)})), -1);
    EXPECT_EQ(Long(Call(*e, lm3dname::src, {S("x.bpt")})), -1);
    EXPECT_EQ(Long(Call(*e, lm3dname::AnimationSrc, {S("x.bpa")})), -1);
    EXPECT_EQ(Long(Call(*e, lm3dname::AddBone, Numbers(11))), -1);
    e->setSrc("x.bpt");
    EXPECT_FALSE(e->SetAnimationSrc("x.bpa"));
    LM3D_BoneParticle* made = Effect();
    EXPECT_EQ(Long(Call(*made, lm3dname::SetPath, {})), -1);
    EXPECT_EQ(Long(Call(*made, lm3dname::SaveBoneParticle, {})), -1);
    EXPECT_EQ(Long(Call(*made, lm3dname::SetEditMode, {})), -1);
    EXPECT_EQ(Long(Call(*made, lm3dname::src, {})), -1);
    EXPECT_EQ(Long(Call(*made, lm3dname::AnimationSrc, {})), -1);
    // A render-able without a bone is one argument short and is refused.
    EXPECT_EQ(Long(Call(*made, lm3dname::AddRenderAble, {VREF(made)})), -1);
    // SetEditMode without an argument must not have switched the mode on.
    EXPECT_FALSE(made->get_Effect()->GetIsEditMode());
}
} // namespace
