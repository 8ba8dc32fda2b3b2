// Frame models, rain cones and grass on the null device, with model files
// the engine's own savers wrote: the controller made at creation and reset
// by each model, a model shared between two objects that animate apart, a
// tree instanced anew, the loop's end reported once and only while drawn,
// the fade over the file's materials, the save event's file, the rain
// parameters before and after the cone has a model, grass that takes its
// methods and draws nothing, and every member after deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "k3ddevice.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "lm3dconvert.h"
#include "lm3dfmodel.h"
#include "lm3dmodelfiles.h"
#include "lm3dmovabletest.h"
#include "lm3dnames.h"
#include "lm3dstart.h"
#include "scriptvalue.h"
#include "window.h"

namespace
{
using lm3dtest::Bytes;
using lm3dtest::FrameSpec;

// Gives the tests a clock they set themselves and a render pipe whose queued atoms they can count.
// A test writes a model with File, loads it through Load or a script's Src, plays it with Frame,
// and then reads the object, the script variables or the pipe.
class FrameModels : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        // The base comes first, because the pipe below is built on the device that engine()
        // returns.
        MovableWindow::SetUp();
        ASSERT_NE(engine(), nullptr);
        saved = Window::CURTIME;
        // The clock is a static shared with other tests, so its old value is kept and put back in
        // TearDown. Times in the tests are absolute and count from this 1000.
        Window::CURTIME = 1000;
        pipe = REF<k3d::_RenderPipe>(new k3d::_RenderPipe(engine()));
        // The state machine is handed a plain pointer while the fixture's REF holds the pipe, so
        // TearDown detaches the pipe before dropping it.
        engine()->GetStateMachine()->set_RenderPipe(pipe.get());
    }
    void TearDown() override
    {
        if (engine())
            engine()->GetStateMachine()->set_RenderPipe(nullptr);
        // The pipe was made with the device, so it is let go before the base class tears down.
        pipe = nullptr;
        Window::CURTIME = saved;
        MovableWindow::TearDown();
    }
    k3d::_Device* engine() { return LM3D_Device::GetDevice(); }
    // Writes the model into the test's folder and returns the path, which can go to Load or into a
    // script's Src.
    std::string File(const std::string& name, const FrameSpec& spec)
    {
        return folder.Write(name, lm3dtest::FrameModelFile(*engine(), spec));
    }
    void Load(LM3D_FModel* m, const std::string& path) { m->setSrc(path.c_str()); }
    // One frame at clock t: the update, then the draw (no culling test
    // unless asked); the draw's answer.
    int Frame(LM3D_FModel* m, int64_t t, int clip = 0)
    {
        // The clock stays at t afterwards, so a Start() that follows counts from there.
        Window::CURTIME = t;
        // The update has to precede the draw: it puts the controller's position into the render
        // argument that the draw uses.
        m->update();
        k3d::_LightList lights;
        return m->OnRender(engine(), 0xFFFFFFFFu, clip, lights);
    }
    // Reads a variable that a script given to Run has set, which is how property values seen by
    // scripts are checked.
    long Long(const char* name) { return Var(name)->to_long(); }

    lm3dtest::ModelFolder folder{"lm3dfmodel"};
    REF<k3d::_RenderPipe> pipe;
    int64_t saved = 0;
};

// The eye at the origin looking along +z.
void LookAlongZ(k3d::_Device* device)
{
    D3DXMATRIX view, proj, both, inverse;
    const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The near and far planes are at 1 and 100, so an object at z = 10 can be in view while one at
    // z = -50 is behind the eye.
    D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 1.0f, 1.0f, 100.0f);
    D3DXMatrixMultiply(&both, &view, &proj);
    // The frustum is taken from the inverse of view times projection, which leads from clip space
    // back to the world.
    D3DXMatrixInverse(&inverse, nullptr, &both);
    device->GetStateMachine()->GetEyeCulling().UpdateFrustum(inverse);
}

// A missing file reads as empty bytes, so tests check the size or the content before they use it.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

