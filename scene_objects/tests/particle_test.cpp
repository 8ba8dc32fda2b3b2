// The particle object on the null device with the device timer and the
// item clock set by the test: loading particle files written here, the
// frame and the auto-deletion of a spent or failed particle, the location
// controls (mouse with the cursor injected through the window layer, a
// named vertex and a mesh of a render-able of the test's own, pursuit), the
// ground colour from a test source, and the save event.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "k3dparticle.h"
#include "k3dparticlemodel.h"
#include "lm3dmovabletest.h"
#include "lm3dnames.h"
#include "lm3dparticle.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "model/meshfixture.h"
#include "qfxfile.h"
#include "scriptvalue.h"
#include "window.h"
#include "winheadless.h"
#include "wininput.h"
#include "winwindow.h"
#include "xbcfile.h"
#include "xevent.h"

namespace
{
// Time stands still here until a test writes now, so the device sees exactly the milliseconds that
// Advance adds and results do not depend on how fast the test runs.
class DeviceClock : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 0;
};

// Vertex i of every part sits at (i + animation seconds, 2i, 3i); the
// parts' extend data is UTF-16 text.
class PosedMesh : public k3d::_MyRenderAble
{
public:
    unsigned get_PartCount() const override { return parts; }
    unsigned get_VertexCount(unsigned) const override { return vertices; }
    XbcNode* get_ExtendData(unsigned part) const override
    {
        // A part past the end of extend gets null, so a test may raise parts without supplying a
        // text for each one.
        return part < extend.size() ? extend[part].get() : nullptr;
    }
    // Fills out with three floats per vertex for the half-open range first to end. A refused call
    // returns 0 and leaves both out and posings untouched. At animation time 0, vertex 5 becomes
    // (5, 10, 15).
    int CalcVertex(unsigned long, float* out, unsigned first, unsigned end, unsigned long what,
                   const k3d::TimeTick& time, unsigned long) override
    {
        if (what != 2 || end > vertices)
            return 0;
        // Counted after the refusal above, so posings holds answered calls; the mesh test compares
        // it before and after an update to prove that no new posing took place.
        ++posings;
        // Index i is the vertex number while out moves on from the start of the buffer, so vertex
        // first lands in out[0] whatever its number is.
        for (unsigned i = first; i < end; ++i, out += 3)
        {
            // The time is in milliseconds and is scaled to seconds: vertex 2 at 500 ms gets x =
            // 2.5. Only x moves, so y and z still identify the vertex.
            out[0] = float(i) + float(time.m_AniTime) * 0.001f;
            out[1] = float(2 * i);
            out[2] = float(3 * i);
        }
        return 1;
    }
    unsigned parts = 1;
    unsigned vertices = 8;
    int posings = 0;
    std::vector<REF<XbcFile>> extend;
};

// A render-able script object over the test's mesh.
class TestModel : public LM3D_RenderAble
{
public:
    TestModel() : mesh(new PosedMesh()) {}
    // Lends a raw pointer; the REF member keeps the mesh alive, so the pointer is good for as long
    // as this object lives.
    k3d::_RenderAble* GetRenderAble() override { return mesh.get(); }
    REF<PosedMesh> mesh;
};

// Counts its answers; the colour depends on the place.
class GroundSource : public LM3D_GroundColorSource
{
public:
    D3DCOLOR GetGroundColor(const K3Vector3& at) override
    {
        asked.push_back(at);
        // The x coordinate is cut to an integer and its low byte becomes the lowest colour byte
        // under full alpha: x = 7 gives 0xFF000007. Places whose x differs by 256 would give the
        // same colour, so tests need small, distinct values.
        return 0xFF000000u | uint32_t(int(at.x) & 0xFF);
    }
    std::vector<K3Vector3> asked;
};

REF<XbcFile> ExtendText(const std::u16string& text)
{
    // The size handed to Write is in bytes, two for each UTF-16 unit, and the terminating zero is
    // not counted in.
    return meshtest::Node([&](XbcNodeWriter& w)
                          { w.m_data.Write(text.data(), uint32_t(text.size() * sizeof(char16_t))); });
}

// The element and attribute names of the emission points, as code points.
const std::u16string kPoint = u"\u859C\u8D7D";
const std::u16string kName = u"\u9761\u8DBC";
const std::u16string kVertex = u"\u5F07\u79BB";

// Makes one self-closing element with two quoted attributes. Nothing is escaped, so name and
// vertex must not contain quotes or angle brackets. The vertex number is passed as text, for
// example "5".
std::u16string Point(const std::u16string& name, const std::u16string& vertex)
{
    return u"<" + kPoint + u" " + kName + u"=\"" + name + u"\" " + kVertex + u"=\"" + vertex + u"\"/>";
}

