// The blade object on the null device with the device timer and the item
// clock set by the test: blade files written here, the item's colour and
// alpha on the trail, the vertex sampler over a render-able of the test's
// own, stopping (feeding on, or letting go) and the auto-deletion once the
// trail has faded, the shader by number or file, and the save event. Each
// frame renders through a pipe of the test's and submits it, as a scene
// does, so the strip expires its pairs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "k3dbladestrip.h"
#include "k3dmaterial.h"
#include "k3dpipe.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"
#include "lm3dblade.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "lm3dmovabletest.h"
#include "lm3dnames.h"
#include "model/meshfixture.h"
#include "qfxfile.h"
#include "scriptvalue.h"
#include "xbcfile.h"

namespace
{
// A device timer that stands still until the test moves it, so the trail's ageing does not depend
// on how fast the machine runs.
class DeviceClock : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 0;
};

// Vertex i sits at (i, 2i, 3i) moved along x by `swing`; part 0's extend
// data names the blades.
class SwungMesh : public k3d::_MyRenderAble
{
public:
    unsigned get_VertexCount(unsigned) const override { return 8; }
    XbcNode* get_ExtendData(unsigned part) const override { return part == 0 ? extend.get() : nullptr; }
    int CalcVertex(unsigned long, float* out, unsigned first, unsigned end, unsigned long what,
                   const k3d::TimeTick&, unsigned long) override
    {
        // Requests for other data, or for a range past the eight vertices, are refused before
        // anything is written. The output starts at out[0] for vertex `first`, not at its index:
        // first 2, end 3 and swing 0.5 write 2.5, 4, 6 into the first three floats.
        if (what != 2 || end > 8)
            return 0;
        for (unsigned i = first; i < end; ++i, out += 3)
        {
            out[0] = float(i) + swing;
            out[1] = float(2 * i);
            out[2] = float(3 * i);
        }
        return 1;
    }
    float swing = 0;
    REF<XbcFile> extend;
};

// A scene object around the mesh above. It owns the mesh and keeps it public, so tests can swing
// it and set its extend data.
class Sword : public LM3D_RenderAble
{
public:
    Sword() : mesh(new SwungMesh()) {}
    k3d::_RenderAble* GetRenderAble() override { return mesh.get(); }
    REF<SwungMesh> mesh;
};

// Blade() uses the first as the element's tag and the other three as attributes: the blade's name
// and its two vertex numbers. The sampler finds blades by these exact characters.
const std::u16string kBlade = u"\u7D6E\u5AD6";
const std::u16string kName = u"\u9761\u8DBC";
const std::u16string kFirst = u"\uF700\u5B8E";
const std::u16string kSecond = u"\u8CE6\u65F0";

std::u16string Blade(const std::u16string& name, const std::u16string& first, const std::u16string& second)
{
    return u"<" + kBlade + u" " + kName + u"=\"" + name + u"\" " + kFirst + u"=\"" + first + u"\" " + kSecond +
           u"=\"" + second + u"\"/>";
}

// Wraps the text as a node's raw data. The size is in bytes, two for each UTF-16 unit, and no
// terminating zero is written.
REF<XbcFile> ExtendText(const std::u16string& text)
{
    return meshtest::Node([&](XbcNodeWriter& w)
                          { w.m_data.Write(text.data(), uint32_t(text.size() * sizeof(char16_t))); });
}

// Writes a small blade file: named values first, then a default material as the node's data. With
// badColour the colour is stored as a float instead of a 32-bit integer, which gives a file that
// can be opened but is refused on loading. Answers false if the file can't be opened or saved.
bool WriteBladeFile(const std::string& path, uint32_t colour, uint32_t life, bool badColour = false)
{
    REF<XbcFileWrite> w(new XbcFileWrite());
    w->SetMagic(k3d::kBladeMagic);
    w->SetValueDW("TimeOut", life);
    if (badColour)
        w->SetValueF("Color", 1.0f);
    else
        w->SetValueDW("Color", colour);
    w->SetValueF("MinDistance", 0.01f);
    w->SetValueF("MaxDistance", 0.05f);
    k3d::MtlDesc desc;
    w->m_data.Write(&desc, k3d::MtlDesc::kBytes);
    VFile file;
    if (!file.Open(path.c_str(), 0x1001))
        return false;
    const int saved = w->Save(file);
    file.Close();
    return saved != 0;
}