// A rain cone answers to LM3D_FModel as well, while grass is a render-able and a movable but no
// frame model. The class is asked for in two ways, by QueryInterface and by ISTHISCLASS, and both
// must agree.
TEST_F(FrameModels, EachKindAnswersItsClassAndTheFrameModelsMakeTheirController)
{
    struct Case
    {
        Item* made;
        const char* name;
        bool frameModel;
    } cases[] = {
        {MakeUnder<LM3D_FModel>("f"), "LM3D_FModel", true},
        {MakeUnder<LM3D_ScrFModel>("s"), "LM3D_ScrFModel", true},
        {MakeUnder<LM3D_RainCone>("r"), "LM3D_RainCone", true},
        {MakeUnder<LM3D_Grass>("g"), "LM3D_Grass", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.made->getClassName(), c.name);
        EXPECT_EQ(c.made->QueryInterface(qfx_singlebyte::XString("LM3D_FModel")).get() != nullptr,
                  c.frameModel);
        EXPECT_NE(c.made->QueryInterface(qfx_singlebyte::XString("LM3D_RenderAble")).get(), nullptr);
        EXPECT_EQ(c.made->ISTHISCLASS(script::idOf("LM3D_FModel")) == 1, c.frameModel);
        EXPECT_EQ(c.made->ISTHISCLASS(script::idOf("LM3D_Movable")), 1);
        // Grass fails this cast and skips the block, so the controller is asked only of the frame
        // models.
        if (auto* m = dynamic_cast<LM3D_FModel*>(c.made))
        {
            ASSERT_NE(m->get_AniCtrl(), nullptr);
            EXPECT_EQ(m->get_AniCtrl()->getParent(), m);
            EXPECT_EQ(m->get_Model(), nullptr);
            // Before any model is loaded the box is the empty one.
            EXPECT_EQ(m->get_BoundBox().min.x, K3RadiusBox3::EMPTYBOX.min.x);
        }
    }
    EXPECT_FALSE(static_cast<LM3D_FModel*>(cases[0].made)->get_ScrObj());
    EXPECT_TRUE(static_cast<LM3D_FModel*>(cases[1].made)->get_ScrObj());
    // The loop count is set through c and read through f.AniCtrl, which shows that the property
    // hands out the controller itself and not a copy.
    Run("c = f.AniCtrl; c.Loopes = 3; n = f.AniCtrl.Loopes;");
    EXPECT_EQ(Long("n"), 3);
    EXPECT_EQ(dynamic_cast<LM3D_AniCtrl*>(Var("c").get()),
              static_cast<LM3D_FModel*>(cases[0].made)->get_AniCtrl());
}

// The clip, loop count and scale are set before the load, so the test can tell what the load
// replaces from what it keeps. The clip of 50 and 70 gives way to the whole length, 0 to 2000,
// while Loopes and Scale stay at 2.
TEST_F(FrameModels, LoadingAModelSetsTheControllerToItsLengthAndKeepsTheLoop)
{
    auto* m = MakeUnder<LM3D_FModel>("m");
    const std::string path = File("door.k3f", lm3dtest::SlidingQuad(2000, 3));
    Run("c = m.AniCtrl; c.ClipI(50, 70); c.Loopes = 2; c.Scale = 2; c.Start();");
    Run(("m.Src = \"" + path + "\"; o = c.OrigDuration; d = c.ClipDuration; s = c.ClipStart; l = c.Loopes;")
            .c_str());
    ASSERT_NE(m->get_FrameModel(), nullptr);
    EXPECT_EQ(Long("o"), 2000);
    EXPECT_EQ(Long("d"), 2000);
    EXPECT_EQ(Long("s"), 0);
    EXPECT_EQ(Long("l"), 2);
    EXPECT_FLOAT_EQ(m->get_AniCtrl()->get_Scale(), 2.0f);
    EXPECT_FLOAT_EQ(m->get_BoundBox().max.x, 4.0f) << "the file's box";
    EXPECT_EQ(m->GetRenderAble(), m->get_Model());

    // A name with capitals opens the file of that name, not another that
    // differs from it in case.
    File("gate.k3f", lm3dtest::SlidingQuad(300));
    // Where the file system ignores case, this second write replaces the first file. The length
    // read below is 700 on either kind of system.
    const std::string upper = File("Gate.K3F", lm3dtest::SlidingQuad(700));
    Load(m, upper);
    ASSERT_NE(m->get_Model(), nullptr) << upper;
    EXPECT_EQ(m->get_AniCtrl()->get_OrigDuration(), 700);

    // A file that does not load: no model, one millisecond.
    Run(("m.Src = \"" + folder.Path("missing.k3f") + "\"; o = c.OrigDuration; d = c.ClipDuration;").c_str());
    EXPECT_EQ(m->get_Model(), nullptr);
    // The length falls to 1 and not to 0, so it stays positive without a model.
    EXPECT_EQ(Long("o"), 1);
    EXPECT_EQ(Long("d"), 1);
    EXPECT_EQ(Frame(m, 1100), 0) << "nothing to draw";
    EXPECT_TRUE(pipe->GetAtoms().empty());

    // A render-able that is no frame model is refused: the old model goes,
    // the controller keeps its lengths.
    Load(m, path);
    // The good model was loaded again just before, so a length of 2000 after the refusal can be
    // told from the 1 that a failed load leaves.
    REF<k3d::_MyRenderAble> other(new k3d::_MyRenderAble());
    m->setModel(other.get());
    EXPECT_EQ(m->get_Model(), nullptr);
    EXPECT_EQ(m->get_AniCtrl()->get_OrigDuration(), 2000);
    EXPECT_EQ(m->get_AniCtrl()->get_ClipDuration(), 2000);
}

