// The auto-walk on a fixture navigation mesh of two rooms joined by a
// corridor (area-relative: room A x 0..10, room B x 20..30, both z 0..10;
// the corridor x 10..20, z 4..6), in area 10 (origin 100, 0, 200). A test
// physics manager's rays hit the solid blocks beside the corridor; a test
// state machine answers FsmInterface and a test position manager moves the
// body forward along its facing each frame while the machine walks. The
// character lives in a display map with the logic map "KsLogicMap"; the
// big map and the window record the scripts the walk runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "fsminterface.h"
#include "game/autopath/charautopath.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "hitselect.h"
#include "keeping_probe.h"
#include "mapworld.h"
#include "posmgrinterface.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "window.h"
#include "winapi.h"
#include "support/fsmnoops.h"

namespace
{
using namespace mapworld;

constexpr float kPi = 3.1415927f;
// Mesh, path requests and test points are area-relative, while the body, the rays and the walk's
// nodes are in world coordinates. Adding this origin converts them: (27, 0, 8) becomes (127, 0,
// 208).
const K3Vector3 kOrigin(100, 0, 200);

// This is the movement input that the walk reads. Tests use 8 for no input and 1 or 2 for a
// pressed key; SetUp returns it to 8.
int g_slot = 8;
// A plain function over a global can be installed by address. SetUp hands it to SetSlotStateReader
// and TearDown takes it out again.
int slotState()
{
    return g_slot;
}

// It counts lines that contain the text, not occurrences within a line. Lines of earlier steps
// stay in the list, so callers compare the counts before and after a step.
size_t traceCount(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    size_t n = 0;
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

// ---------------------------------------------------------------- the mesh

IDirect3DDevice9* meshDevice()
{
    // The device is made on first use and shared by the tests of this program. It stays null if
    // Direct3D or the device cannot be created, which buildRooms() then reports.
    static IDirect3DDevice9* device = []() -> IDirect3DDevice9*
    {
        // The backend is chosen before Direct3DCreate9 so that the interface created below is
        // already the null one.
        D3D9SetBackend(D3D9_BACKEND_NULL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ksc_autopath_mesh";
        RegisterClassA(&wc);
        HWND window = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                                      nullptr);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d)
            return nullptr;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = 1;
        pp.hDeviceWindow = window;
        IDirect3DDevice9* made = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &made);
        // A Direct3D device holds its own reference to the interface that made it, so this one can
        // be given back here.
        d3d->Release();
        return made;
    }();
    return device;
}

// Cells of 2 x 2 units, 15 along x and 5 along z; a cell is walkable in the
// rooms and, in row 2 (z 4..6), along the corridor.
bool walkable(int cx, int cz)
{
    // Cell (7, 0) covers x 14..16 and z 0..2 and fails all three tests. That is why the tests use
    // (15, 1) as their point off the mesh.
    return cx < 5 || cx >= 10 || cz == 2;
}

// The function returns void because the ASSERT macros in it leave by a plain return. A failure is
// therefore recorded, but the caller carries on.
void buildRooms(PathEngine::_Mesh& mesh)
{
    // Fifteen cells in a row need sixteen vertices, so kRow, not kX, is the step from one z line
    // to the next.
    constexpr int kX = 15, kZ = 5, kRow = kX + 1;
    std::vector<uint32_t> idx;
    for (int z = 0; z < kZ; ++z)
        for (int x = 0; x < kX; ++x)
            if (walkable(x, z))
            {
                // The corners of cell (1, 2) are a = 2 * 16 + 1 = 33, b = 34, c = 49 and d = 50.
                // The quad is split along b-c, so the first triangle holds the corner with the
                // smaller x and z.
                const uint32_t a = uint32_t(z * kRow + x), b = a + 1, c = a + kRow, d = c + 1;
                idx.insert(idx.end(), {a, c, b, b, c, d});
            }
    IDirect3DDevice9* d3d = meshDevice();
    ASSERT_NE(d3d, nullptr);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(d3d->CreateIndexBuffer(UINT(idx.size() * 4), 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    void* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, idx.data(), idx.size() * 4);
    ib->Unlock();
    // The triangles are built from the indices first; the positions follow through BuildVertex.
    // The local reference to the buffer is released once this call is done with it.
    ASSERT_EQ(mesh.BuildMesh(ib), 1);
    ib->Release();
    // Space is made for the full grid of 16 * 6 = 96 vertices, including those that no triangle
    // uses in the solid blocks. This keeps the index formula above valid.
    K3Vector3* v = mesh.BuildVertex(kRow * (kZ + 1));
    for (int z = 0; z <= kZ; ++z)
        for (int x = 0; x < kRow; ++x)
            v[z * kRow + x] = K3Vector3(float(2 * x), 0, float(2 * z));
    // The positions were written straight into the mesh's array, so the mesh has to be told once
    // they are complete.
    mesh.UpdateVertex();
}

// ---------------------------------------------------------------- partners

// The scene's physics manager: "CastRay" hits axis-aligned boxes (world
// coordinates); every ray is kept.
class TestRays : public Item
{
    LUMO_SCRIPT_CLASS(TestRays, "KscTestAutoPathRays", Item, Item)

public:
    // lo must not exceed hi on any axis, because the parallel-ray check below compares against
    // them in that order.
    struct Box
    {
        K3Vector3 lo, hi;
    };
    struct Ray
    {
        K3Vector3 from, dir;
        float maximum;
    };
    std::vector<Box> boxes;
    std::vector<Ray> rays;

    // Arguments 0 to 2 are the start, 3 to 5 the direction, and 6 is a two-number cell used both
    // ways: its first number holds the greatest distance on entry and the hit distance on return.
    // A miss returns ERR, just as a missing cell does.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& a, script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::ScrivoObject::hascord("CastRay", -1))
            return Item::script_callfunc(id, a, extra);
        // The size is checked before a[6] is touched. An argument of another type makes the cast
        // null and ends the call below.
        auto* cell = a.size() >= 7 && a[6] ? dynamic_cast<script::Vector2Object*>(a[6]) : nullptr;
        if (!cell)
            return script::CFUNRESULT::ERR;
        auto num = [&](int i) { return a[i] ? float(a[i]->to_double()) : 0.0f; };
        const Ray ray{K3Vector3(num(0), num(1), num(2)), K3Vector3(num(3), num(4), num(5)), cell->get(0)};
        // The ray is recorded before the boxes are tested, so misses are kept too and a test can
        // state that no ray was cast at all.
        rays.push_back(ray);
        float best = ray.maximum;
        bool hit = false;
        for (const Box& b : boxes)
        {
            // The part of the ray inside the box is narrowed axis by axis. Starting at 0 leaves
            // out boxes behind the start, and ending at best leaves out boxes beyond the nearest
            // hit so far.
            float t0 = 0, t1 = best;
            bool through = true;
            for (int k = 0; k < 3 && through; ++k)
            {
                const float o = (&ray.from.x)[k], d = (&ray.dir.x)[k];
                const float lo = (&b.lo.x)[k], hi = (&b.hi.x)[k];
                // A ray parallel to this pair of faces would divide by zero. It can pass only if
                // its start already lies between them, and the axis then sets no limit.
                if (std::fabs(d) < 1e-9f)
                {
                    through = o >= lo && o <= hi;
                    continue;
                }
                // From (105, 0.5, 202) along +x with maximum 30, the block x 110..120 gives a0 = 5
                // and a1 = 15. The y and z of the start lie inside the block, so the hit distance
                // is 5.
                float a0 = (lo - o) / d, a1 = (hi - o) / d;
                // With a negative direction the far face comes out first, so the two are put in
                // order before they narrow the interval.
                if (a0 > a1)
                    std::swap(a0, a1);
                t0 = std::max(t0, a0);
                t1 = std::min(t1, a1);
                through = t0 <= t1;
            }
            if (through)
            {
                // Later boxes are measured against this shorter distance, so the result is the
                // nearest hit whatever the order of the boxes.
                best = t0;
                hit = true;
            }
        }
        if (!hit)
            return script::CFUNRESULT::ERR;
        cell->set(0, best);
        return script::CFUNRESULT::OK;
    }
};