// Joins the two clocks the blade lives by: the device timer ages the trail, and Window::CURTIME
// times the item's deletion. Frame() moves both by the same amount, so tests can add the two times
// up.
class Blades : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        MovableWindow::SetUp();
        clock = new DeviceClock();
        clock->now = 10000;
        LM3D_Device::GetDevice()->set_MgrTimer(clock);
        // The device keeps its own reference, so the one from `new` is given up here. The raw
        // pointer is good only while the device holds the timer.
        clock->Release();
        pipe = REF<k3d::_RenderPipe>(new k3d::_RenderPipe(LM3D_Device::GetDevice()));
        LM3D_Device::GetDevice()->GetStateMachine()->set_RenderPipe(pipe.get());
        Window::CURTIME = 500000;
        // The process number in the name keeps test programs running side by side out of each
        // other's files.
        m_dir = std::filesystem::temp_directory_path() / ("lm3dblade_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        ASSERT_TRUE(WriteBladeFile(Path("trail.kbd"), 0x80FF8040u, 300));
    }
    void TearDown() override
    {
        if (LM3D_Device::GetDevice())
        {
            // The state machine and the device let go of the pipe and the timer while the device
            // still exists. The pipe is released only after that, so nothing points at a dead one.
            LM3D_Device::GetDevice()->GetStateMachine()->set_RenderPipe(nullptr);
            LM3D_Device::GetDevice()->set_MgrTimer(nullptr);
        }
        pipe = nullptr;
        MovableWindow::TearDown();
        std::error_code ec;
        // The form taking an error code doesn't throw, so a failed clean-up can't break the test.
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string Path(const char* name) { return (m_dir / name).string(); }
    Sword* MakeSword(const char* var = "m")
    {
        Sword* m = MakeUnder<Sword>(var);
        // "edge" comes first on purpose: a sampler given no name takes the first blade, vertices 1
        // and 6.
        m->mesh->extend = ExtendText(u"<w>" + Blade(u"edge", u"1", u"6") + Blade(u"back", u"2", u"5") + u"</w>");
        return m;
    }
    LM3D_Blade* Loaded(const char* var = "b")
    {
        auto* b = MakeUnder<LM3D_Blade>(var);
        b->setSrc(Path("trail.kbd").c_str());
        return b;
    }
    // A frame: both clocks, the parent's update, the blade drawn through
    // the pipe. Answers the blade's OnRender.
    int Frame(LM3D_Blade* b, int ms, Sword* swing = nullptr, float by = 0)
    {
        clock->now += uint64_t(ms);
        Window::CURTIME += ms;
        // The mesh moves before the update, so a sample taken in this frame sees the new place.
        if (swing)
            swing->mesh->swing += by;
        parent->update();
        // The update may have deleted the blade, in which case nothing is drawn. A test that runs
        // past the deletion must hold its own reference, or `b` would dangle here.
        if (!b->isActive())
            return 0;
        pipe->Reset();
        k3d::_LightList lights;
        const int drawn = b->OnRender(LM3D_Device::GetDevice(), 1, 0, lights);
        // Submitting is part of the frame: the strip drops its expired pairs then, and without it
        // a trail would not fade.
        pipe->SubmitPipe();
        return drawn;
    }

    DeviceClock* clock = nullptr;
    REF<k3d::_RenderPipe> pipe;
    std::filesystem::path m_dir;
};
} // namespace