TEST_F(FrameModels, AModelTakenFromAnotherSharesItsMeshAndAnimatesApart)
{
    auto* a = MakeUnder<LM3D_FModel>("a");
    auto* b = MakeUnder<LM3D_FModel>("b");
    Load(a, File("slide.k3f", lm3dtest::SlidingQuad(1000, 4)));
    // Src takes an object as well as a path, and here b receives the model that a holds.
    Run("b.Src = a;");
    ASSERT_NE(b->get_FrameModel(), nullptr);
    EXPECT_NE(b->get_FrameModel(), a->get_FrameModel()) << "a model of its own";
    EXPECT_EQ(b->get_FrameModel()->get_Model(), a->get_FrameModel()->get_Model()) << "one mesh";
    EXPECT_EQ(b->get_AniCtrl()->get_OrigDuration(), 1000);

    Window::CURTIME = 1000;
    a->get_AniCtrl()->Start();
    Window::CURTIME = 1300;
    b->get_AniCtrl()->Start();
    // The scale is set at the same clock as the start, before any play time has passed that it
    // could alter.
    b->get_AniCtrl()->set_Scale(2.0f);
    EXPECT_EQ(Frame(a, 1700), 1);
    EXPECT_EQ(Frame(b, 1700), 1);
    // Object a started at 1000, so at 1700 it is at 700. Object b started at 1300 and has run 400,
    // which a scale of 2 turns into 200: a larger scale plays more slowly.
    EXPECT_EQ(a->get_RenderArgument().Time.m_AniTime, 700);
    EXPECT_EQ(b->get_RenderArgument().Time.m_AniTime, 200);
    // The current time is the clock itself, without start or scale.
    EXPECT_EQ(a->get_RenderArgument().Time.m_CurTime, 1700);
    // Each queued its own subset, at its own time.
    EXPECT_EQ(pipe->GetAtoms().size(), 2u);

    // An object without a model gives nothing; nor does another class.
    MakeUnder<LM3D_FModel>("e");
    MakeUnder<LM3D_Movable>("p");
    Run("b.Src = e; b.Src = p;");
    // Both assignments were ignored, so b still has the mesh it shares with a. Assigning a useless
    // source does not clear the model.
    EXPECT_EQ(b->get_FrameModel()->get_Model(), a->get_FrameModel()->get_Model());
}

TEST_F(FrameModels, ATreeTakenFromAnotherIsANewInstanceOfTheTree)
{
    auto* a = MakeUnder<LM3D_FModel>("a");
    auto* b = MakeUnder<LM3D_FModel>("b");
    Load(a, folder.Write("tree.k3t", lm3dtest::TreeModelFile(*engine(), lm3dtest::SlidingQuad(600), 2)));
    ASSERT_NE(a->get_Model(), nullptr);
    Run("b.Src = a;");
    ASSERT_NE(b->get_Model(), nullptr);
    EXPECT_NE(b->get_Model(), a->get_Model());
    void* out = nullptr;
    // This QueryInterface answers 1 for success, unlike a COM result, and the reference it gives
    // is released below.
    ASSERT_EQ(b->get_Model()->QueryInterface(k3d::model::IID_TreeNode, &out), 1);
    auto* tree = static_cast<k3d::model::_TreeNode*>(out);
    EXPECT_EQ(tree->GetChildCount(), 2u);
    tree->Release();
    // A tree answers get_FrameModel too, so the meshes can be compared although the two trees are
    // separate objects.
    EXPECT_EQ(b->get_FrameModel()->get_Model(), a->get_FrameModel()->get_Model())
        << "the nodes' meshes are shared";
    EXPECT_EQ(b->get_AniCtrl()->get_OrigDuration(), 600);
}