// The state machine: its state, and every switch asked of it.
class TestFsm : public Item, public FsmInterfaceNoOps
{
public:
    int state = 0;
    // Only calls to SwitchState land here. A test that writes state directly leaves no entry, so
    // the list shows what the walk itself asked for.
    std::vector<int> switches;

    // The class has two bases, so the cast matters: the caller must receive the address of the
    // FsmInterface part, not of the Item. Other ids go to Item.
    int QueryInterface2(uint64_t iid, void** out) override
    {
        if (iid == FsmInterface::kId && out)
        {
            *out = static_cast<FsmInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(iid, out);
    }
    // The switch is accepted and takes effect at once, so the walk finds its requested state in
    // the same frame.
    bool SwitchState(int index) override
    {
        switches.push_back(index);
        state = index;
        return true;
    }
    int GetStateValueA() override { return state; }
};

// The position manager: turns at once to the yaw it is given and, while
// `walking` says so, moves the body `speed` units per millisecond forward
// along its facing, (-sin yaw, -cos yaw) in x-z.
class TestPosmgr : public Item, public PosmgrInterface
{
public:
    // The position is in world coordinates. Besides Step(), only the tests change it, which lets
    // them put the body anywhere between frames.
    K3Vector3 pos{0, 0, 0};
    float yawDeg = 0;
    // At 0.01 units per millisecond a frame of 20 ms moves the body 0.2 units. Zero makes a body
    // that stands still although the machine walks.
    float speed = 0.01f;
    std::vector<std::pair<float, float>> turns; // (time, yaw)

    int QueryInterface2(uint64_t iid, void** out) override
    {
        if (iid == PosmgrInterface::kId && out)
        {
            *out = static_cast<PosmgrInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(iid, out);
    }
    void GetPos(float* x, float* y, float* z) override
    {
        *x = pos.x;
        *y = pos.y;
        *z = pos.z;
    }
    float GetRote() override { return yawDeg; }
    // The turning time is only recorded. The yaw applies immediately, so the next Step() already
    // runs in the new direction.
    void RoteTo(float timeMs, float yaw) override
    {
        turns.emplace_back(timeMs, yaw);
        yawDeg = yaw;
    }
    // Yaw 0 moves towards -z, 90 towards -x and 270 towards +x. The height is left alone.
    void Step(int ms)
    {
        const float r = yawDeg * kPi / 180.0f;
        pos.x += -std::sin(r) * speed * float(ms);
        pos.z += -std::cos(r) * speed * float(ms);
    }
    // The remaining calls of the interface do nothing here, so a request for a speed or an offset
    // cannot disturb the distances the tests reckon with.
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}
};

script::ScriptObject* obj(Item* item)
{
    return static_cast<script::ScriptObject*>(item);
}

// The overloads pick the script type from the C++ type. A plain int would fit long and double
// equally well and not compile, which is why the tests write 1L or 1.0.
void addArg(script::ARGS& a, long v)
{
    a.add(v);
}
void addArg(script::ARGS& a, double v)
{
    a.add(v);
}
void addArg(script::ARGS& a, const char* v)
{
    a.add(v);
}
void addArg(script::ARGS& a, script::ScriptObject* v)
{
    a.add(v);
}
// Arguments of any of the engine's kinds, in order.
template <class... T>
script::ARGS A(T... values)
{
    script::ARGS a;
    (addArg(a, values), ...);
    return a;
}

// ---------------------------------------------------------------- the world

class AutoPathTest : public MapTree
{
protected:
    // The ray recorder is registered under the class name "Physics", so the scene's LoadPhy makes
    // one of these as its physics manager.
    static void SetUpTestSuite()
    {
        MapTree::SetUpTestSuite();
        script::ScrivoObject::addClass("Physics", new TestRays());
    }
    // The world is built from the outside in: window scripts, big map, display map with logic map,
    // scene with mesh and rays, and last the character with its machine, position manager and
    // walk. The walk comes last because binding it needs the others in place.
    void SetUp() override
    {
        MapTree::SetUp();
        g_slot = 8;
        CharAutoPath::SetSlotStateReader(&slotState);
        // There are two clocks, the process clock and the window's item time. Both start at 100000
        // and are moved together by Advance().
        clock = std::make_unique<FakeClock>(100000);
        savedTime = Window::CURTIME;
        Window::CURTIME = 100000;
        // These window scripts record what the walk calls: the start of a walk, an arrival, and
        // the role of a greeted NPC. GetVillagePathP returns chain, so a test sets a route by
        // writing that variable.
        windowA->lml("var begins = 0;\nvar arrived = 0;\nvar greeted = 0;\nvar chain = \"\";\n"
                     "void AutoPathBegin() { begins = begins + 1; }\n"
                     "void onArrive() { arrived = arrived + 1; }\n"
                     "void greet(npc) { greeted = npc.roleNo; }\n"
                     "void GetVillagePathP(a, b) { return chain; }\n");
        bigMap = item(windowA.get(), "BigMap",
                      "var ends = 0;\nvar clears = 0;\nvoid AutoPathEnd() { ends = ends + 1; }\n"
                      "void ClearPath() { clears = clears + 1; }\n");
        display = new DisplayMap();
        display->setGroup(1);
        display->setParent(windowA.get(), nullptr);
        logic = new LogicMap();
        logic->setName("KsLogicMap");
        logic->setParent(display, nullptr);
        display->setVar("_LogicMap", logic);
        display->OnCreated();
        // On type 2 the walk uses its town states and continues routes across areas; tests that
        // need other rules change the type themselves.
        logic->SetMapType(2);

        scene = new MapScene();
        scene->setName("scene10");
        scene->setParent(display, nullptr);
        scene->LoadPhy("rooms.xml", kOrigin, 0, 0);
        // No scene file: only the scene's origin is taken.
        scene->loadXmlFile("rooms.xml", kOrigin, 0, 0, 0);
        // LoadPhy above made the manager. The cast shows that it is the recorder registered for
        // this suite and not another physics class.
        rays = dynamic_cast<TestRays*>(scene->GetPhyMgr());
        ASSERT_NE(rays, nullptr);
        // The solid blocks beside the corridor, in world coordinates.
        rays->boxes = {{K3Vector3(110, -1, 200), K3Vector3(120, 5, 204)},
                       {K3Vector3(110, -1, 206), K3Vector3(120, 5, 210)}};
        // The scene's navigation mesh is filled in place, in area-relative coordinates; the walk
        // adds the origin.
        buildRooms(scene->GetNavMesh());

        // GameAPState names the states in which a walk may begin, as a comma-separated list that
        // tests replace through "allowed". CanNotAutoPath counts refusals by state.
        character = item(display, "selfcharacter", "var refused = 0;\nvar allowed = \"96,97\";\n"
                                                   "void GameAPState() { return allowed; }\n"
                                                   "void CanNotAutoPath() { refused = refused + 1; }\n");
        fsm = new TestFsm();
        fsm->setParent(character, nullptr);
        posmgr = new TestPosmgr();
        posmgr->setParent(character, nullptr);
        walk = new CharAutoPath();
        walk->setName("autoPath");
        walk->setParent(character, nullptr);
        ASSERT_FALSE(walk->fun("SetFsm", A(obj(fsm)), nullptr).isError());
        ASSERT_FALSE(walk->fun("SetPosMgr", A(obj(posmgr)), nullptr).isError());
        // The walk takes mesh, physics manager and origin from the area's scene at this call, so
        // the scene must be complete by now.
        walk->SetCurArea(10);
        fsm->state = 96;
    }
    // The global reader is removed first, so no later suite reads this one's slot. The clock and
    // the saved item time are put back after the tree is gone, since its teardown may still read
    // them.
    void TearDown() override
    {
        CharAutoPath::SetSlotStateReader(nullptr);
        display->_tidyVar();
        MapTree::TearDown();
        clock.reset();
        Window::CURTIME = savedTime;
    }