// The defaults describe a file that loads. One test fills this struct by position, so a new field
// belongs at the end, or that initialiser would set the wrong members.
struct FileSpec
{
    float life = 0.5f;
    float interval = 0.05f;
    float perBatch = 2;
    bool groundColour = false;
    bool badTechnique = false;
};

// Returns false when the path cannot be opened or the save fails. A file made with badTechnique
// still returns true, since it is written without trouble and refused later by the loader.
bool WriteParticleFile(const std::string& path, const FileSpec& spec)
{
    // A plain block of three floats, so that one SetValueData call stores the whole triple under a
    // single key.
    struct V3
    {
        float x, y, z;
    };
    REF<XbcFileWrite> w(new XbcFileWrite());
    w->SetMagic(k3d::kParticleMagic);
    w->SetValueI64("EmitId", int64_t(k3d::kEmitIdPoint));
    w->AddNode("Emitter");
    w->SetValueF("ei.fLife", spec.life);
    w->SetValueData("ei.vEstimateSize", V3{1, 1, 1});
    w->SetValueData("Interval", V3{spec.interval, 0, 0});
    w->SetValueF("EmitterLife", -1);
    w->SetValueData("MaxCount", V3{spec.perBatch, 0, 0});
    w->SetValueS("ShaderFile", qfx_singlebyte::XString("particle.fx"));
    // The key is present in both cases and just the stored type differs, so the refusal comes from
    // the type of the value and not from a missing entry.
    if (spec.badTechnique)
        w->SetValueF("Technique", 1.5f); // another type than the file's word
    else
        w->SetValueDW("Technique", 0);
    w->SetValueData("UseGroundColor", uint8_t(spec.groundColour ? 1 : 0));
    VFile file;
    if (!file.Open(path.c_str(), 0x1001))
        return false;
    // The result is kept until after Close, so the file is closed on a failed save as well.
    const int saved = w->Save(file);
    file.Close();
    return saved != 0;
}

class Particles : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        MovableWindow::SetUp();
        // The fixture creates the clock, hands it to the device and then gives up its own
        // reference. From there the member is a borrowed pointer, valid while the device keeps the
        // timer; Advance must not be called after TearDown has replaced it.
        clock = new DeviceClock();
        clock->now = 10000;
        LM3D_Device::GetDevice()->set_MgrTimer(clock);
        clock->Release();
        // The item clock starts at a value far from the device clock's 10000, so a time taken from
        // the wrong clock shows up in a comparison such as the one on getDelTime.
        Window::CURTIME = 500000;
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        m_dir = std::filesystem::temp_directory_path() / ("lm3dparticle_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        ASSERT_TRUE(WriteParticleFile(Path("smoke.k3p"), FileSpec{}));
    }
    void TearDown() override
    {
        MovableWindow::TearDown();
        // The base TearDown has already run and the device may be gone with its window, hence the
        // null check before the timer is detached.
        if (LM3D_Device::GetDevice())
            LM3D_Device::GetDevice()->set_MgrTimer(nullptr);
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string Path(const char* name) { return (m_dir / name).string(); }
    // Both clocks move on.
    void Advance(int ms)
    {
        clock->now += uint64_t(ms);
        Window::CURTIME += ms;
    }
    // The file is loaded inside setSrc, so the model's values and the stop flag can be read as
    // soon as this returns, with no frame in between.
    LM3D_Particle* Loaded(const char* var = "p", const char* file = "smoke.k3p")
    {
        auto* p = MakeUnder<LM3D_Particle>(var);
        p->setSrc(Path(file).c_str());
        return p;
    }
    // Calls OnRender directly with an empty light list. Frames does not do this, so a test that
    // depends on the deletion of a spent particle has to call Render itself.
    int Render(LM3D_Particle* p)
    {
        k3d::_LightList lights;
        return p->OnRender(LM3D_Device::GetDevice(), 1, 0, lights);
    }
    // Frames of the parent (the particle's update among them).
    void Frames(int n, int step)
    {
        for (int i = 0; i < n; ++i)
        {
            // The clocks move before the update, so the first frame already sees elapsed time:
            // Frames(3, 100) covers 300 ms.
            Advance(step);
            parent->update();
        }
    }

    DeviceClock* clock = nullptr; // the device holds it
    std::filesystem::path m_dir;
};
} // namespace