TEST_F(Blades, TheFilesColourBecomesTheItemsAndTheItemsAlphaTheTrails)
{
    auto* b = MakeUnder<LM3D_Blade>("b");
    ASSERT_NE(b->get_Strip(), nullptr) << "made at creation";
    EXPECT_EQ(b->get_RenderArgument().Flags, 0x02100000u);
    EXPECT_EQ(b->get_Shader(), -1);
    EXPECT_EQ(b->GetRenderAble(), b->get_Strip());
    b->setSrc(Path("trail.kbd").c_str());
    EXPECT_EQ(b->get_Stopped(), 0);
    EXPECT_EQ(b->get_Life(), 300u);
    // 0x80FF8040 splits into the colour, its low 24 bits, and the alpha byte 0x80, or 128. The
    // item's alpha counts the other way, as transparency in percent: 0 is opaque and 100 is clear.
    EXPECT_EQ(uint32_t(b->getColor()), 0xFF8040u);
    EXPECT_EQ(b->getAlpha(), 50) << "100 - 128 x 100 / 255";
    // Life can be read and assigned as a property, or called with a value. The call answers 1 for
    // success, not the life.
    Run("l = b.Life; b.Life = 400; m = b.Life; r = b.Life(450); n = b.Life;");
    EXPECT_EQ(Var("l")->to_long(), 300);
    EXPECT_EQ(Var("m")->to_long(), 400);
    EXPECT_EQ(Var("r")->to_long(), 1);
    EXPECT_EQ(Var("n")->to_long(), 450);

    Sword* m = MakeSword();
    Run("b.SetVertexSampler(m, \"edge\");");
    // The sword has to move between frames, as the strip gains pairs from a moving sampler. Four
    // steps of 0.2 are well beyond the file's distances.
    for (int i = 0; i < 4; ++i)
        Frame(b, 16, m, 0.2f);
    ASSERT_GT(b->get_StripCount(), 2u);
    // Item alpha 50 gives the trail the alpha byte 127.
    b->setAlpha(50);
    EXPECT_EQ(Frame(b, 16, m, 0.2f), 1);
    // (100 - 50) x 255 / 100 = 127.5, cut to 127 or 0x7F. The file's 128 therefore comes back one
    // lower after passing through the item's percent.
    EXPECT_EQ(b->get_Strip()->impl.color, 0x7FFF8040u);
    b->setAlpha(0);
    b->setColor(0x123456);
    Frame(b, 16, m, 0.2f);
    EXPECT_EQ(b->get_Strip()->impl.color, 0xFF123456u);
}