// The play starts at 1000 and lasts 400, so 1399 is still inside the loop and 1400 is the first
// frame past it. The end is found while drawing, which is why a frame that draws nothing reports
// nothing.
TEST_F(FrameModels, TheLastLoopsEndRunsTheScriptFunctionOnceInTheFrameItEnds)
{
    auto* m = MakeUnder<LM3D_FModel>("m");
    Load(m, File("once.k3f", lm3dtest::SlidingQuad(400, 1)));
    // The function belongs to the object, so its counter and the position it notes are read from
    // the object's own variables.
    m->lml("ends = 0; void OnAniLoopsEnd() { ends = ends + 1; at = m.AniCtrl.Position; }");
    auto ends = [&] { return m->getOwnVar("ends")->to_long(); };
    Run("m.AniCtrl.Loopes = 1; m.AniCtrl.Start();");
    for (int64_t t : {1100, 1200, 1399})
    {
        EXPECT_EQ(Frame(m, t), 1);
        EXPECT_EQ(ends(), 0) << t;
    }
    EXPECT_EQ(Frame(m, 1400), 1);
    ASSERT_EQ(ends(), 1) << "the frame in which the last loop ends";
    // When the handler runs, the position rests on the last millisecond of the clip, 400 - 1, and
    // has not wrapped to 0.
    EXPECT_EQ(m->getOwnVar("at")->to_long(), 399);
    for (int64_t t : {1450, 2000, 5000})
        Frame(m, t);
    EXPECT_EQ(ends(), 1) << "once";

    // Hidden or culled when the loop ends: nothing is drawn, nothing runs.
    Run("m.AniCtrl.Start();");
    // The loop now counts from 6000 and is over at 6400, before any of the frames that follow.
    Window::CURTIME = 6000;
    m->get_AniCtrl()->Start();
    m->setVisible(false);
    EXPECT_EQ(Frame(m, 6500), 0);
    EXPECT_EQ(ends(), 1);
    m->setVisible(true);
    // The frustum matters only to frames that ask for the culling test, the calls with a last
    // argument of 1.
    LookAlongZ(engine());
    m->set_Pos(K3Vector3(0, 0, -50));
    EXPECT_EQ(Frame(m, 6600, 1), 0) << "behind the eye";
    EXPECT_EQ(ends(), 1);
    // In view again: the end is told at the first draw.
    m->set_Pos(K3Vector3(0, 0, 10));
    EXPECT_EQ(Frame(m, 6700, 1), 1);
    // An end that passed unseen is kept and not lost: the count rises from 1 to 2 once the object
    // is drawn.
    EXPECT_EQ(ends(), 2);

    // A handler registered by a page's script is told the same way.
    auto* n = MakeUnder<LM3D_FModel>("n");
    // The mesh itself is passed here, not a file or a frame model. The clock stands at 6700, so
    // this loop ends at 7100 and the frame at 7200 is past it.
    n->setModel(m->get_FrameModel()->get_Model());
    Run("n.regprc(\"OnAniLoopsEnd\", \"told = 7;\"); n.AniCtrl.Loopes = 1; n.AniCtrl.Start();");
    Frame(n, 7200);
    ASSERT_NE(n->getOwnVar("told"), nullptr);
    EXPECT_EQ(n->getOwnVar("told")->to_long(), 7);
}