TEST_F(Particles, ANewParticleHasItsModelAndGroupEightAndTheFileSetsTheShader)
{
    auto* p = MakeUnder<LM3D_Particle>("p");
    ASSERT_NE(p->get_Model(), nullptr) << "made at creation";
    EXPECT_EQ(p->get_GroupType(), 8u);
    EXPECT_EQ(p->get_AutoDelete(), 1);
    EXPECT_TRUE(p->IsEmpty());
    EXPECT_EQ(p->GetRenderAble(), p->get_Model());
    p->setSrc(Path("smoke.k3p").c_str());
    EXPECT_EQ(p->get_StopEmit(), 0);
    EXPECT_EQ(p->get_Model()->m_Model.m_EmitInfo.fLife, 0.5f);
    EXPECT_EQ(uint32_t(p->get_Shader()), p->get_Model()->m_Model.m_dwShader);
    EXPECT_EQ(p->get_Technique(), 0);

    // The 300 ms span several of the file's 0.05 s intervals but stay below its 0.5 s life, so
    // particles have been born and none has run out.
    Frames(3, 100);
    EXPECT_FALSE(p->IsEmpty());
    Run("e = p.IsEmpty;");
    EXPECT_EQ(Var("e")->to_long(), 0);
    // The system is placed by the object's world matrix.
    Run("p.pos(3, 4, 5);");
    Frames(1, 16);
    // A frame has to run after the move, because the update carries the world matrix into the
    // model. Element _41 is the x translation, here 3.
    EXPECT_EQ(p->get_Model()->m_Model.m_matWorld._41, 3.0f);
    EXPECT_EQ(Render(p), 1);
}

TEST_F(Particles, AStoppedParticleDeletesItselfOnlyWhileRendered)
{
    struct Row
    {
        const char* how;
        bool visible;
        bool deleted;
    };
    for (const Row& row : {Row{"rendered", true, true}, Row{"hidden", false, false}})
    {
        SCOPED_TRACE(row.how);
        LM3D_Particle* p = Loaded();
        // The reference keeps the object's memory after it deletes itself; isDestroyed is read
        // from it further down.
        script::VREFT<LM3D_Particle> hold(p);
        Frames(3, 100);
        ASSERT_FALSE(p->IsEmpty());
        Run("p.StopEmit();");
        EXPECT_EQ(p->get_StopEmit(), 1);
        // Rendering is called by hand for the hidden row too, so it is the visible flag that holds
        // back the deletion, not a lack of render calls.
        p->setVisible(row.visible);
        // The live particles run out within their half second; then every
        // render of the spent particle sees it empty.
        for (int i = 0; i < 60 && p->isActive(); ++i)
        {
            Advance(16);
            parent->update();
            // The object may have gone during the update, so its state is asked again before it is
            // rendered.
            if (p->isActive())
                Render(p);
        }
        EXPECT_TRUE(p->IsEmpty());
        EXPECT_EQ(p->isDestroyed(), row.deleted);
        if (p->isActive())
            p->del();
    }
}

TEST_F(Particles, AutoDeleteZeroKeepsAFinishedOrFailedParticle)
{
    LM3D_Particle* p = Loaded();
    Run("p.AutoDelete = 0; a = p.AutoDelete;");
    EXPECT_EQ(Var("a")->to_long(), 0);
    Frames(3, 100);
    Run("p.StopEmit();");
    // Sixty frames of 16 ms make 960 ms, well past the half-second life, and each one is rendered,
    // which would delete the particle if AutoDelete were still 1.
    for (int i = 0; i < 60; ++i)
    {
        Advance(16);
        parent->update();
        Render(p);
    }
    EXPECT_TRUE(p->isActive());
    Run("e = p.IsEmpty;");
    EXPECT_EQ(Var("e")->to_long(), 1);
    p->setSrc(Path("missing.k3p").c_str());
    // One second passes, far more than the 50 ms after which a failed load deletes an item that
    // has AutoDelete set.
    Frames(10, 100);
    EXPECT_TRUE(p->isActive()) << "a failed load keeps it too";
    EXPECT_EQ(p->get_StopEmit(), 1);
}