TEST_F(Blades, TheVertexSamplerFollowsTheNamedBladeMovedByTheModelsWorldMatrix)
{
    Sword* m = MakeSword();
    // Raises the model by 10, so that points left in the mesh's own space would fail on y: vertex
    // 2 must be at y 2 x 2 + 10 = 14.
    m->set_Pos(K3Vector3(0, 10, 0));
    struct Row
    {
        const char16_t* name;
        unsigned first, second;
    };
    // No name and an empty name both choose the first blade. An unknown name leaves both numbers
    // at 0, so base and tip fall together on vertex 0.
    for (const Row& row : {Row{u"back", 2, 5}, Row{nullptr, 1, 6}, Row{u"", 1, 6}, Row{u"none", 0, 0}})
    {
        REF<LM3D_BladeVertexSampler> s(new LM3D_BladeVertexSampler(m, row.name, 0));
        EXPECT_EQ(s->m_nFirst, row.first);
        EXPECT_EQ(s->m_nSecond, row.second);
        // No expected point is (-1, -1, -1), so a sampler that writes nothing would fail.
        K3Vector3 base(-1, -1, -1), tip(-1, -1, -1);
        s->SampleP4(base, tip);
        EXPECT_EQ(base, K3Vector3(float(row.first), 2.0f * row.first + 10.0f, 3.0f * row.first));
        EXPECT_EQ(tip, K3Vector3(float(row.second), 2.0f * row.second + 10.0f, 3.0f * row.second));
    }
    REF<LM3D_BladeVertexSampler> s(new LM3D_BladeVertexSampler(m, u"edge", 0));
    EXPECT_EQ(s->m_strBladeName, qfx_singlebyte::XString("edge"));
    for (const uint64_t iid : {uint64_t(0), k3d::IID_BladeStripSampler, k3d::IID_PropertyEditAble,
                               LM3D_BladeVertexSampler::IID})
    {
        void* out = nullptr;
        EXPECT_EQ(s->QueryInterface(iid, &out), 1) << std::hex << iid;
        EXPECT_EQ(out, static_cast<k3d::_BladeStripSampler*>(s.get()));
        // A successful query adds a reference, which is given back here.
        s->Release();
    }
    // Starts out non-null, so the check below proves that a refused query clears the pointer.
    void* out = &out;
    EXPECT_EQ(s->QueryInterface(k3d::IID_BladeStrip, &out), 0);
    EXPECT_EQ(out, nullptr);
    // Without a model nothing is written.
    REF<LM3D_BladeVertexSampler> none(new LM3D_BladeVertexSampler(nullptr, nullptr, 0));
    K3Vector3 base(7, 7, 7), tip(8, 8, 8);
    none->SampleP4(base, tip);
    EXPECT_EQ(base, K3Vector3(7, 7, 7));
    EXPECT_EQ(tip, K3Vector3(8, 8, 8));
}

TEST_F(Blades, StopSamplerZeroFeedsOnAndOneLetsGoThenTheFadedBladeDeletesItself)
{
    LM3D_Blade* b = Loaded();
    // Keeps the object in memory after the blade deletes itself, so isDestroyed() can still be
    // asked.
    script::VREFT<LM3D_Blade> hold(b);
    Sword* m = MakeSword();
    Run("b.SetVertexSampler(m, \"edge\");");
    for (int i = 0; i < 5; ++i)
        Frame(b, 16, m, 0.2f);
    // With 0 the blade counts as stopped but keeps its sampler, so the trail goes on growing and
    // the blade stays alive. With 1, further down, the sampler is dropped and the trail can only
    // fade.
    Run("b.StopSampler(0);");
    EXPECT_EQ(b->get_Stopped(), 1);
    ASSERT_NE(b->get_Strip()->sampler.get(), nullptr) << "still feeding";
    const unsigned before = b->get_StripCount();
    Frame(b, 16, m, 0.2f);
    EXPECT_GT(b->get_StripCount(), before) << "a moving sampler still makes vertices";
    EXPECT_TRUE(b->isActive());

    Run("b.StopSampler(1);");
    EXPECT_EQ(b->get_Strip()->sampler.get(), nullptr);
    const unsigned left = b->get_StripCount();
    Frame(b, 16, m, 0.2f);
    EXPECT_LE(b->get_StripCount(), left) << "no more growth";
    // Gone within the life (300 ms) and the deletion's 50 ms.
    int elapsed = 0;
    // The limit of 1000 ms makes a blade that never goes fail the checks below instead of looping
    // for ever.
    while (b->isActive() && elapsed < 1000)
    {
        Frame(b, 16, m, 0.2f);
        elapsed += 16;
    }
    EXPECT_TRUE(b->isDestroyed());
    // One frame of 16 ms has passed since the sampler was dropped, before counting began, so the
    // lower bound is set somewhat under the 300 ms life. The upper one adds 100 ms of slack for
    // the 16 ms steps.
    EXPECT_GT(elapsed, 250) << "not before the trail had faded";
    EXPECT_LT(elapsed, 300 + 50 + 100);
}