TEST_F(FrameModels, AFadeTakesItsShareOfTheFilesAlphaAndFullAlphaGivesTheFileBack)
{
    auto* m = MakeUnder<LM3D_FModel>("m");
    FrameSpec spec = lm3dtest::SlidingQuad(100);
    spec.subsets = {3, 3};
    spec.material = [](k3d::_SharedMtlAtom& atom, size_t i)
    {
        // The file's alphas are 0xC8 and 0x40, that is 200 and 64. The expected values below are
        // shares of these.
        atom.m_dwRefColor = i == 0 ? 0xC8123456u : 0x40ABCDEFu;
        atom.Mtl.dwOrder = i == 0 ? 0x87u : 0x07u; // opaque, blended
    };
    Load(m, File("fade.k3f", spec));
    k3d::_RenderAble* r = m->get_Model();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->get_MtlCount(0), 2u);
    struct Expect
    {
        DWORD alpha[2];
        DWORD order[2];
    };
    // Reads both materials afresh. A fade may change the alpha byte and the order but must leave
    // the colour bits as the file has them, with switch bit 0x100 set even at full alpha.
    auto check = [&](const Expect& e, const char* what)
    {
        for (unsigned i = 0; i < 2; ++i)
        {
            const k3d::_MtlAtom* atom = r->get_Mtl(0, i);
            EXPECT_EQ(atom->m_dwRefColor >> 24, e.alpha[i]) << what << " " << i;
            EXPECT_EQ(atom->m_dwRefColor & 0xFFFFFF, i == 0 ? 0x123456u : 0xABCDEFu) << what << " " << i;
            EXPECT_EQ(atom->Mtl.dwOrder, e.order[i]) << what << " " << i;
            EXPECT_TRUE(atom->Mtl.dwSwitch & 0x100u) << what << " " << i;
        }
    };
    // Half of 200 is 100 and half of 64 is 32. The first material also drops from order 0x87 to
    // 0x07, the blended one, since it is no longer opaque.
    m->_SetAlpha(0.5f);
    check({{100, 32}, {0x07, 0x07}}, "half");
    // A second half would give 50 and 16 if it were taken from the current alpha. The unchanged
    // 100 and 32 show that the file's values are the base.
    m->_SetAlpha(0.5f);
    check({{100, 32}, {0x07, 0x07}}, "half again, still of the file's");
    // Full alpha restores the order as well as the alpha, but only for the material that was
    // opaque in the file; the other stays blended.
    m->_SetAlpha(1.0f);
    check({{200, 64}, {0x87, 0x07}}, "full");
    // Through the custom colour, as scripts fade a model.
    Run("m.CustomColor = 0x40FFFFFF;");
    // The colour's alpha 0x40 is 64 of 255, about 0.251. That gives 50.2 and 16.06, of which the
    // whole parts 50 and 16 are stored.
    check({{50, 16}, {0x07, 0x07}}, "a quarter");
    Run("m.CustomColor = 0xFFFFFFFF;");
    check({{200, 64}, {0x87, 0x07}}, "opaque");
    // Without a model nothing happens.
    m->setModel(static_cast<k3d::_RenderAble*>(nullptr));
    // Nothing is left to compare; the call only has to return.
    m->_SetAlpha(0.3f);
}

TEST_F(FrameModels, UpdatePlaysTheControllersPositionAndTheTrackPlacesTheObject)
{
    auto* m = MakeUnder<LM3D_FModel>("m");
    FrameSpec spec = lm3dtest::SlidingQuad(100);
    k3d::model::TrackNode key{};
    // The key starts as all zeros, so the rotation and the scale must be filled in: a scale of
    // zero would flatten the object.
    key.Rotation = D3DXQUATERNION(0, 0, 0, 1);
    key.Scale = D3DXVECTOR3(1, 1, 1);
    spec.track = {key, key};
    // Two keys span the 100 milliseconds, with x going from 0 to 10. Half way, at 50, the track
    // gives 5.
    spec.track[1].Position = D3DXVECTOR3(10, 0, 0);
    Load(m, File("track.k3f", spec));
    m->get_AniCtrl()->Start();
    // The appointed position wins over the clock: the frame at 1200 comes 200 after the start, yet
    // the time played is 50.
    m->get_AniCtrl()->AppointI(50);
    Frame(m, 1200);
    EXPECT_EQ(m->get_RenderArgument().Time.m_AniTime, 50);
    D3DXMATRIX track;
    ASSERT_GT(m->GetTrackMatrix(track), 0);
    EXPECT_FLOAT_EQ(track._41, 5.0f);
    EXPECT_FLOAT_EQ(m->get_WorldMatrix()._41, 5.0f) << "track x local";
    m->setModel(static_cast<k3d::_RenderAble*>(nullptr));
    // An arbitrary mark that shows whether the call without a model writes to the matrix.
    track._41 = -7;
    EXPECT_EQ(m->GetTrackMatrix(track), 0);
    EXPECT_EQ(track._41, -7) << "left as it was";
}