TEST_F(Particles, AMissingOrRefusedFileStopsAtOnceAndDeletesTheItem50msLater)
{
    // The first four values repeat the defaults; the last one, badTechnique, is what makes the
    // file fail.
    ASSERT_TRUE(WriteParticleFile(Path("badcast.k3p"), FileSpec{0.5f, 0.05f, 2, false, true}));
    for (const char* file : {"missing.k3p", "badcast.k3p"})
    {
        SCOPED_TRACE(file);
        auto* p = MakeUnder<LM3D_Particle>();
        script::VREFT<LM3D_Particle> hold(p);
        // Taken before the load so that the deletion time can be compared exactly; the test's item
        // clock does not move during setSrc.
        const int64_t now = Window::CURTIME;
        p->setSrc(Path(file).c_str());
        EXPECT_EQ(p->get_StopEmit(), 1);
        EXPECT_EQ(p->getDelTime(), now + 50);
        EXPECT_TRUE(p->IsEmpty());
        // Four frames of 10 ms reach 40 ms, just short of the limit. The eight that follow bring
        // the total to 120 ms, past it.
        Frames(4, 10);
        EXPECT_TRUE(p->isActive()) << "not before the 50 ms";
        Frames(8, 10);
        EXPECT_TRUE(p->isDestroyed());
    }
}

TEST_F(Particles, TheVertexLocationTakesTheNamedOrFirstPointAndRefusesAPartPastTheCount)
{
    auto* m = MakeUnder<TestModel>("m");
    // Part 0 carries two points and part 1 a single one, so valid part numbers are 0 and 1 and a
    // request for part 2 is the first to be refused.
    m->mesh->parts = 2;
    m->mesh->extend.push_back(ExtendText(u"<points>" + Point(u"muzzle", u"5") + Point(u"tail", u"7") + u"</points>"));
    m->mesh->extend.push_back(ExtendText(Point(u"hilt", u"3")));
    m->set_Pos(K3Vector3(100, 0, 0));
    LM3D_Particle* p = Loaded();
    struct Row
    {
        const char* script;
        long result;
        unsigned vertex;
    };
    // An empty name takes the first point of the part: vertex 5 in part 0, vertex 3 in part 1. An
    // unknown name is accepted and falls back to vertex 0. A part equal to the count, or a target
    // that is not an object, gives 0. The particle itself is a valid target because it has a
    // render-able too.
    const Row rows[] = {
        {"r = p.SetVertexLocation(m, \"\");", 1, 5},
        {"r = p.SetVertexLocation(m, \"tail\");", 1, 7},
        {"r = p.SetVertexLocation(m, \"\", 1);", 1, 3},
        {"r = p.SetVertexLocation(m, \"nothing\", 1);", 1, 0},
        {"r = p.SetVertexLocation(m, \"\", 2);", 0, 0},
        {"r = p.SetVertexLocation(p, \"\");", 1, 0},
        {"r = p.SetVertexLocation(3, \"\");", 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.script);
        // Kept for the refused rows: a failed call must leave the control of the row before it
        // installed.
        k3d::_ParticleLocationCtrl* before = p->get_Location();
        Run(row.script);
        EXPECT_EQ(Var("r")->to_long(), row.result);
        auto* ctrl = dynamic_cast<LM3D_ParticleVertexLocationCtrl*>(p->get_Location());
        if (!row.result)
        {
            EXPECT_EQ(p->get_Location(), before) << "refused: nothing changed";
            continue;
        }
        ASSERT_NE(ctrl, nullptr);
        if (ctrl->m_pRenderAble.get() != m)
            continue; // the particle's own model has no emission points
        EXPECT_EQ(ctrl->m_nVertex, row.vertex);
        // Posed at the model's time and moved by its local matrix.
        ctrl->Update(0);
        // The model stands at x = 100, so vertex 5 is expected at (105, 10, 15). Leaving out the
        // model's matrix would give x = 5 instead.
        EXPECT_EQ(ctrl->Sample(), K3Vector3(100.0f + float(row.vertex), 2.0f * row.vertex, 3.0f * row.vertex));
    }
    // Too few arguments.
    const struct
    {
        // Each count is one less than the shortest form the scripts in these tests use, for
        // example five for PursueVertexLocation, which takes six.
        int id;
        int count;
    } tooFew[] = {{lm3dname::SetVertexLocation, 1},   {lm3dname::PursueVertexLocation, 5},
                  {lm3dname::SetMeshLocation, 0},     {lm3dname::PursueMouseLocation, 2},
                  {lm3dname::SetSkeletonLocation, 1}, {lm3dname::PursueSkeletonLocation, 4}};
    for (const auto& c : tooFew)
    {
        // The vector of references owns the objects and raw merely points at them, so values has
        // to outlive the call.
        std::vector<VREF> values;
        std::vector<script::ScriptObject*> raw;
        for (int i = 0; i < c.count; ++i)
        {
            values.push_back(VREF(new script::LongObject(i)));
            raw.push_back(values.back().get());
        }
        // Too few arguments raise a script error, unlike an unsuitable target or name, which
        // returns 0 as a normal result.
        EXPECT_TRUE(p->script_callfunc(c.id, script::Argument(raw.data(), c.count), nullptr).isError()) << c.id;
    }
}