TEST_F(Blades, AutoDeleteZeroKeepsAStoppedEmptyBladeThatDrawsNothing)
{
    LM3D_Blade* b = Loaded();
    Run("r = b.AutoDelete(0); a = b.AutoDelete;");
    EXPECT_EQ(Var("r")->to_long(), 1);
    EXPECT_EQ(Var("a")->to_long(), 0);
    Sword* m = MakeSword();
    Run("b.SetVertexSampler(m, \"edge\");");
    for (int i = 0; i < 5; ++i)
        Frame(b, 16, m, 0.2f);
    Run("b.StopSampler(1);");
    // 60 frames of 16 ms are 960 ms, far beyond the 350 ms after which the blade would otherwise
    // have gone.
    for (int i = 0; i < 60; ++i)
        Frame(b, 16, m, 0.2f);
    EXPECT_TRUE(b->isActive());
    // Empties the log of device calls, so the counts below cover just the one frame that follows.
    ClearLog();
    Frame(b, 16);
    EXPECT_EQ(Count(D3D9_CALL_DRAW) + Count(D3D9_CALL_DRAW_UP), 0) << "nothing left to draw";
}

TEST_F(Blades, AMissingOrRefusedFileResetsStopsAndDeletesTheItem50msLater)
{
    ASSERT_TRUE(WriteBladeFile(Path("badcast.kbd"), 0, 300, true));
    // One file isn't there and the other opens but has a colour of the wrong type. Both must end
    // the same way.
    for (const char* file : {"missing.kbd", "badcast.kbd"})
    {
        SCOPED_TRACE(file);
        auto* b = MakeUnder<LM3D_Blade>();
        script::VREFT<LM3D_Blade> hold(b);
        const int64_t now = Window::CURTIME;
        b->setSrc(Path(file).c_str());
        EXPECT_EQ(b->get_Stopped(), 1);
        EXPECT_EQ(b->getDelTime(), now + 50);
        // 40 ms is short of the 50. The three frames of 0 ms show that the deletion waits for the
        // clock and not for a number of updates.
        Frame(b, 40);
        Frame(b, 0);
        Frame(b, 0);
        Frame(b, 0);
        EXPECT_TRUE(b->isActive());
        // Eight steps of 5 ms bring the total to 80 ms, past the 50.
        for (int i = 0; i < 8; ++i)
            Frame(b, 5);
        EXPECT_TRUE(b->isDestroyed());
    }
}

TEST_F(Blades, SetShaderByNumberIsStoredWithoutTheShaderManager)
{
    LM3D_Blade* b = Loaded();
    k3d::_ShaderMgr* shaders = LM3D_Device::GetDevice()->GetShaderMgr();
    const size_t records = shaders->m_Records.size();
    Run("b.SetShader(7, 2); s = b.Shader; t = b.Technique;");
    EXPECT_EQ(Var("s")->to_long(), 7);
    EXPECT_EQ(Var("t")->to_long(), 2);
    EXPECT_EQ(shaders->m_Records.size(), records);
    // The compiler leaves four of the eight backslashes in the script text. However many the
    // script keeps, the path has to end up with a single forward slash.
    Run("b.SetShader(\"effects\\\\\\\\trail.fx\");");
    // Leaving out the second argument sets the technique back to 0 from the 2 given before.
    EXPECT_EQ(b->get_Technique(), 0);
    // Registering the clean path must give the number the blade already holds, so the blade's file
    // was recorded under that same path.
    EXPECT_EQ(uint32_t(b->get_Shader()), shaders->RegisterFX("effects/trail.fx")) << "the path fixed up";
}