TEST_F(FrameModels, TheSaveEventWritesTheModelWithItsXmlBackup)
{
    auto* m = MakeUnder<LM3D_FModel>("m");
    Load(m, File("save.k3f", lm3dtest::SlidingQuad(800, 2)));
    const std::string out = folder.Path("saved.k3f");
    Run(("m.SaveToFile(\"" + out + "\", 0, 0);").c_str());
    const Bytes bytes = ReadFile(out);
    // The signature and the version take four bytes each, so the size is checked before either is
    // read.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), " XBC", 4), 0);
    int32_t version = 0;
    std::memcpy(&version, bytes.data() + 4, 4);
    EXPECT_EQ(version, 0x101);
    REF<XbcFile> doc = modeltest::ReadBack(bytes);
    ASSERT_NE(doc, nullptr);
    int64_t magic = 0;
    doc->GetMagic(magic);
    EXPECT_EQ(magic, frametest::MagicOf("KMS FRAM"));
    XbcNode* backup = doc->GetNode("XmlBackup");
    ASSERT_NE(backup, nullptr);
    const auto* text = static_cast<const char*>(backup->m_data.Ptr());
    ASSERT_NE(text, nullptr);
    // The length comes from the node, so the text need not end in a null.
    const std::string xml(text, backup->m_data.Length());
    // The node's data can go at this point because xml holds its own copy.
    backup->m_data.Free();
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the declaration.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?>", 0), 0u) << xml;
    // The saved file loads as the model did.
    auto* again = MakeUnder<LM3D_FModel>("again");
    Load(again, out);
    ASSERT_NE(again->get_FrameModel(), nullptr);
    EXPECT_EQ(again->get_AniCtrl()->get_OrigDuration(), 800);

    // A tree saves its tree.
    auto* t = MakeUnder<LM3D_FModel>("t");
    Load(t, folder.Write("tree.k3t", lm3dtest::TreeModelFile(*engine())));
    const std::string treeOut = folder.Path("tree_saved.k3t");
    // The same save called directly; its answer, which the script call above leaves unread, is
    // checked here.
    EXPECT_TRUE(t->SaveToFile(treeOut.c_str(), 0, 0));
    REF<XbcFile> treeDoc = modeltest::ReadBack(ReadFile(treeOut));
    ASSERT_NE(treeDoc, nullptr);
    treeDoc->GetMagic(magic);
    EXPECT_EQ(magic, frametest::MagicOf("KMS TREE"));
    EXPECT_NE(treeDoc->GetNode("XmlBackup"), nullptr);
}

TEST_F(FrameModels, ASaveThatCannotBeMadeAnswersZeroAndLeavesTheFileAlone)
{
    auto* m = MakeUnder<LM3D_FModel>("m");
    // Known content lets the test notice a save that empties the file before finding that it has
    // nothing to write.
    const std::string target = folder.Write("keep.k3f", Bytes{'o', 'l', 'd'});
    EXPECT_FALSE(m->SaveToFile(target.c_str(), 0, 0)) << "no model";
    // A frame model without a mesh has nothing to write.
    REF<k3d::model::_FrameModel> bare = k3d::model::_HlpCreateFrameModel();
    // The object does have a render-able now, so the refusal below comes from the missing mesh and
    // not from a missing model.
    m->setModel(bare.get());
    ASSERT_NE(m->get_Model(), nullptr);
    EXPECT_FALSE(m->SaveToFile(target.c_str(), 0, 0));
    EXPECT_EQ(ReadFile(target), (Bytes{'o', 'l', 'd'}));
    // A folder that does not exist.
    Load(m, File("any.k3f", lm3dtest::SlidingQuad(10)));
    EXPECT_FALSE(m->SaveToFile(folder.Path("no/such/folder/x.k3f").c_str(), 0, 0));
}