    // Area-relative point to world.
    static K3Vector3 W(float x, float y, float z) { return K3Vector3(x + kOrigin.x, y + kOrigin.y, z + kOrigin.z); }
    void Place(float x, float z) { posmgr->pos = W(x, 0, z); }
    // The body is placed at the start as well, because the walk follows the position manager and
    // not the start point it was given. Points are area-relative, and the result tells whether a
    // walk began.
    bool Walk(float x0, float z0, float x1, float z1, const char* script = nullptr, float y1 = 0)
    {
        Place(x0, z0);
        return walk->StartEnd(K3Vector3(x0, 0, z0), K3Vector3(x1, y1, z1), script);
    }
    // One frame of 20 ms: the body moves while the machine walks, then the
    // walk's frame step.
    // The item clock the walk reads (the window's) and the process clock.
    void Advance(int64_t ms)
    {
        // Moving only one clock would let the item time and the process time drift apart in the
        // middle of a walk.
        Window::CURTIME += ms;
        clock->advance(ms);
    }
    // The body moves before OnUpdate, so the walk judges arrival and turns by the position of this
    // same frame. In a state that does not walk the body stays put.
    void Frame()
    {
        Advance(20);
        if (fsm->state == CharAutoPath::kTownWalkState || fsm->state == CharAutoPath::kWalkState)
            posmgr->Step(20);
        walk->OnUpdate(0);
    }
    // The return value is the number of frames used. A result equal to maxFrames means that the
    // limit was reached, so callers check for less.
    int Run(int maxFrames)
    {
        int n = 0;
        while (walk->IsWalking() && n < maxFrames)
        {
            Frame();
            ++n;
        }
        return n;
    }
    float FlatDistance(const K3Vector3& a, const K3Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

    std::unique_ptr<FakeClock> clock;
    int64_t savedTime = 0;
    // These plain pointers do not own their items, which belong to the tree from setParent on.
    // After del() in a test the pointer must not be used.
    Item* bigMap = nullptr;
    DisplayMap* display = nullptr;
    LogicMap* logic = nullptr;
    MapScene* scene = nullptr;
    TestRays* rays = nullptr;
    Item* character = nullptr;
    TestFsm* fsm = nullptr;
    TestPosmgr* posmgr = nullptr;
    CharAutoPath* walk = nullptr;
};

TEST_F(AutoPathTest, TheAreaGivesTheMeshOriginAndPhysicsAndAMissingRowKeepsThem)
{
    EXPECT_EQ(walk->GetNavMesh(), &scene->GetNavMesh());
    EXPECT_EQ(walk->GetPhyMgr(), rays);
    EXPECT_EQ(walk->GetAreaOrigin(), kOrigin);
    // Without a row the area number changes but the previous mesh, origin and physics manager
    // stay. With a row whose scene is missing, as for area 11 below, the mesh is dropped.
    walk->SetCurArea(12); // no mapareadef row
    EXPECT_EQ(walk->GetCurArea(), 12);
    EXPECT_EQ(walk->GetNavMesh(), &scene->GetNavMesh());
    EXPECT_EQ(walk->GetAreaOrigin(), kOrigin);
    walk->SetCurArea(11); // a row naming a scene that is not there
    EXPECT_EQ(walk->GetNavMesh(), nullptr);
    EXPECT_FALSE(Walk(1, 1, 3, 1)) << "no mesh, no walk";
}

TEST_F(AutoPathTest, StartAndEndInOneTriangleWalkStraight)
{
    // Cell (0, 0): its first triangle holds (0.5, 0.4) and (1.2, 0.3).
    ASSERT_TRUE(Walk(0.5f, 0.4f, 1.2f, 0.3f));
    // Nodes are stored from the destination back to the start, so entry 0 is the end and the last
    // entry the place the walk began.
    ASSERT_EQ(walk->GetNodes().size(), 2u);
    EXPECT_NEAR(walk->GetNodes()[0].x, W(1.2f, 0, 0).x, 1e-4);
    EXPECT_NEAR(walk->GetNodes()[1].x, W(0.5f, 0, 0).x, 1e-4);
    EXPECT_EQ(walk->GetCurTarget(), walk->GetDestination());
    // With start and end in one triangle the first target is already the destination, and -1 says
    // that no node follows it.
    EXPECT_EQ(walk->GetNextIndex(), -1);
    ASSERT_EQ(posmgr->turns.size(), 1u);
    // Facing (-sin, -cos) of the yaw points at the end.
    const float r = posmgr->turns[0].second * kPi / 180.0f;
    // The way is (0.7, -0.1) with length 0.707, so the x part of the facing is 0.7 / 0.707 = 0.99.
    EXPECT_NEAR(-std::sin(r), 0.99f, 0.01f);
    EXPECT_EQ(posmgr->turns[0].first, 100.0f) << "a small turn takes 100 ms";
    EXPECT_EQ(fsm->switches, (std::vector<int>{CharAutoPath::kTownWalkState}));
    EXPECT_EQ(var(windowA.get(), "begins"), 1);
    EXPECT_TRUE(rays->rays.empty()) << "two points need no smoothing";
}

TEST_F(AutoPathTest, SmoothingKeepsTheEndsAndJumpsToTheFarthestVisiblePoint)
{
    // In the corner case the ray from (25, 9) to (10, 5) is at z 7.67 when x is 20 and meets the
    // upper block, so (20, 5) stays. In the third case (25, 5) sees (12, 5) along the corridor but
    // not (9, 9), and the point after (12, 5) is taken as its neighbour.
    const struct
    {
        const char* what;
        std::vector<K3Vector3> in;
        std::vector<K3Vector3> out;
    } cases[] = {
        {"three points, the middle one seen from both ends",
         {W(1, 0, 1), W(5, 0, 1), W(9, 0, 1)},
         {W(1, 0, 1), W(9, 0, 1)}},
        {"a corner around the block keeps its corner",
         {W(25, 0, 9), W(20, 0, 5), W(10, 0, 5), W(5, 0, 1)},
         {W(25, 0, 9), W(20, 0, 5), W(10, 0, 5), W(5, 0, 1)}},
        {"a point seen past its neighbour is jumped to",
         {W(25, 0, 5), W(22, 0, 5), W(18, 0, 5), W(12, 0, 5), W(9, 0, 9)},
         {W(25, 0, 5), W(12, 0, 5), W(9, 0, 9)}},
        {"two points on one spot are seen without a ray",
         {W(3, 0, 3), W(4, 0, 4), W(3, 0, 3)},
         {W(3, 0, 3), W(3, 0, 3)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Rays pile up in the recorder, so they are cleared for the checks below to cover this
        // case alone.
        rays->rays.clear();
        std::vector<K3Vector3> out;
        walk->SmoothPath(c.in, out);
        EXPECT_EQ(out, c.out);
        for (const TestRays::Ray& r : rays->rays)
        {
            // Two equal points would give a direction of length 0, which cannot be normalised. The
            // last case of the table makes sure that no such ray is sent.
            EXPECT_NEAR(std::sqrt(r.dir.x * r.dir.x + r.dir.y * r.dir.y + r.dir.z * r.dir.z), 1.0f, 1e-4f)
                << "a ray's direction has length 1, never 0";
            EXPECT_FLOAT_EQ(r.from.y, 0.5f) << "rays run at the body's height + 0.5";
        }
    }
    // Without a physics manager (a deleted one is forgotten) the input stands.
    rays->del();
    EXPECT_EQ(walk->GetPhyMgr(), nullptr);
    std::vector<K3Vector3> out;
    walk->SmoothPath(cases[0].in, out);
    EXPECT_EQ(out, cases[0].in);
}

TEST_F(AutoPathTest, TheBodyWalksTheCorridorFromRoomToRoomAndArrives)
{
    ASSERT_TRUE(Walk(2, 2, 27, 8, "onArrive"));
    const std::vector<K3Vector3> nodes = walk->GetNodes();
    ASSERT_GE(nodes.size(), 3u) << "the corridor bends the way";
    EXPECT_NEAR(nodes.front().x, W(27, 0, 8).x, 1e-4);
    EXPECT_NEAR(nodes.back().x, W(2, 0, 2).x, 1e-4);
    // The first and last nodes are the two end points in the rooms, so only those between them are
    // held to the corridor's z of 204 to 206.
    for (size_t i = 1; i + 1 < nodes.size(); ++i)
        EXPECT_TRUE(nodes[i].z >= W(0, 0, 4).z - 1e-3 && nodes[i].z <= W(0, 0, 6).z + 1e-3)
            << "inner waypoints lie at the corridor's mouths: " << nodes[i].x << "," << nodes[i].z;
    EXPECT_EQ(fsm->state, CharAutoPath::kTownWalkState);

    // The way is about 26 units long, some 130 frames at 0.2 units each. The limit of 2000 only
    // keeps a walk that does not end from hanging the test.
    const int frames = Run(2000);
    EXPECT_LT(frames, 2000) << "the walk ends";
    EXPECT_FALSE(walk->IsWalking());
    EXPECT_LE(FlatDistance(posmgr->pos, W(27, 0, 8)), CharAutoPath::kArriveDistance);
    EXPECT_GT(posmgr->pos.x, W(20, 0, 0).x) << "the body reached room B";
    // The exact list also shows that the walking state was requested once and not again in each
    // frame.
    EXPECT_EQ(fsm->switches, (std::vector<int>{CharAutoPath::kTownWalkState, CharAutoPath::kTownStandState}));
    EXPECT_EQ(var(windowA.get(), "arrived"), 1);
    EXPECT_GE(var(bigMap, "ends"), 2) << "on arrival and on the stop";
}

TEST_F(AutoPathTest, ACombatMapWalksInState71AndStandsIn7)
{
    logic->SetMapType(3);
    // On a combat map the body's own row is consulted as well. Id 1 has one, while 999 at the end
    // has none and is refused.
    walk->fun("SETBODYID", A(1L), nullptr);
    // The list must name the standing state of this map type, or the request would be turned down
    // by state before the body is looked at.
    character->setVar("allowed", VREF(new script::StringObject("7")));
    fsm->state = 7;
    ASSERT_TRUE(Walk(2, 2, 8, 8));
    EXPECT_EQ(fsm->state, CharAutoPath::kWalkState);
    Run(1000);
    EXPECT_EQ(fsm->switches, (std::vector<int>{CharAutoPath::kWalkState, CharAutoPath::kStandState}));
    walk->fun("SETBODYID", A(999L), nullptr);
    EXPECT_FALSE(Walk(2, 2, 8, 8)) << "a body without its rolescp row does not walk on a combat map";
}

TEST_F(AutoPathTest, WhichRequestsStartAWalk)
{
    // From (2, 2) the end (3, 3) is 1.41 away and counts as near, while (8, 8) is 8.49 away and
    // does not.
    walk->fun("MinPathDis", A(3.0), nullptr);
    const struct
    {
        const char* what;
        int state;
        const char* allowed;
        float x1, z1;
        bool walking;
        bool started;
    } cases[] = {
        {"an allowed state", 96, "96", 8, 8, false, true},
        {"a state the list does not name", 50, "96,97", 8, 8, false, false},
        {"states 300-399 whatever the list says", 300, "", 8, 8, false, true},
        {"399", 399, "1", 8, 8, false, true},
        {"400 is not among them", 400, "", 8, 8, false, false},
        {"a near end while idle", 96, "96", 3, 3, false, false},
        {"a near end while walking re-plans", 97, "97", 3, 3, true, true},
        {"an end off the mesh", 96, "96", 15, 1, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        walk->StopAutoPath();
        // The first walk needs an allowed state of its own. The case's state and list are set only
        // after it runs, so the second request meets a walk in progress.
        if (c.walking)
        {
            fsm->state = 96;
            character->setVar("allowed", VREF(new script::StringObject("96")));
            ASSERT_TRUE(Walk(2, 2, 8, 8));
        }
        fsm->state = c.state;
        character->setVar("allowed", VREF(new script::StringObject(c.allowed)));
        const long refusedBefore = var(character, "refused");
        EXPECT_EQ(Walk(2, 2, c.x1, c.z1), c.started);
        EXPECT_EQ(walk->IsWalking(), c.started);
        // This works out which refusals come from the state: 50 against "96,97" does, while the
        // end off the mesh with state 96 fails without CanNotAutoPath being called.
        const bool byState = !(c.state >= 300 && c.state <= 399) && std::string(c.allowed).find(std::to_string(c.state)) == std::string::npos;
        EXPECT_EQ(var(character, "refused"), refusedBefore + (byState ? 1 : 0)) << "\"CanNotAutoPath\" for a refused state";
    }
    walk->fun("AutoPathEnable", A(0L), nullptr);
    fsm->state = 96;
    character->setVar("allowed", VREF(new script::StringObject("96")));
    EXPECT_FALSE(Walk(2, 2, 8, 8)) << "disabled";
}

TEST_F(AutoPathTest, TheArrivalScriptZeroIsNone)
{
    // Three spellings of no script are tried. "0" is the one easily missed, since it would
    // otherwise be taken for the name of a function to call on arrival.
    for (const char* script : std::initializer_list<const char*>{"0", "", nullptr})
    {
        walk->StopAutoPath();
        ASSERT_TRUE(Walk(2, 2, 8, 8, script));
        EXPECT_FALSE(walk->HasArrivalScript());
        EXPECT_EQ(walk->GetArrivalScript(), "");
    }
    walk->StopAutoPath();
    ASSERT_TRUE(Walk(2, 2, 8, 8, "onArrive"));
    EXPECT_TRUE(walk->HasArrivalScript());
    EXPECT_EQ(walk->GetArrivalScript(), "onArrive");
}

TEST_F(AutoPathTest, InTheLayeredAreaADestinationAboveDoesNotArriveAndTheStuckTimerRePlans)
{
    // As with area 12 above, a missing row changes only the number. The walk gets the layered
    // area's rules on the mesh of the two rooms.
    walk->SetCurArea(CharAutoPath::kLayeredArea); // no row: area 10's data stays
    ASSERT_TRUE(Walk(2, 2, 4, 2, "onArrive"));
    EXPECT_TRUE(rays->rays.empty()) << "paths of the layered area are not smoothed";
    // The body stands under the destination, whose mesh point lies 1.5 above.
    posmgr->speed = 0;
    // Seen from above the body is at the destination, but 1.5 below it, which is more than the 1.0
    // allowed. Its speed is zero, so only time can change the outcome.
    posmgr->pos = W(4, -1.5f, 2);
    const long begins = var(windowA.get(), "begins");
    // The traced text appears once for each plan, so its count shows a new plan independently of
    // the AutoPathBegin script.
    const size_t plans = traceCount("寻路节点数量");
    // Forty frames are 800 ms, less than the 1000 ms that must pass on top of the leg time.
    for (int i = 0; i < 40; ++i)
        Frame();
    EXPECT_TRUE(walk->IsWalking()) << "standing under the destination is no arrival";
    EXPECT_EQ(var(windowA.get(), "arrived"), 0);
    EXPECT_EQ(var(windowA.get(), "begins"), begins) << "no re-plan before the leg time + 1000 ms";
    // The clocks jump past the limit in one step; the frame after it adds another 20 ms and lets
    // the walk notice.
    Advance(walk->GetLegTime() + 1000);
    Frame();
    EXPECT_EQ(var(windowA.get(), "begins"), begins + 1) << "the stuck timer planned again";
    EXPECT_EQ(traceCount("寻路节点数量"), plans + 1);
    EXPECT_EQ(walk->GetArrivalScript(), "onArrive") << "with the same script";
    EXPECT_TRUE(walk->IsWalking());
    posmgr->pos.y = 0;
    Frame();
    EXPECT_FALSE(walk->IsWalking());
    EXPECT_EQ(var(windowA.get(), "arrived"), 1) << "within 1.0 of its height it arrives";
}

TEST_F(AutoPathTest, AMovementKeyStopsTheWalkAndRefusesARequestInTheSameFrame)
{
    ASSERT_TRUE(Walk(2, 2, 27, 8));
    // A route node is stored first, so that the empty list after the key press shows a route being
    // dropped and not one that was never there.
    ASSERT_FALSE(logic->fun("SetAPChgNode",
                            A(5L, static_cast<script::ScriptObject*>(new script::Vector3Object(1, 2, 3)),
                                         "x", 0L),
                            nullptr)
                     .isError());
    Frame();
    g_slot = 2;
    const long ends = var(bigMap, "ends");
    Frame();
    EXPECT_FALSE(walk->IsWalking());
    EXPECT_TRUE(walk->IsInterruptedByKey());
    EXPECT_EQ(var(bigMap, "clears"), 1);
    EXPECT_EQ(var(bigMap, "ends"), ends + 2) << "the stop's, then the one after \"ClearPath\"";
    EXPECT_TRUE(logic->GetAPChgNodes().empty()) << "map type 2 drops the route";
    // The interrupt outlasts the frame that stopped the walk. Otherwise a request made in the same
    // frame would start a new walk while the key is still down.
    EXPECT_FALSE(Walk(2, 2, 8, 8)) << "refused while the key interrupt lasts";
    g_slot = 8;
    Frame();
    EXPECT_FALSE(walk->IsInterruptedByKey()) << "cleared by a frame without input";
    EXPECT_TRUE(Walk(2, 2, 8, 8));
    // A key ignored when the walk does not check keys.
    walk->fun("IsCheckKeyDown", A(0L), nullptr);
    // Key checking was switched off after the walk began, so the setting applies to a walk in
    // progress too.
    g_slot = 1;
    Frame();
    EXPECT_TRUE(walk->IsWalking());
}

TEST_F(AutoPathTest, LeavingTheWalkingStateStopsTheWalk)
{
    ASSERT_TRUE(Walk(2, 2, 27, 8));
    Frame();
    // State 33 is set from outside, as when something else takes over the character. The walk ends
    // as after a key press but leaves no interrupt behind, so a new request would not be refused
    // for that reason.
    fsm->state = 33;
    const long clears = var(bigMap, "clears");
    Frame();
    EXPECT_FALSE(walk->IsWalking());
    EXPECT_EQ(var(bigMap, "clears"), clears + 1);
    EXPECT_FALSE(walk->IsInterruptedByKey());
}

TEST_F(AutoPathTest, APointOffTheMeshStopsAWalkInProgressAndStands)
{
    ASSERT_TRUE(Walk(2, 2, 27, 8));
    Frame();
    const long ends = var(bigMap, "ends");
    // A failed request is not ignored while walking: it ends the walk that was under way and puts
    // the machine into its standing state.
    EXPECT_FALSE(Walk(2, 2, 15, 1)) << "(15, 1) lies in the block beside the corridor";
    EXPECT_FALSE(walk->IsWalking());
    EXPECT_EQ(fsm->state, CharAutoPath::kTownStandState);
    EXPECT_EQ(var(bigMap, "ends"), ends + 1);
}

TEST_F(AutoPathTest, ADeletedBigMapIsLookedUpAgain)
{
    ASSERT_TRUE(Walk(2, 2, 8, 8));
    walk->StopAutoPath();
    EXPECT_EQ(var(bigMap, "ends"), 1);
    bigMap->del();
    // The collector runs so that the deleted item is really gone before the next stop. The walk
    // must not call through a pointer it kept from the first lookup.
    script::ScrivoObject::collectGarbage();
    walk->StopAutoPath(); // none there: nothing is called
    Item* again = item(windowA.get(), "BigMap", "var ends = 0;\nvoid AutoPathEnd() { ends = ends + 1; }\n");
    walk->StopAutoPath();
    EXPECT_EQ(var(again, "ends"), 1) << "the new big map is found";
}

TEST_F(AutoPathTest, CanAutoPathToAsksTheMeshAndTheState)
{
    EXPECT_TRUE(walk->CanAutoPathTo(&scene->GetNavMesh(), K3Vector2(5, 5)));
    EXPECT_FALSE(walk->CanAutoPathTo(&scene->GetNavMesh(), K3Vector2(15, 1))) << "off the mesh";
    // A null mesh is answered with false and is not an error, so a caller may ask before an area
    // is loaded.
    EXPECT_FALSE(walk->CanAutoPathTo(nullptr, K3Vector2(5, 5)));
    fsm->state = 50;
    EXPECT_FALSE(walk->CanAutoPathTo(&scene->GetNavMesh(), K3Vector2(5, 5))) << "a state without walks";
    EXPECT_FALSE(walk->IsWalking()) << "asking starts nothing";
    // The map scene's own click path finds the item and walks through it.
    fsm->state = 96;
    Place(2, 2);
    script::ARGS seven;
    // The scene takes map points and makes them relative to its origin.
    for (double v : {102.0, 0.0, 202.0, 108.0, 0.0, 208.0})
        seven.add(v);
    // Six coordinates and the script make seven arguments. The scene subtracts its origin, so
    // (102, 0, 202) to (108, 0, 208) is the way from (2, 2) to (8, 8).
    seven.add("onArrive");
    ASSERT_FALSE(scene->fun("SetAutoPath", A(obj(walk)), nullptr).isError());
    const script::CFUNRESULT r = scene->fun("autoPath", seven, nullptr);
    // The scene hands back the walk's answer as a script value, so its presence is checked before
    // it is read.
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value()->to_long(), 1);
    EXPECT_TRUE(walk->IsWalking());
    EXPECT_EQ(walk->GetArrivalScript(), "onArrive");
}

TEST_F(AutoPathTest, ScriptMembersCheckTheirArguments)
{
    // The number is the fewest arguments the method accepts. The loop passes one less and expects
    // an error; for a method that needs one, that is an empty list.
    const struct
    {
        const char* name;
        int needed;
    } methods[] = {{"AutoPathByArea", 4}, {"AddVNPCArea", 2}, {"OnEnterArea", 1}, {"IsCheckKeyDown", 1},
                   {"AutoPathEnable", 1}, {"CheckScope", 1},   {"MinPathDis", 1},  {"SetNpcFPath", 3},
                   {"SetCurArea", 1},     {"SetFsm", 1},       {"SetPosMgr", 1},   {"addNode", 3}};
    for (const auto& m : methods)
    {
        script::ARGS few;
        for (int i = 0; i + 1 < m.needed; ++i)
            few.add(1L);
        EXPECT_TRUE(walk->fun(m.name, few, nullptr).isError()) << m.name;
    }
    // SetCurArea was among the calls with too few arguments. The unchanged area shows that a
    // refused call has no side effect.
    EXPECT_EQ(walk->GetCurArea(), 10);
    // Here too many arguments are an error as well: two are refused and exactly one is accepted.
    EXPECT_TRUE(walk->fun("setRoleId", A(1L, 2L), nullptr).isError());
    EXPECT_FALSE(walk->fun("setRoleId", A(42L), nullptr).isError());
    EXPECT_EQ(walk->GetBodyId(), 42);

    // The same names work as methods and as properties. This is the property write, the way that
    // markup attributes take.
    VREF scope(new script::DoubleObject(2.5)), minimum(new script::DoubleObject(1.5));
    EXPECT_TRUE(walk->script_setvalue(script::ScrivoObject::hascord("CheckScope", -1), scope.get(), "CheckScope",
                                      nullptr));
    EXPECT_TRUE(walk->script_setvalue(script::ScrivoObject::hascord("MinPathDis", -1), minimum.get(), "MinPathDis",
                                      nullptr));
    EXPECT_FLOAT_EQ(walk->GetCheckScope(), 2.5f);
    EXPECT_FLOAT_EQ(walk->GetMinPathDis(), 1.5f);

    EXPECT_FALSE(walk->fun("addNode", A(1.0, 2.0, 3.0), nullptr).isError());
    EXPECT_EQ(walk->GetNodes().back(), K3Vector3(1, 2, 3));
    EXPECT_FALSE(walk->fun("AddVNPCArea", A(300L, 11L), nullptr).isError());
    ASSERT_EQ(walk->GetVillageNpcAreas().size(), 1u);
    EXPECT_EQ(walk->GetVillageNpcAreas()[0], std::make_pair(300, 11));

    fsm->switches.clear();
    // ClearSet passes its argument to the machine as a state to switch to, which the recorder then
    // holds.
    walk->fun("ClearSet", A(5L), nullptr);
    EXPECT_EQ(fsm->switches, (std::vector<int>{5}));

    // A value that is no item leaves the machine bound.
    EXPECT_FALSE(walk->fun("SetFsm", A(7L), nullptr).isError());
    EXPECT_EQ(walk->Fsm(), static_cast<FsmInterface*>(fsm));
    // A deleted machine is forgotten.
    fsm->del();
    EXPECT_EQ(walk->Fsm(), nullptr);
    EXPECT_FALSE(walk->CanStartInState());

    void* part = nullptr;
    EXPECT_EQ(walk->QueryInterface2(IID_IPhysicsEventListener, &part), 1);
    EXPECT_EQ(part, static_cast<IPhysicsEventListener*>(walk));
    // The pointer still holds the previous answer at this point, so the null below proves that a
    // refused id clears it.
    EXPECT_EQ(walk->QueryInterface2(FsmInterface::kId, &part), 0);
    EXPECT_EQ(part, nullptr);
    EXPECT_STREQ(walk->getClassName(), "CharAutoPath");
    VREF self = walk->QueryInterface("CharAutoPath");
    EXPECT_NE(dynamic_cast<CharAutoPathInterface*>(self.get()), nullptr);
}

// A click on the map as the page's scripts wire it: the walker made from
// markup and bound by script, the click through the logic map's
// "MouseEnterMap" with a pick record, the frames through the item's own
// update, until the big map hears "AutoPathEnd".
TEST_F(AutoPathTest, AClickOnTheMapWalksThePlayerThereThroughScripts)
{
    // The partners are stored as script variables because wire() refers to them by name, as a
    // page's script would.
    character->setVar("fsmItem", fsm);
    character->setVar("posItem", posmgr);
    character->lml("<CharAutoPath name=\"walker\" MinPathDis=\"0.5\"/>");
    auto* walker = dynamic_cast<CharAutoPath*>(character->find("walker", 1));
    ASSERT_NE(walker, nullptr);
    EXPECT_FLOAT_EQ(walker->GetMinPathDis(), 0.5f) << "the markup's property write";
    character->lml("void wire(w, s) { w.SetFsm(fsmItem); w.SetPosMgr(posItem); w.SetCurArea(10); "
                   "s.SetAutoPath(w); }\n");
    character->scriptprc("wire", A(obj(walker), obj(scene)));
    ASSERT_EQ(walker->Fsm(), static_cast<FsmInterface*>(fsm));
    ASSERT_EQ(walker->Posmgr(), static_cast<PosmgrInterface*>(posmgr));
    ASSERT_EQ(walker->GetNavMesh(), &scene->GetNavMesh());

    // The player (role 1) stands in room A; the click lands in room B.
    logic->GetMapIds()[2] = 10;
    logic->SetSelfRole(0, 1);
    // The player's stored position and the body are set to the same spot, (102, 0, 202), which is
    // (2, 2) in room A. The click reads the former and the walk follows the latter.
    setPosition(1, 102, 0, 202);
    Place(2, 2);
    VPicking::PickHit hit;
    const K3Vector3 target = W(27, 0, 8);
    // The pick record holds world coordinates, so the target is not turned back into area-relative
    // ones.
    hit.vPoint[0] = target.x, hit.vPoint[1] = target.y, hit.vPoint[2] = target.z;
    // The handle lets a script pass the native record on as a number. It refers to the local hit,
    // so both must live until the click has been handled.
    qfx::NativeCallHandle record(VPicking::kPickHitType, &hit);
    windowA->lml("void click(m, h) { return m.MouseEnterMap(1, h, 0); }\n");
    const script::CFUNRESULT r = windowA->scriptprc("click", A(obj(logic), long(record.handle())));
    EXPECT_FALSE(r.isError());
    ASSERT_TRUE(walker->IsWalking());
    EXPECT_EQ(var(windowA.get(), "begins"), 1);

    const long ends = var(bigMap, "ends");
    int frames = 0;
    // The loop waits for the big map's count to change, which is what a page would notice, and the
    // frame limit ends it if that does not happen.
    while (var(bigMap, "ends") == ends && frames < 3000)
    {
        Advance(20);
        if (fsm->state == CharAutoPath::kTownWalkState)
            posmgr->Step(20);
        // This goes through the item's general update and not straight to OnUpdate as Frame()
        // does, so the engine's own path to the walk is covered.
        walker->update();
        ++frames;
    }
    EXPECT_LT(frames, 3000) << "\"AutoPathEnd\" came";
    EXPECT_FALSE(walker->IsWalking());
    EXPECT_LE(FlatDistance(posmgr->pos, target), CharAutoPath::kArriveDistance);
    EXPECT_EQ(fsm->switches, (std::vector<int>{CharAutoPath::kTownWalkState, CharAutoPath::kTownStandState}));
    // The stored position is shared beyond this test, so it is set back to zero.
    setPosition(1, 0, 0, 0);
}

// ---------------------------------------------------------------- routes

TEST_F(AutoPathTest, AutoPathByAreaToTheCurrentAreaPlansOneLeg)
{
    // A node from an older route is stored first. The direct walk has to clear it, or the next
    // area entry would continue a route that no longer applies.
    logic->fun("SetAPChgNode",
               A(5L, static_cast<script::ScriptObject*>(new script::Vector3Object(1, 2, 3)), "x", 0L),
               nullptr);
    Place(2, 2);
    EXPECT_FALSE(walk->fun("AutoPathByArea", A(10L, 8.0, 0.0, 8.0, "onArrive"), nullptr).isError());
    EXPECT_TRUE(walk->IsWalking());
    EXPECT_NEAR(walk->GetDestination().x, W(8, 0, 8).x, 1e-4);
    EXPECT_TRUE(logic->GetAPChgNodes().empty()) << "map type 2 clears the old route";
    EXPECT_EQ(walk->GetArrivalScript(), "onArrive");
}

TEST_F(AutoPathTest, AVillageChainMakesNodesAndEachAreaEntryTakesTheNext)
{
    // Entries have the form area:x,y,z and are separated by semicolons. The empty entry and "junk"
    // are skipped, so two stops remain, and the requested end is appended as a third node with
    // area 0.
    windowA->setVar("chain", VREF(new script::StringObject("5:1,2,3;;6:4,5,6;junk")));
    Place(2, 2);
    walk->AutoPathByArea(30, K3Vector3(7, 0, 7), "onArrive");
    // (5, (1,2,3)) was taken for the first leg; (6, ...) and the final point wait.
    const std::vector<LogicMap::APChgNode>& nodes = logic->GetAPChgNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].areaId, 6);
    EXPECT_EQ(nodes[0].position, K3Vector3(4, 5, 6));
    EXPECT_EQ(nodes[1].areaId, 0);
    EXPECT_EQ(nodes[1].position, K3Vector3(7, 0, 7));
    EXPECT_EQ(nodes[1].script, "onArrive");
    EXPECT_TRUE(walk->IsWalking());
    EXPECT_NEAR(walk->GetDestination().x, W(1, 0, 3).x, 1e-4) << "the first leg goes to (1, 2, 3)";
    EXPECT_FALSE(walk->HasArrivalScript() && walk->GetArrivalScript() != "onArrive");

    // An area entry takes the first node off the list and walks to it: first (4, 5, 6), then the
    // final point. With an empty list the destination stays as it was.
    walk->OnEnterArea();
    ASSERT_EQ(logic->GetAPChgNodes().size(), 1u);
    EXPECT_NEAR(walk->GetDestination().x, W(4, 0, 6).x, 1e-4);
    EXPECT_FALSE(walk->HasArrivalScript()) << "intermediate legs run no arrival script";
    walk->OnEnterArea();
    EXPECT_TRUE(logic->GetAPChgNodes().empty());
    EXPECT_NEAR(walk->GetDestination().x, W(7, 0, 7).x, 1e-4);
    EXPECT_EQ(walk->GetArrivalScript(), "onArrive") << "the last leg carries the route's script";
    walk->OnEnterArea(); // nothing left
    EXPECT_NEAR(walk->GetDestination().x, W(7, 0, 7).x, 1e-4);

    // Only map type 2 continues routes.
    logic->SetMapType(3);
    // One node is stored on a map of type 3; the entry below must leave it in the list.
    logic->fun("SetAPChgNode",
               A(0L, static_cast<script::ScriptObject*>(new script::Vector3Object(3, 0, 3)), "", 0L),
               nullptr);
    walk->OnEnterArea();
    EXPECT_EQ(logic->GetAPChgNodes().size(), 1u);
}

TEST_F(AutoPathTest, AStaleNodeListHandleStartsNoWalk)
{
    // The logic map's handle gone from the table: the route is not read.
    qfx::NativeObjectTable::instance().removeObject(&logic->GetAPChgNodes());
    Place(2, 2);
    // Area 30 is not the current one, so the walk needs the logic map's node list, and it reaches
    // that through the handle just removed. Without it the request ends quietly.
    walk->AutoPathByArea(30, K3Vector3(7, 0, 7), nullptr);
    EXPECT_FALSE(walk->IsWalking());
}

TEST_F(AutoPathTest, WalksToNpcs)
{
    // The NPCs the logic map knows: role 20 (definition 300) stands at (5,0,0)
    // in the fixture, roles 4 and 5 are of definition 20.
    Item* npc20 = item(display, "npc20", "var roleNo = 20;\n", 3);
    Item* npc4 = item(display, "npc4", "var roleNo = 4;\n", 3);
    Item* npc5 = item(display, "npc5", "var roleNo = 5;\n", 3);
    // NPCs 4 and 5 share a definition and are entered in that order, which decides who is greeted
    // when only the definition is known.
    logic->AddUser(20, npc20);
    logic->AddUser(4, npc4);
    logic->AddUser(5, npc5);
    walk->fun("MinPathDis", A(3.0), nullptr);

    // Map type 6: one unit in front of the stored position, (6, 0, 0).
    logic->SetMapType(6);
    // From (5, 1) to the spot (6, 0) in front of the NPC is 1.41, below the minimum of 3, so no
    // walk is needed.
    Place(5, 1);
    const long begins = var(windowA.get(), "begins");
    walk->SetNpcFPath(20, 300, "greet");
    EXPECT_EQ(var(windowA.get(), "greeted"), 20) << "a near NPC is greeted at once";
    EXPECT_FALSE(walk->IsWalking());
    EXPECT_EQ(var(windowA.get(), "begins"), begins) << "without \"AutoPathBegin\"";

    // The earlier greeting is wiped, so that a zero afterwards shows that the call below greeted
    // nobody.
    windowA->setVar("greeted", VREF(new script::LongObject(0)));
    walk->SetNpcFPath(24, 304, "greet");
    EXPECT_FALSE(walk->IsWalking()) << "an NPC of another area is ignored";
    EXPECT_EQ(var(windowA.get(), "greeted"), 0);

    // From the other room the way is longer than the minimum, so the same call now starts a walk
    // and the greeting waits for the arrival.
    Place(25, 8);
    walk->SetNpcFPath(20, 300, "greet");
    ASSERT_TRUE(walk->IsWalking());
    EXPECT_TRUE(walk->IsToNpc());
    EXPECT_EQ(walk->GetNpcRoleId(), 20);
    Run(3000);
    EXPECT_EQ(var(windowA.get(), "greeted"), 20) << "greeted on arrival";
    EXPECT_FALSE(walk->IsToNpc());

    // Definition 20 on map type 2, its home the current area: the negated id
    // is kept and the first live NPC of the definition greeted.
    logic->SetMapType(2);
    // This says that definition 20 lives in area 10, the current one. The NPC can then be walked
    // to directly, without a route through other areas.
    walk->fun("AddVNPCArea", A(20L, 10L), nullptr);
    windowA->setVar("greeted", VREF(new script::LongObject(0)));
    Place(2, 2);
    walk->SetNpcFPath(-1, 20, "greet");
    ASSERT_TRUE(walk->IsWalking());
    // With no role id given, the walk keeps the definition as a negative number, so -20 cannot be
    // mistaken for role 20.
    EXPECT_EQ(walk->GetNpcRoleId(), -20);
    Run(3000);
    EXPECT_EQ(var(windowA.get(), "greeted"), 4);
}

TEST_F(AutoPathTest, ARefusedWalkToAnNpcLeavesTheNextWalkPlain)
{
    Item* npc20 = item(display, "npc20", "var roleNo = 20;\n", 3);
    logic->AddUser(20, npc20);
    logic->SetMapType(6);
    fsm->state = 50; // the state refuses walks
    Place(25, 8);
    // The target NPC belongs to the request. When the state refuses it, the target must be
    // forgotten as well, or the next arrival would greet it.
    walk->SetNpcFPath(20, 300, "greet");
    EXPECT_FALSE(walk->IsWalking());
    EXPECT_FALSE(walk->IsToNpc());
    fsm->state = 96;
    // An ordinary walk in the same room runs to its end; only its arrival could reveal a target
    // left over from the refused request.
    ASSERT_TRUE(Walk(25, 8, 27, 8));
    Run(1000);
    EXPECT_EQ(var(windowA.get(), "greeted"), 0) << "the plain walk greets nobody";
}
} // namespace