TEST_F(Particles, APursuingPointChasesTheVertexAndParticlesAreBornThere)
{
    auto* m = MakeUnder<TestModel>("m");
    m->mesh->extend.push_back(ExtendText(Point(u"tip", u"2")));
    LM3D_Particle* p = Loaded();
    // After the model, name and part come the acceleration 50, the damping 0.5 and the top speed
    // 80, as the checks below confirm.
    Run("r = p.PursueVertexLocation(m, \"tip\", 0, 50, 0.5, 80);");
    EXPECT_EQ(Var("r")->to_long(), 1);
    auto* chase = dynamic_cast<k3d::_ParticlePursueLocationCtrlEx*>(p->get_Location());
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(chase->m_fAcceleration, 50.0f);
    EXPECT_EQ(chase->m_fDamp, 0.5f);
    EXPECT_EQ(chase->m_fMaxSpeed, 80.0f);
    // The chasing control wraps an ordinary vertex control as its target, so the lookup by name
    // works as it does for SetVertexLocation.
    auto* inner = dynamic_cast<LM3D_ParticleVertexLocationCtrl*>(chase->m_pTarget.get());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->m_nVertex, 2u);

    // A plain vertex location: new particles are born at the vertex.
    Run("p.SetVertexLocation(m, \"tip\");");
    Frames(3, 100);
    std::vector<k3d::_ParticleGrain> live;
    p->get_Model()->m_Model.ForEachLive([&](const k3d::_ParticleGrain& g) { live.push_back(g); });
    ASSERT_FALSE(live.empty());
    // The tip is vertex 2 and the model stands at the origin, so the pose (2, 4, 6) is also the
    // place in the world.
    EXPECT_EQ(live.back().vPosition, K3Vector3(2, 4, 6));
}

TEST_F(Particles, TheMouseControlMapsTheClientAreaToMinusOneToOne)
{
    LM3D_Particle* p = Loaded();
    Run("p.SetMouseLocation();");
    auto* mouse = dynamic_cast<LM3D_ParticleMouseLocationCtrl*>(p->get_Location());
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->m_pWindow, window.get());
    auto at = [&](int x, int y)
    {
        // The cursor is injected in screen coordinates, so the client point is converted first.
        // Update has to come before Sample, as it is what reads the cursor.
        POINT s{x, y};
        ClientToScreen(hwnd, &s);
        platform_win::InjectMouseMove(s.x, s.y);
        mouse->Update(0);
        return mouse->Sample();
    };
    EXPECT_EQ(at(0, 240).x, -1.0f) << "left edge";
    EXPECT_EQ(at(0, 240).y, 0.0f);
    EXPECT_EQ(at(320, 0).y, 1.0f) << "top edge";
    EXPECT_EQ(at(320, 0).x, 0.0f);
    // With a client area of 640 by 480, x becomes x / 320 - 1 and y becomes 1 - y / 240. The
    // vertical axis is flipped, so the bottom right corner gives (1, -1).
    const K3Vector3 corner = at(640, 480);
    EXPECT_EQ(corner.x, 1.0f);
    EXPECT_EQ(corner.y, -1.0f);
    EXPECT_EQ(corner.z, 0.0f);
    // A height of zero leaves nothing to divide by; y must then come out as 0 while x is still
    // mapped from the width.
    ResizeClient(640, 0);
    EXPECT_EQ(at(320, 0).y, 0.0f) << "no height";
    EXPECT_EQ(at(320, 0).x, 0.0f);

    Run("p.PursueMouseLocation(10, 0.5, 100);");
    auto* chase = dynamic_cast<k3d::_ParticlePursueLocationCtrlEx*>(p->get_Location());
    ASSERT_NE(chase, nullptr);
    EXPECT_NE(dynamic_cast<LM3D_ParticleMouseLocationCtrl*>(chase->m_pTarget.get()), nullptr);
    // Without the model the mouse forms do nothing.
    p->del();
    EXPECT_EQ(p->SetMouseLocation(), 0);
    EXPECT_EQ(p->PursueMouseLocation(1, 1, 1), 0);
}