TEST_F(Blades, ScriptsWithTooFewArgumentsOrAWrongModelAreRefused)
{
    LM3D_Blade* b = Loaded();
    // Calls a method with ready-made values and no script text. The array passed on holds bare
    // pointers, and `values` keeps the objects alive until the call returns.
    auto call = [&](int id, std::vector<VREF> values)
    {
        std::vector<script::ScriptObject*> raw;
        for (VREF& v : values)
            raw.push_back(v.get());
        return b->script_callfunc(id, script::Argument(raw.data(), int(raw.size())), nullptr);
    };
    const VREF one(new script::LongObject(1));
    const VREF text(new script::StringObject("edge"));
    EXPECT_TRUE(call(lm3dname::SetVertexSampler, {one}).isError());
    EXPECT_TRUE(call(lm3dname::SetVertexSampler, {one, text}).isError()) << "no render-able";
    EXPECT_TRUE(call(lm3dname::SetSkeletonSampler, {one, one}).isError());
    // The blade itself is an object of the wrong kind: it is no skin model, so the right number of
    // arguments doesn't help.
    EXPECT_TRUE(call(lm3dname::SetSkeletonSampler, {VREF(b), one, one}).isError()) << "no skin model";
    auto* m = MakeUnder<LM3D_SkinModel>("m");
    EXPECT_TRUE(call(lm3dname::SetSkeletonSampler, {VREF(m), one}).isError()) << "two bones";
    EXPECT_TRUE(call(lm3dname::SetShader, {}).isError());
    EXPECT_TRUE(call(lm3dname::StopSampler, {}).isError());
    EXPECT_TRUE(call(lm3dname::AutoDelete, {}).isError());
    // Life can be read without arguments as a property, but calling it requires the new value.
    EXPECT_TRUE(call(lm3dname::Life, {}).isError());
    // None of the refused calls may leave a sampler behind or stop the blade.
    EXPECT_EQ(b->get_Strip()->sampler.get(), nullptr);
    EXPECT_EQ(b->get_Stopped(), 0);
}

TEST_F(Blades, TheSaveEventWritesABladeFileThatLoadsBackAndTheEditorGetsTheStrip)
{
    LM3D_Blade* b = Loaded();
    // Differs from the 300 in trail.kbd, so the life read back can only come from the saved file.
    b->set_Life(777);
    const std::string saved = Path("saved.kbd");
    EXPECT_TRUE(b->SaveToFile(saved.c_str(), 0, 0));
    auto* c = MakeUnder<LM3D_Blade>("c");
    c->setSrc(saved.c_str());
    EXPECT_EQ(c->get_Stopped(), 0);
    EXPECT_EQ(c->get_Life(), 777u);
    Event e(Event::EVENT_PROPERTY_EDIT, 0, 0);
    EXPECT_TRUE(c->OnEvent(e.message, &e));
    // The event carries the strip back in lParam as a plain number. The cast to _RenderAble
    // matters, since an object's address can differ from one base class to another.
    EXPECT_EQ(e.lParam, reinterpret_cast<intptr_t>(static_cast<k3d::_RenderAble*>(c->get_Strip())));
    EXPECT_FALSE(b->SaveToFile(Path("no/such/dir/x.kbd").c_str(), 0, 0));
}

TEST_F(Blades, ALastPairTheStripCannotExpireDoesNotKeepAFadedBladeAlive)
{
    LM3D_Blade* b = Loaded();
    script::VREFT<LM3D_Blade> hold(b);
    b->StopSampler(1);
    // The strip expires pairs only while it has three vertices or more to
    // draw: one pair whose time is up stays in it.
    k3d::_BladeStripImpl& impl = b->get_Strip()->impl;
    const uint32_t now = impl.Now();
    // Two vertices make one pair. They are put in by hand before the first frame, with a stamp 100
    // ms ahead as the time they expire.
    impl.vertices.resize(2);
    impl.vertices[0].stamp = impl.vertices[1].stamp = now + 100;
    // Five frames are 80 ms, still short of the stamp.
    for (int i = 0; i < 5; ++i)
        Frame(b, 16);
    EXPECT_TRUE(b->isActive()) << "its time has not come";
    EXPECT_EQ(b->get_StripCount(), 2u);
    // Up to 160 ms more makes 240 in all, enough for the 100 ms of the stamp and the 50 ms of the
    // deletion.
    for (int i = 0; i < 10 && b->isActive(); ++i)
        Frame(b, 16);
    EXPECT_TRUE(b->isDestroyed());
}