TEST_F(FrameModels, RainParametersWaitForTheConeAndThenReachIt)
{
    auto* r = MakeUnder<LM3D_RainCone>("r");
    // The slope is read before and after the assignment. Both answer 0, so a value set without a
    // cone is neither stored for later nor reported as an error.
    Run("s = r.Slope; r.Slope = 3; r.DropSpeed = \"1,2,3,4\"; r.Wind = \"1,0,2\"; t = r.Slope; d = "
        "r.DropSpeed;");
    EXPECT_DOUBLE_EQ(Var("s")->to_double(), 0.0);
    EXPECT_DOUBLE_EQ(Var("t")->to_double(), 0.0) << "dropped";
    // Filled with nines so that the zeros checked below must have come from the script's value.
    D3DXVECTOR4 d(9, 9, 9, 9);
    _FromScriptObject(Var("d").get(), d);
    EXPECT_EQ(d, D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_EQ(r->get_RainCone(), nullptr);

    const std::string path = File("cone.k3f", lm3dtest::SlidingQuad(1500));
    Run(("r.Src = \"" + path + "\";").c_str());
    // The cone is made by the first load, and the pointer is kept to show later that the same cone
    // is reused.
    k3d::_RainCone* cone = r->get_RainCone();
    ASSERT_NE(cone, nullptr);
    ASSERT_NE(cone->get_Model(), nullptr);
    EXPECT_EQ(r->get_AniCtrl()->get_OrigDuration(), 1500);
    Run("r.Slope = 0.5; r.DropSpeed = \"1,2,3,4\"; r.TextScale = \"5,6,7,8\"; r.Wind = \"1,0,2\";"
        "s = r.Slope; d = r.DropSpeed; w = r.Wind; x = r.TextScale;");
    EXPECT_DOUBLE_EQ(Var("s")->to_double(), 0.5);
    // The value is checked on the cone as well as through the script, so a property that merely
    // remembered its own number would fail.
    EXPECT_FLOAT_EQ(cone->m_fSlope, 0.5f);
    EXPECT_EQ(cone->get_DropSpeed(), D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_EQ(cone->get_TextScale(), D3DXVECTOR4(5, 6, 7, 8));
    EXPECT_EQ(D3DXVECTOR3(cone->get_Wind()), D3DXVECTOR3(1, 0, 2));
    D3DXVECTOR3 w(0, 0, 0);
    _FromScriptObject(Var("w").get(), static_cast<D3DVECTOR&>(w));
    EXPECT_EQ(w, D3DXVECTOR3(1, 0, 2));

    // The cone stays and takes the next model's mesh; a frame model's mesh
    // from another object too.
    auto* f = MakeUnder<LM3D_FModel>("f");
    Load(f, File("other.k3f", lm3dtest::SlidingQuad(300)));
    Run("r.Src = f;");
    EXPECT_EQ(r->get_RainCone(), cone);
    // The cone draws the very mesh that f holds, while its slope of 0.5 survives because only the
    // mesh was exchanged.
    EXPECT_EQ(cone->get_Model(), f->get_FrameModel()->get_Model());
    EXPECT_EQ(r->get_AniCtrl()->get_OrigDuration(), 300);
    EXPECT_FLOAT_EQ(cone->m_fSlope, 0.5f);
    EXPECT_EQ(Frame(r, 1100), 1);
    EXPECT_EQ(pipe->GetAtoms().size(), 1u);

    // No model: the cone goes.
    r->setModel(static_cast<k3d::_RenderAble*>(nullptr));
    // From here on the pointer in cone must not be used, as the object has let its cone go.
    EXPECT_EQ(r->get_RainCone(), nullptr);
    // Taking the model away resets the length to 1, as a failed load does. A refused render-able,
    // by contrast, leaves the lengths alone.
    EXPECT_EQ(r->get_AniCtrl()->get_OrigDuration(), 1);
    EXPECT_EQ(r->get_Slope(), 0.0f);
}

TEST_F(FrameModels, GrassTakesItsMethodsWithAnyArgumentsAndDrawsNothing)
{
    auto* g = MakeUnder<LM3D_Grass>("g");
    // No argument, a number, a text and two numbers: the methods must accept them all without an
    // error.
    const script::ARGS calls[] = {script::ARGS(), script::ARGS(1L), script::ARGS("a"), script::ARGS(1L, 2L)};
    for (const script::ARGS& args : calls)
    {
        // The answer has to count as a call, which shows that the name is known as a method.
        EXPECT_TRUE(g->script_callfunc(lm3dname::instcolors, args, nullptr).IsCall());
        EXPECT_FALSE(g->script_callfunc(lm3dname::instcolors, args, nullptr).isError());
        EXPECT_FALSE(g->script_callfunc(lm3dname::typetex, args, nullptr).isError());
    }
    Run(("g.src = \"" + File("grass.k3f", lm3dtest::SlidingQuad(10)) + "\";").c_str());
    EXPECT_EQ(g->GetRenderAble(), nullptr);
    // Clearing the log first makes the counts below cover this one update and draw.
    D3D9NullClearLog(d3d());
    g->update();
    k3d::_LightList lights;
    g->OnRender(engine(), 0xFFFFFFFFu, 0, lights);
    EXPECT_TRUE(pipe->GetAtoms().empty());
    // The sum takes in the indexed, the plain and the user-pointer draws, so the grass cannot draw
    // by another of these ways unnoticed.
    EXPECT_EQ(Count(D3D9_CALL_DRAW_INDEXED) + Count(D3D9_CALL_DRAW) + Count(D3D9_CALL_DRAW_UP), 0);
}

TEST_F(FrameModels, ADeletedObjectHasNeitherControllerNorModel)
{
    auto* m = MakeUnder<LM3D_FModel>("m");
    Load(m, File("gone.k3f", lm3dtest::SlidingQuad(100)));
    // The reference keeps the object's memory alive after del(), so that its members can still be
    // called.
    script::VREFT<LM3D_FModel> held(m);
    m->del();
    EXPECT_EQ(held->get_AniCtrl(), nullptr);
    EXPECT_EQ(held->get_Model(), nullptr);
    // The script property gives no value at all once the controller is gone.
    EXPECT_FALSE(held->script_getvalue(lm3dname::AniCtrl).hasValue());
    // The update has to cope with having neither controller nor model; the draw and the track then
    // answer 0 and the save fails.
    held->update();
    k3d::_LightList lights;
    EXPECT_EQ(held->OnRender(engine(), 0xFFFFFFFFu, 0, lights), 0);
    D3DXMATRIX track;
    EXPECT_EQ(held->GetTrackMatrix(track), 0);
    EXPECT_FALSE(held->SaveToFile(folder.Path("gone_saved.k3f").c_str(), 0, 0));
}

TEST_F(FrameModels, APageMakesTheModelsAndAppliesTheirAttributesInOrder)
{
    // The classes are registered before the page is read, so that its tags can be turned into
    // objects.
    Lumo3DRegisterClasses(Lumo3DClassTable(), &script::ScrivoObject::addClass);
    const std::string door = File("page.k3f", lm3dtest::SlidingQuad(900, 1));
    const std::string cone = File("rain.k3f", lm3dtest::SlidingQuad(1200));
    // Attributes take effect from left to right. Src stands before Slope and Wind in the rain cone
    // because those two are dropped while there is no cone.
    parent->scripttxt(("<fmodel name=m Src=\"" + door +
                       "\" NoCulling=1 pos=\"1,2,3\"/>"
                       "<scrfmodel name=s Src=\"" +
                       door +
                       "\"/>"
                       "<raincone name=r Src=\"" +
                       cone +
                       "\" Slope=0.25 Wind=\"0,1,0\"/>"
                       "<grass name=g instcolors(1,2,3) typetex(\"grass.dds\")/>")
                          .c_str(),
                      "models.lml");
    auto* m = dynamic_cast<LM3D_FModel*>(parent->find("m", 1));
    auto* s = dynamic_cast<LM3D_ScrFModel*>(parent->find("s", 1));
    auto* r = dynamic_cast<LM3D_RainCone*>(parent->find("r", 1));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(dynamic_cast<LM3D_Grass*>(parent->find("g", 1)), nullptr);
    EXPECT_EQ(m->get_AniCtrl()->get_OrigDuration(), 900);
    EXPECT_TRUE(m->get_NoCulling());
    EXPECT_FLOAT_EQ(m->get_Pos().y, 2.0f);
    // Both tags name the same file, and the loader gives them one mesh, though each object has a
    // frame model around it.
    EXPECT_EQ(s->get_FrameModel()->get_Model(), m->get_FrameModel()->get_Model()) << "the loader's one mesh";
    EXPECT_TRUE(s->get_ScrObj());
    ASSERT_NE(r->get_RainCone(), nullptr);
    EXPECT_FLOAT_EQ(r->get_Slope(), 0.25f) << "after Src: the cone was there";
    EXPECT_EQ(D3DXVECTOR3(r->get_Wind()), D3DXVECTOR3(0, 1, 0));
}

// The change count follows the model's box: another file with another box
// moves it, the same file loaded again, or one with the same box, does not;
// a model taken away (the empty box) moves it.
TEST_F(FrameModels, SwappingTheModelMovesTheChangeCountWhenTheBoxChanges)
{
    FrameSpec wide = lm3dtest::SlidingQuad(0);
    // Only the box is changed, so a move of the count in that row comes from the box and not from
    // another shape or length.
    wide.box = K3Box3{{-2, -2, -1}, {3, 3, 1}};
    const std::string small = File("count_small.k3f", lm3dtest::SlidingQuad(0));
    const std::string same = File("count_same.k3f", lm3dtest::SlidingQuad(0));
    const std::string large = File("count_wide.k3f", wide);
    struct Row
    {
        const char* what;
        std::string file;
        bool moves;
    };
    const Row rows[] = {
        {"the same file again", small, false},
        {"another file, the same box", same, false},
        {"a file with another box", large, true},
        {"no model", "", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // A new object for each row, so that no row inherits a count from the one before.
        auto* m = MakeUnder<LM3D_FModel>();
        Load(m, small);
        // The update settles the change made by the first load, so the count read next is a steady
        // base.
        m->update();
        const uint64_t count = m->get_ChangeCount();
        const uint64_t generation = LM3D_Movable::ChangeGeneration();
        Load(m, row.file);
        // Set by the swap itself: a reader of counts looks again.
        EXPECT_NE(LM3D_Movable::ChangeGeneration(), generation);
        // The count may stay as it was even though the generation has moved: the generation only
        // tells readers to look again, and the count says whether the box really changed.
        EXPECT_EQ(m->get_ChangeCount() != count, row.moves);
        m->del();
    }
}