TEST_F(Particles, TheMeshControlSamplesOnlyTheFirst32768Vertices)
{
    auto* m = MakeUnder<TestModel>("m");
    m->mesh->vertices = 40000;
    LM3D_Particle* p = Loaded();
    // The second call names part 1 of a one-part mesh and is refused, so the control inspected
    // below is the one from the first call.
    Run("r = p.SetMeshLocation(m); q = p.SetMeshLocation(m, 1);");
    EXPECT_EQ(Var("r")->to_long(), 1);
    EXPECT_EQ(Var("q")->to_long(), 0) << "one part only";
    auto* mesh = dynamic_cast<LM3D_ParticleMeshLocationCtrl*>(p->get_Location());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->m_Positions.size(), 40000u) << "posed at the reset";
    const int posings = m->mesh->posings;
    // Repeating the time of the last update must not pose the 40000 vertices again.
    mesh->Update(mesh->m_fLastUpdate);
    EXPECT_EQ(m->mesh->posings, posings) << "once per batch time";
    float highest = 0;
    // The x of a vertex is its index, so the greatest x tells the highest index drawn. With 100000
    // draws over 32768 vertices, missing all of the top 700 or so is practically impossible, which
    // makes the lower bound a reliable check.
    for (int i = 0; i < 100000; ++i)
        highest = std::max(highest, mesh->Sample().x);
    EXPECT_LT(highest, 32768.0f);
    EXPECT_GT(highest, 32000.0f) << "the whole first 32768 are drawn from";
}

TEST_F(Particles, TheGroundColourIsTakenAgainOnlyAfterAMoveOrANewLoad)
{
    FileSpec spec;
    spec.groundColour = true;
    ASSERT_TRUE(WriteParticleFile(Path("ground.k3p"), spec));
    auto* p = MakeUnder<LM3D_Particle>("p");
    GroundSource ground;
    p->set_GroundColorSource(&ground);
    p->set_Pos(K3Vector3(7, 0, 0));
    p->setSrc(Path("ground.k3p").c_str());
    ASSERT_TRUE(p->get_Model()->m_bUseGroundColor);
    // Five frames pass without a move, yet the source is asked once.
    Frames(5, 16);
    ASSERT_EQ(ground.asked.size(), 1u) << "taken once while it stays";
    EXPECT_EQ(ground.asked[0], K3Vector3(7, 0, 0));
    EXPECT_EQ(p->get_Model()->GroundColor, 0xFF000007u);
    p->set_Pos(K3Vector3(9, 0, 0));
    Frames(3, 16);
    ASSERT_EQ(ground.asked.size(), 2u);
    EXPECT_EQ(p->get_Model()->GroundColor, 0xFF000009u);
    EXPECT_EQ(p->get_SampledMatrix()._41, 9.0f);
    // A new load takes it again at the next frame, though nothing moved.
    p->setSrc(Path("ground.k3p").c_str());
    // Counted after setSrc, so the one extra question must come from the two frames and not from
    // the load.
    const size_t afterLoad = ground.asked.size();
    Frames(2, 16);
    EXPECT_EQ(ground.asked.size(), afterLoad + 1);
    // A file without ground colour never asks.
    p->setSrc(Path("smoke.k3p").c_str());
    // The particle moves after this count, which would bring a new question if the loaded file
    // used the ground colour.
    const size_t plain = ground.asked.size();
    p->set_Pos(K3Vector3(1, 0, 0));
    Frames(2, 16);
    EXPECT_EQ(ground.asked.size(), plain);
}

TEST_F(Particles, TheSaveEventWritesAParticleFileThatLoadsBack)
{
    LM3D_Particle* p = Loaded();
    // Differs from the 0.5 in the source file, so finding 1.25 after loading back proves that the
    // model's current values are saved and not a copy of the file.
    p->get_Model()->m_Model.m_EmitInfo.fLife = 1.25f;
    const std::string saved = Path("saved.k3p");
    EXPECT_TRUE(p->SaveToFile(saved.c_str(), 0, 0));
    auto* q = MakeUnder<LM3D_Particle>("q");
    // Switched off so that a failed load would leave q in place for the checks.
    q->set_AutoDelete(0);
    q->setSrc(saved.c_str());
    EXPECT_EQ(q->get_StopEmit(), 0) << "loaded";
    EXPECT_EQ(q->get_Model()->m_Model.m_EmitInfo.fLife, 1.25f);
    EXPECT_FALSE(p->SaveToFile(Path("no/such/folder/x.k3p").c_str(), 0, 0));
    q->del();
    EXPECT_FALSE(q->SaveToFile(saved.c_str(), 0, 0)) << "no model after deletion";
}