// ---- bones ----

namespace
{
// Adds a skin model with two bones, number 0 "lower" and number 1 "upper", for the sampler that
// follows bones instead of vertices.
class BoneBlades : public Blades
{
protected:
    void SetUp() override
    {
        Blades::SetUp();
        files.Write(4);
    }
    // The two-bone model at rest, at (5, 0, 0).
    LM3D_SkinModel* Skin(const char* var = "m", bool withSkeleton = true)
    {
        auto* m = MakeUnder<LM3D_SkinModel>(var);
        if (withSkeleton)
        {
            m->set_Skeleton(files.skeleton.c_str());
            m->set_ActPart(1, files.bend.c_str());
        }
        m->set_Pos(K3Vector3(5, 0, 0));
        return m;
    }
    // Answers null if the strip has no sampler or one of another kind. The strip owns the result,
    // so it must be fetched again after each SetSkeletonSampler() call, which puts a new sampler
    // in its place.
    static LM3D_BladeSkeletonSampler* SamplerOf(LM3D_Blade* b)
    {
        return dynamic_cast<LM3D_BladeSkeletonSampler*>(b->get_Strip()->sampler.get());
    }
    static void ExpectNear(const K3Vector3& v, float x, float y, float z, const char* what)
    {
        EXPECT_NEAR(v.x, x, 1e-4f) << what;
        EXPECT_NEAR(v.y, y, 1e-4f) << what;
        EXPECT_NEAR(v.z, z, 1e-4f) << what;
    }
    lm3dtest::SkinFiles files;
};
} // namespace

TEST_F(BoneBlades, NumbersFollowTheBonesAndNamesOnlyOnceTheSkeletonIsThere)
{
    LM3D_SkinModel* m = Skin();
    LM3D_Blade* b = Loaded();
    Run("b.SetSkeletonSampler(m, 0, 1);");
    LM3D_BladeSkeletonSampler* s = SamplerOf(b);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(b->get_Stopped(), 0);
    K3Vector3 base, tip;
    s->SampleP4(base, tip);
    // The lower bone sits at the model's own place, and the upper bone's joint is 1 above it.
    ExpectNear(base, 5, 0, 0, "the lower bone");
    ExpectNear(tip, 5, 1, 0, "the upper bone's joint");
    EXPECT_EQ(s->get_First(), qfx_singlebyte::XString("lower"));
    EXPECT_EQ(s->get_Second(), qfx_singlebyte::XString("upper"));

    // The names are given in reverse order, so the numbers must come from looking them up and not
    // from their position in the call.
    Run("b.SetSkeletonSampler(m, \"upper\", \"lower\");");
    s = SamplerOf(b);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_nFirst, 1);
    EXPECT_EQ(s->m_nSecond, 0);

    // Names given before the skeleton leave the bones unset: zero points,
    // until numbers are given.
    LM3D_SkinModel* bare = Skin("bare", false);
    Run("b.SetSkeletonSampler(bare, \"lower\", \"upper\");");
    s = SamplerOf(b);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_nFirst, -1);
    EXPECT_EQ(s->m_nSecond, -1);
    // The nines show that zeros are really written. The vertex sampler without a model behaves
    // differently and leaves its points untouched.
    base = tip = K3Vector3(9, 9, 9);
    s->SampleP4(base, tip);
    EXPECT_EQ(base, K3Vector3(0, 0, 0));
    EXPECT_EQ(tip, K3Vector3(0, 0, 0));
    bare->set_Skeleton(files.skeleton.c_str());
    // Setting a name looks it up at once in the skeleton the model has now. A name that isn't
    // found, as below, puts the number back to -1.
    s->set_First("upper");
    EXPECT_EQ(s->m_nFirst, 1) << "once there, names are found";
    s->set_Second("none");
    EXPECT_EQ(s->m_nSecond, -1);

    // The sampler feeds the trail as the model moves.
    Run("b.SetSkeletonSampler(m, 0, 1);");
    // Counting from 1 puts the model at 5.3 on the first frame, and each step of 0.3 is larger
    // than the file's MaxDistance of 0.05.
    for (int i = 1; i <= 5; ++i)
    {
        m->set_Pos(K3Vector3(5.0f + 0.3f * float(i), 0, 0));
        Frame(b, 16);
    }
    EXPECT_GT(b->get_StripCount(), 2u);
}

