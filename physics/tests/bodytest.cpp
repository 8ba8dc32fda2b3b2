#include "bodytest.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "motionkit_test.h"
#include "movcontrol/bodyregistry.h"
#include "movestate.h"
#include "phyfixture.h"
#include "phymgr.h"
#include "phyworld/scephyloader.h"
#include "start.h"
#include "winmsgbox.h"

namespace bodytest
{
namespace
{
std::string fmt3(const char* what, float a, float b, float c)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s %.4f,%.4f,%.4f", what, a, b, c);
    return text;
}

// Counts lines, not occurrences: a line that contains the part twice still adds one.
int count(const std::vector<std::string>& lines, const std::string& part)
{
    int n = 0;
    for (const std::string& line : lines)
        n += line.find(part) != std::string::npos;
    return n;
}
} // namespace

bool TestEvtMgr::FireEvent(GameEventRec* e)
{
    // Entries are weak: one whose listener is gone gives null and is skipped but stays in the
    // list. The result is true in either case, so it says nothing about delivery.
    for (auto& entry : entries[e->kind])
        if (EventListener* l = entry.Get())
            l->OnListenEvent(e);
    return true;
}

const script::MemberTable& TestEvtMgr::scriptMemberTable()
{
    using M = script::Members<TestEvtMgr>;
    static const script::MemberTable t = script::MemberTable::make<TestEvtMgr, Item>({
        M::method("getevtmgr",
                  [](TestEvtMgr& m, script::MemberArgs&) {
                      // In plain mode the answer is a number that stands for no handle, to see
                      // whether the body checks what it gets.
                      return script::Ret::integer(m.plain ? 123456789 : static_cast<long>(m.handle.handle()));
                  }),
        M::setter("plain",
                  [](TestEvtMgr& m, script::MemberArgs& a)
                  {
                      m.plain = a.toLong(0) != 0;
                      return true;
                  }),
    });
    return t;
}

const script::MemberTable& TestUser::scriptMemberTable()
{
    using M = script::Members<TestUser>;
    static const script::MemberTable t = script::MemberTable::make<TestUser, Item>({
        M::method("GetUserInterface", [](TestUser& u, script::MemberArgs&)
                  { return script::Ret::integer(static_cast<long>(u.handle.handle())); }),
    });
    return t;
}

int TestMovListener::QueryInterface2(uint64_t id, void** out)
{
    if (id != IID_IPhysicsEventListener)
        return Item::QueryInterface2(id, out);
    *out = static_cast<IPhysicsEventListener*>(this);
    return 1;
}

void TestMovListener::IPhyEvt_OnCollision(int code, int bits)
{
    // Written before the hook runs, because the hook may delete items, this one included. An
    // unnamed listener is logged with a question mark.
    log().push_back(std::string(getName() ? getName() : "?") + ":" + std::to_string(code) + "," +
                    std::to_string(bits));
    if (onEvent())
        onEvent()(*this, code);
}

std::vector<std::string>& TestMovListener::log()
{
    static std::vector<std::string> lines;
    return lines;
}

std::function<void(TestMovListener&, int)>& TestMovListener::onEvent()
{
    static std::function<void(TestMovListener&, int)> hook;
    return hook;
}

// Moves all bodies in two passes: every controller first advances, and only then is each told
// about its move, with the position and contact flags it had before the step.
void StepBodies(float dt)
{
    std::vector<MovControl*> movers;
    TheBodyRegistry().CollectMovers(movers);
    // A listener may delete any body during the step. These references keep the controllers in
    // memory, so the raw pointers in movers stay usable to the end.
    std::vector<Ref<MovControl>> held(movers.begin(), movers.end());
    std::vector<D3DXVECTOR3> start;
    std::vector<ContactFlags> flags;
    for (MovControl* c : movers)
    {
        MoveState* s = c->GetMoveState();
        // A controller without a state still gets an entry, since the second pass finds start and
        // flags by index.
        start.push_back(s ? position(s) : D3DXVECTOR3(0, 0, 0));
        flags.push_back(c->contactFlags);
    }
    for (MovControl* c : movers)
        c->AdvSim(dt);
    for (size_t i = 0; i < held.size(); ++i)
        held[i]->OnMove(start[i], flags[i]);
}

void TestPhysDriver::OnUpdate(unsigned long)
{
    const int64_t now = currentTimeMillis();
    // A negative time means there was no update yet, so the first one only stores the clock. Later
    // ones pass the difference in seconds: 33 milliseconds become 0.033.
    if (last >= 0)
        StepBodies(static_cast<float>(now - last) / 1000.0f);
    last = now;
}

RecordingPose::RecordingPose()
{
    D3DXMatrixIdentity(&world);
}

void RecordingPose::SetYPR(const D3DXVECTOR3& a)
{
    calls.push_back(fmt3("SetYPR", a.x, a.y, a.z));
    ypr = a;
    D3DXMATRIX r;
    // The vector holds pitch, yaw and roll in x, y and z, while the function takes yaw first. It
    // also clears the translation, so the old one is copied over before the matrix is stored.
    D3DXMatrixRotationYawPitchRoll(&r, a.y, a.x, a.z);
    r._41 = world._41;
    r._42 = world._42;
    r._43 = world._43;
    world = r;
}

D3DXVECTOR3* RecordingPose::GetYPR(D3DXVECTOR3* out)
{
    *out = ypr;
    // Gives back the angles last set through SetYPR; a new world matrix does not change them.
    return out;
}

void RecordingPose::SetPos(const D3DXVECTOR3& p)
{
    calls.push_back(fmt3("SetPos", p.x, p.y, p.z));
    world._41 = p.x;
    world._42 = p.y;
    world._43 = p.z;
}