TEST_F(Particles, SetLocationInstallsAtTheEmissionClock)
{
    LM3D_Particle* p = Loaded();
    REF<k3d::_ParticlePursueLocationCtrl> chase(new k3d::_ParticlePursueLocationCtrl());
    // An odd clock value set beforehand: if the control were reset with 0 or with the device time,
    // m_fLastUpdate would not be 12.5.
    p->get_Model()->m_Model.m_fTimeNow = 12.5f;
    EXPECT_EQ(p->set_Location(chase.get()), chase.get());
    EXPECT_EQ(p->get_Location(), chase.get());
    EXPECT_EQ(chase->m_fLastUpdate, 12.5f) << "reset with the emission clock";
    p->SetVariable(K3Vector2(2, 2), K3Vector2(3, 3), 0, qfx_singlebyte::XString(""));
    EXPECT_EQ(p->get_Model()->m_Model.m_EmitInfo.vSize, K3Vector2(2, 2));
}

namespace
{
// Opens the window without creating a device, which lets the test watch the particle create it.
class FirstObject : public lm3dtest::DeviceWindow
{
protected:
    void SetUp() override { Open(640, 480, -1, 0, false); }
};
} // namespace

TEST_F(FirstObject, AParticleThatIsAWindowsFirst3DObjectMakesTheDeviceBeforeItsModel)
{
    // Also fails if a device is left over from an earlier test, because GetDevice is global to the
    // process.
    ASSERT_EQ(LM3D_Device::GetDevice(), nullptr);
    auto* p = new LM3D_Particle();
    script::VREFT<LM3D_Particle> hold(p);
    // The creation steps are done by hand. The parent is set before OnCreat, which must find or
    // make the device first and then build the model on it.
    p->setParent(window.get(), nullptr);
    p->OnCreat();
    ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
    ASSERT_NE(p->get_Model(), nullptr);
    EXPECT_EQ(p->get_Model()->m_Model.PoolSize(), 0u) << "nothing loaded yet";
    p->del();
    EXPECT_EQ(p->get_Model(), nullptr) << "released at deletion";
    EXPECT_TRUE(p->IsEmpty());
    // Deletion has released the model, so update and the location calls must cope with a null one;
    // the location call answers 0.
    p->update();
    EXPECT_EQ(p->SetMouseLocation(), 0);
}

// ---- bones ----

namespace
{
class BoneParticles : public Particles
{
protected:
    void SetUp() override
    {
        Particles::SetUp();
        files.Write(4);
        // Fourteen bones; bone 3 is named "12".
        modeltest::SkeletonSpec spec;
        spec.parts = {modeltest::Part(0)};
        // The bones form a chain, each the child of the one before, with -1 as the root's parent.
        // Names are n plus a letter, so bone 13 is "nn". The name "12" sits on bone 3, away from
        // index 12, so the two readings cannot give the same answer.
        for (int i = 0; i < 14; ++i)
            spec.bones.push_back(modeltest::Bone(i == 3 ? u"12" : u"n" + std::u16string(1, char16_t(u'a' + i)), i - 1));
        numbered = files.dir + "/numbered.k3ske";
        lm3dtest::WriteBytes(numbered, modeltest::SkeletonFile(spec));
    }
    // The two-bone model bent by its action, at (5, 0, 0).
    LM3D_SkinModel* Skin(const char* var = "m")
    {
        auto* m = MakeUnder<LM3D_SkinModel>(var);
        m->set_Skeleton(files.skeleton.c_str());
        m->set_ActPart(1, files.bend.c_str());
        m->set_Pos(K3Vector3(5, 0, 0));
        return m;
    }
    lm3dtest::SkinFiles files;
    std::string numbered;
};
} // namespace