TEST_F(BoneBlades, AHiddenModelsSamplerRepeatsItsLastPoints)
{
    LM3D_SkinModel* m = Skin();
    LM3D_Blade* b = Loaded();
    b->SetSkeletonSampler(m, 0, 1);
    LM3D_BladeSkeletonSampler* s = SamplerOf(b);
    ASSERT_NE(s, nullptr);
    K3Vector3 base, tip;
    // This sample, taken while the model is visible, is the one the sampler must repeat later.
    s->SampleP4(base, tip);
    ExpectNear(tip, 5, 1, 0, "visible");
    m->setVisible(false);
    // Moved only after being hidden, so an x of 50 in the next sample would mean the hidden model
    // was still read.
    m->set_Pos(K3Vector3(50, 0, 0));
    s->SampleP4(base, tip);
    ExpectNear(base, 5, 0, 0, "hidden: the last base");
    ExpectNear(tip, 5, 1, 0, "hidden: the last tip");
    m->setVisible(true);
    s->SampleP4(base, tip);
    ExpectNear(tip, 50, 1, 0, "shown again");
}

TEST_F(BoneBlades, ABoneIndexPastTheSkeletonGivesZeroPoints)
{
    LM3D_SkinModel* m = Skin();
    LM3D_Blade* b = Loaded();
    // The skeleton has bones 0 and 1, so 2 is the first number past the end. One bad number is
    // enough to make both points zero, even when the other is valid.
    for (const auto& bones : {std::pair<int, int>{0, 2}, {2, 1}, {-1, 1}, {0, 1000}})
    {
        b->SetSkeletonSampler(m, bones.first, bones.second);
        K3Vector3 base(9, 9, 9), tip(9, 9, 9);
        SamplerOf(b)->SampleP4(base, tip);
        EXPECT_EQ(base, K3Vector3(0, 0, 0)) << bones.first << " " << bones.second;
        EXPECT_EQ(tip, K3Vector3(0, 0, 0)) << bones.first << " " << bones.second;
        // The second bone's name depends on its own number alone: "upper" is still answered for 1
        // when the first number is bad.
        EXPECT_EQ(SamplerOf(b)->get_Second(), bones.second == 1 ? qfx_singlebyte::XString("upper")
                                                                : qfx_singlebyte::XString(""));
    }
    for (const uint64_t iid : {uint64_t(0), k3d::IID_BladeStripSampler, k3d::IID_PropertyEditAble,
                               LM3D_BladeSkeletonSampler::IID})
    {
        void* out = nullptr;
        // The sampler left by the last round has a bad bone number, which doesn't matter to its
        // interfaces. The strip's own reference keeps it alive after the Release().
        EXPECT_EQ(SamplerOf(b)->QueryInterface(iid, &out), 1) << std::hex << iid;
        SamplerOf(b)->Release();
    }
    // Without a model: zero points.
    REF<LM3D_BladeSkeletonSampler> none(new LM3D_BladeSkeletonSampler(nullptr));
    K3Vector3 base(9, 9, 9), tip(9, 9, 9);
    none->SampleP4(base, tip);
    EXPECT_EQ(base, K3Vector3(0, 0, 0));
    EXPECT_EQ(tip, K3Vector3(0, 0, 0));
}