void RecordingPose::SetWorldMatrix(const D3DXMATRIX& m)
{
    calls.push_back(fmt3("SetWorldMatrix", m._41, m._42, m._43));
    world = m;
}

D3DXMATRIX* RecordingPose::GetWorldMatrix(D3DXMATRIX* out)
{
    *out = world;
    return out;
}

void HubLog::OnHubEvent(int number, int32_t a, int32_t b, uintptr_t c)
{
    seen.push_back(std::to_string(number) + ":" + std::to_string(a) + "," + std::to_string(b));
    // Kept apart from the text because a handle differs from run to run and could not be compared
    // with a fixed string.
    cs.push_back(c);
}

BodyEventRef HubLog::ref()
{
    BodyEventRef r;
    r = static_cast<IBodyEventListener*>(this);
    r = static_cast<IBeRefObject*>(this);
    return r;
}

void BodyTree::SetUpTestSuite()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The plug-in's own classes as its start registers them, and what the
    // pages build around them.
    lumo2::registerPluginClasses(MotionKit2Classes());
    for (auto [name, prototype] : std::initializer_list<std::pair<const char*, script::ScrivoObject*>>{
             {"Item", new Item()},
             {"TestEvtMgr", new TestEvtMgr()},
             {"TestUser", new TestUser()},
             {"TestMovListener", new TestMovListener()},
             {"TestPhysDriver", new TestPhysDriver()}})
    {
        prototype->AddRef(); // kept for the process, as the engine keeps prototypes
        script::ScrivoObject::addClass(name, prototype);
    }
}

void BodyTree::SetUp()
{
    // The hook holds this fixture, so TearDown has to remove it before the fixture goes. Boxes are
    // answered with OK at once, or a test would wait for a click.
    platform_win::SetMessageBoxHook(
        [this](const platform_win::MessageBoxCall& call)
        {
            boxes.emplace_back(call.text);
            return IDOK;
        });
    screen = new Screen();
    Screen::screen = screen.get();
    window = new Window();
    window->setParent(screen.get(), nullptr);
    harness = std::make_unique<frameharness::FrameHarness>(screen.get());
    TestMovListener::log().clear();
    TestMovListener::onEvent() = nullptr;
    motionkit_test::clearTraced();
}

void BodyTree::TearDown()
{
    // The hook may refer to locals of a test that has ended, and deleting the tree below could
    // still raise events.
    TestMovListener::onEvent() = nullptr;
    // The harness works on the screen and goes first; the references to window and screen are
    // dropped so that the collection can free the tree. The box hook stays until after that, to
    // catch messages from the deletion as well.
    harness.reset();
    window = nullptr;
    screen->del();
    screen->__tidy();
    screen = nullptr;
    script::ScrivoObject::collectGarbage();
    platform_win::SetMessageBoxHook(nullptr);
    EXPECT_TRUE(TheBodyRegistry().Bodies().empty()) << "every body left the registry with its tree";
}

void BodyTree::page(const char* text)
{
    // Adds to the same window on every call, so a test can put further items beside its first
    // page.
    window->lml(text, "bodies.lml");
}

Item* BodyTree::item(const char* name)
{
    return window->find(name, 16);
}

CTestBody* BodyTree::body(const char* name)
{
    return dynamic_cast<CTestBody*>(item(name));
}

// Writes a scene to a temporary file and loads it through the real loader, so the tests also pass
// through the file format.
GeneratedMap::GeneratedMap()
{
    using namespace phyfixture;
    SceneFile file;
    MeshRecord floor = groundGrid(30, 2, -30, -30, [](float, float) { return 0.0f; });
    floor.id = 1;
    file.statics.push_back(floor);
    // Takes a copy, so the id can be set on a temporary mesh. Only the floor has an id of its own;
    // the others share -1.
    auto add = [&](MeshRecord m)
    {
        m.id = -1;
        file.statics.push_back(m);
    };
    add(wall({5, 0, -4}, {5, 0, 4}, 0, 3));
    add(groundGrid(4, 2, -24, -4, [](float, float) { return 2.0f; }));
    // The height follows from the slope: 6 units at 30 degrees rise about 3.46, and the next
    // ramp's 2 units at 70 degrees about 5.49.
    add(ramp(kRamp30Start, 0, kRamp30Start + 6, 6 * std::tan(0.5235988f), 10, 4));
    add(ramp(kRamp70Start, 0, kRamp70Start + 2, 2 * std::tan(1.2217305f), 10, 4));
    add(ceiling(-8, 10, -4, 14, 1.0f));
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bodymap_" + std::to_string(getpid()) + ".phy")).string();
    const std::vector<uint8_t> bytes = file.bytes();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the loader opens it. The process id in its name keeps parallel runs apart.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    PhyScene* scene = GetPhyMgr()->getScene();
    // Counted before loading; the destructor uses this number to keep the earlier actors and
    // release those of the map.
    m_keep = scene->getActorCount();
    ScePhyLoader loader;
    EXPECT_TRUE(loader.LoadPhyFile(path.c_str(), nullptr));
    std::filesystem::remove(path);
    // The floor and the five meshes passed to add, one actor each.
    EXPECT_EQ(scene->getActorCount(), m_keep + 6);
}

GeneratedMap::~GeneratedMap()
{
    ReleaseActorsOf(GetPhyMgr()->getScene(), m_keep);
}

int tracedCount(const std::string& part)
{
    return count(motionkit_test::traced(), part);
}

int levelledCount(unsigned level, const std::string& part)
{
    int n = 0;
    for (const auto& [l, line] : motionkit_test::levelled())
        n += l == level && line.find(part) != std::string::npos;
    return n;
}
} // namespace bodytest