TEST_F(BoneParticles, ATextOfDigitsIsABoneNameAndANumberABoneIndex)
{
    auto* m = MakeUnder<LM3D_SkinModel>("m");
    m->set_Skeleton(numbered.c_str());
    ASSERT_EQ(m->get_BoneCount(), 14u);
    LM3D_Particle* p = Loaded();
    struct Row
    {
        const char* script;
        long result;
        unsigned bone;
    };
    // The text "12" finds bone 3 and the number 12 finds bone 12. Index 13 is the last of
    // fourteen; 14 and -1 are out of range. The particle has no skeleton, so it is refused here,
    // though the vertex form accepts it.
    const Row rows[] = {
        {"r = p.SetSkeletonLocation(m, \"12\");", 1, 3},
        {"r = p.SetSkeletonLocation(m, 12);", 1, 12},
        {"r = p.SetSkeletonLocation(m, 13);", 1, 13},
        {"r = p.SetSkeletonLocation(m, 14);", 0, 0},
        {"r = p.SetSkeletonLocation(m, -1);", 0, 0},
        {"r = p.SetSkeletonLocation(m, \"none\");", 0, 0},
        {"r = p.SetSkeletonLocation(p, 1);", 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.script);
        k3d::_ParticleLocationCtrl* before = p->get_Location();
        Run(row.script);
        EXPECT_EQ(Var("r")->to_long(), row.result);
        if (!row.result)
        {
            EXPECT_EQ(p->get_Location(), before);
            continue;
        }
        auto* ctrl = dynamic_cast<LM3D_ParticleSkeletonLocationCtrl*>(p->get_Location());
        ASSERT_NE(ctrl, nullptr);
        EXPECT_EQ(ctrl->m_nBone, row.bone);
    }
    auto* ctrl = dynamic_cast<LM3D_ParticleSkeletonLocationCtrl*>(p->get_Location());
    ASSERT_NE(ctrl, nullptr);
    // Index 13 was the last row accepted, and the refused rows after it left that control in
    // place.
    EXPECT_EQ(ctrl->get_Bone(), qfx_singlebyte::XString("nn"));
    ctrl->set_Bone("12");
    EXPECT_EQ(ctrl->m_nBone, 3u);
    ctrl->set_Bone("missing");
    // An unknown name gives an index beyond any bone count; get_Bone then returns an empty name
    // and Sample the origin.
    EXPECT_EQ(ctrl->m_nBone, 0xFFFFFFFFu);
    EXPECT_EQ(ctrl->get_Bone(), qfx_singlebyte::XString(""));
    ctrl->Update(0);
    EXPECT_EQ(ctrl->Sample(), K3Vector3(0, 0, 0)) << "past the bones";

    // A model without a skeleton refuses both forms.
    auto* bare = MakeUnder<LM3D_SkinModel>("bare");
    (void)bare;
    Run("a = p.SetSkeletonLocation(bare, 0); b = p.SetSkeletonLocation(bare, \"12\");");
    EXPECT_EQ(Var("a")->to_long(), 0);
    EXPECT_EQ(Var("b")->to_long(), 0);
}

TEST_F(BoneParticles, TheBoneControlFollowsTheBoneInTheModelsWorld)
{
    LM3D_SkinModel* m = Skin();
    LM3D_Particle* p = Loaded();
    Run("r = p.SetSkeletonLocation(m, \"upper\");");
    ASSERT_EQ(Var("r")->to_long(), 1);
    auto* ctrl = dynamic_cast<LM3D_ParticleSkeletonLocationCtrl*>(p->get_Location());
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->get_Bone(), qfx_singlebyte::XString("upper"));
    ctrl->Update(0);
    const K3Vector3 at = ctrl->Sample();
    EXPECT_NEAR(at.x, 5.0f, 1e-4f);
    // The model stands at (5, 0, 0) and the joint one unit above its root, so the sample is (5, 1,
    // 0).
    EXPECT_NEAR(at.y, 1.0f, 1e-4f) << "the upper bone's joint";
    EXPECT_NEAR(at.z, 0.0f, 1e-4f);
    m->set_Pos(K3Vector3(-2, 3, 0));
    // The control reads the model's place when it is updated, so the move shows after this call,
    // without a frame: 3 + 1 gives the 4 expected for y.
    ctrl->Update(0);
    EXPECT_NEAR(ctrl->Sample().x, -2.0f, 1e-4f);
    EXPECT_NEAR(ctrl->Sample().y, 4.0f, 1e-4f);

    // The first call finds the bone by name and the second by index. The second replaces the
    // first, so the control checked below comes from the index form.
    Run("q = p.PursueSkeletonLocation(m, \"upper\", 20, 0.5, 40); n = p.PursueSkeletonLocation(m, 1, 20, 0.5, 40);");
    EXPECT_EQ(Var("q")->to_long(), 1);
    EXPECT_EQ(Var("n")->to_long(), 1);
    auto* chase = dynamic_cast<k3d::_ParticlePursueLocationCtrlEx*>(p->get_Location());
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(chase->m_fMaxSpeed, 40.0f);
    auto* inner = dynamic_cast<LM3D_ParticleSkeletonLocationCtrl*>(chase->m_pTarget.get());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->m_nBone, 1u);
    // No update has run on the chase since it was installed, so its starting point already lies on
    // the bone instead of travelling there from the origin.
    EXPECT_NEAR(chase->m_vPursue.y, 4.0f, 1e-4f) << "reset on the bone";
}
