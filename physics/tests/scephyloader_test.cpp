// Scene physics files, written by the fixture writer and read through the
// runtime's file system: what each section makes, the ids' groups, the poses
// and offsets, the script objects and their configuration calls, and the
// records that are refused.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include <unistd.h>

#include "item.h"
#include "lumofile.h"
#include "motionkit_test.h"
#include "phyfixture.h"
#include "phymgr.h"
#include "phyworld/scephyloader.h"
#include "phyworld_test.h"
#include "scriptquery.h"
#include "scrivomembers.h"
#include "winmsgbox.h"

namespace fs = std::filesystem;

namespace
{
using namespace phyworld_test;
using phyfixture::BoxRecord;
using phyfixture::MeshRecord;
using phyfixture::Pose;
using phyfixture::SceneFile;

// These values spoil records in the refusal tests: a not-a-number or an infinity in a vertex, a
// size or a pose must get its record skipped.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// It lives inside a PhyRecorder as a plain member, so its lifetime is the recorder's. The
// reference calls return a constant 1 and never delete anything.
class OwnerPart : public IPhyProxyOwner
{
public:
    int QueryInterface(uint64_t, void** out) override
    {
        if (out)
            *out = nullptr;
        return 0;
    }
    int AddRef() override { return 1; }
    int Release() override { return 1; }
};

// A script class standing in for the physics body: it keeps the calls the
// loader makes and hands out its owner part as a body does.
class PhyRecorder : public Item
{
    LUMO_SCRIPT_CLASS(PhyRecorder, "PhyRecorder", Item, Item)
    SCRIVO_MEMBER_TABLE(PhyRecorder, Item)

public:
    // The id 0 is the one the loader asks for, as the expected "QueryInterface(0)" calls show. The
    // cast fixes the pointer to the interface type, the same type that record->owner is later
    // compared with.
    PhyRecorder() { interfaces.expose(0, static_cast<IPhyProxyOwner*>(&owner)); }
    script::Ret keep(const char* name, script::MemberArgs& a)
    {
        // Keeps the call as name and first argument, so MovControlType with 2 becomes
        // "MovControlType(2)". Whole call lists can then be compared as text, order included.
        calls.push_back(std::string(name) + "(" + std::string(a.text(0)) + ")");
        return script::Ret::ok();
    }

    std::vector<std::string> calls;
    // Stays null until SetPhyProxy brings a handle that turns back into a record.
    PhyProxy* proxy = nullptr;
    OwnerPart owner;
    // Declared after owner, so it is destroyed first and the part it exposes is still there while
    // its registration ends.
    ScriptInterfaces interfaces;
};

const script::MemberTable& PhyRecorder::scriptMemberTable()
{
    using M = script::Members<PhyRecorder>;
    static const script::MemberTable t = script::MemberTable::make<PhyRecorder, Item>({
        M::method("QueryInterface",
                  [](PhyRecorder& r, script::MemberArgs& a)
                  {
                      r.calls.push_back("QueryInterface(" + std::to_string(a.toLong(0)) + ")");
                      return script::Ret::integer(r.interfaces.handleOf(static_cast<uint64_t>(a.toLong(0))));
                  }),
        M::method("SetPhyProxy",
                  [](PhyRecorder& r, script::MemberArgs& a)
                  {
                      // The proxy arrives as an integer handle. The kept text says whether the
                      // handle gave a record, not its address, so the expected lists hold from run
                      // to run.
                      r.proxy = PhyProxy::fromHandle(a.toLong(0));
                      r.calls.push_back(r.proxy ? "SetPhyProxy(record)" : "SetPhyProxy(?)");
                      return script::Ret::ok();
                  }),
        M::method("MovControlType",
                  [](PhyRecorder& r, script::MemberArgs& a) { return r.keep("MovControlType", a); }),
        M::method("PoseUpdateFlag",
                  [](PhyRecorder& r, script::MemberArgs& a) { return r.keep("PoseUpdateFlag", a); }),
        M::method("hasentity", [](PhyRecorder& r, script::MemberArgs& a) { return r.keep("hasentity", a); }),
    });
    return t;
}

// The lists are compared whole, so a missing, extra or reordered call fails. Statics get no
// MovControlType call, and triggers differ from kinematics in the PoseUpdateFlag value alone: 1
// instead of 3.
const std::vector<std::string> kStaticCalls = {"QueryInterface(0)", "SetPhyProxy(record)",
                                               "PoseUpdateFlag(3)", "hasentity(0)"};
const std::vector<std::string> kKinematicCalls = {"QueryInterface(0)", "SetPhyProxy(record)",
                                                  "MovControlType(2)", "PoseUpdateFlag(3)", "hasentity(0)"};
const std::vector<std::string> kTriggerCalls = {"QueryInterface(0)", "SetPhyProxy(record)",
                                                "MovControlType(2)", "PoseUpdateFlag(1)", "hasentity(0)"};

// Makes a square of side 2 centred on (x, z) at height y: x = 3 gives corners at x 2 and 4. The
// position goes into the vertices, so a mesh that also has a pose is moved by both.
MeshRecord square(const char* name, int32_t id, float x = 0, float y = 0, float z = 0)
{
    MeshRecord m = phyfixture::ceiling(x - 1, z - 1, x + 1, z + 1, y); // two triangles
    // Swapping two indices of a triangle reverses its winding, which turns the ceiling's face
    // over. Both triangles need it, or the square would face up in one half and down in the other.
    std::swap(m.indices[1], m.indices[2]);                             // facing up
    std::swap(m.indices[4], m.indices[5]);
    m.name = name;
    m.id = id;
    return m;
}

BoxRecord box(const char* name, int32_t id, Pose pose, phyfixture::Vec3 size = {2, 2, 2})
{
    BoxRecord b;
    b.name = name;
    b.id = id;
    b.pose = pose;
    b.size = size;
    return b;
}

// Three records in each section, each with an id of its own.
SceneFile threeOfEach()
{
    // The i-th record of each section stands at x = 3i, with the sections at heights 0, 10, 20 and
    // 30. Spoiling record 1 therefore leaves neighbours on both sides and the other sections'
    // records in the same column.
    SceneFile file;
    for (int i = 0; i < 3; ++i)
    {
        file.statics.push_back(square("static", 100 + i, float(i) * 3));
        MeshRecord m = square("kinematic", 200 + i);
        m.pose = Pose::at(float(i) * 3, 10, 0);
        file.kinematics.push_back(m);
        file.dynamics.push_back(box("dynamic", 300 + i, Pose::at(float(i) * 3, 20, 0)));
        file.triggers.push_back(box("trigger", 400 + i, Pose::at(float(i) * 3, 30, 0)));
    }
    return file;
}

// The scene belongs to the shared manager and outlives a test, so what a test makes must be
// cleared from it. Some tests call TearDown and SetUp by hand inside a loop, so both have to stand
// being run several times.
class Loader : public testing::Test
{
protected:
    void SetUp() override
    {
        // The class registry outlasts a single test, so the class is added the first time only.
        if (!script::ScrivoObject::hasClass("PhyRecorder"))
            script::ScrivoObject::addClass("PhyRecorder", new PhyRecorder());
        parent = new Item();
        scene = GetPhyMgr()->getScene();
        // The tests compare absolute actor counts, which mean something only if the scene starts
        // empty.
        ASSERT_EQ(scene->getActorCount(), 0u);
    }
    void TearDown() override
    {
        // The loader is null when a test has already released it. The list's references go first,
        // then the actors, and the parent last, so the script objects still have their parent's
        // reference while the actors are released.
        if (loader)
            release();
        ReleaseActorsOf(scene);
        parent = nullptr;
        for (const std::string& name : memoryFiles)
            File::removeFromeMem(name.c_str());
        // Clearing the names keeps a later TearDown of the same test from removing these files
        // again.
        memoryFiles.clear();
    }
    // The list's references go, as the registry that takes them over would
    // give them back.
    void release()
    {
        // Needs a loader, so callers check for one or have just loaded. The references are given
        // back before the loader goes, since its list is the way to reach the objects.
        for (Item* item : loader->items)
            item->Release();
        loader.reset();
    }
    // Loads the bytes as a memory file.
    bool load(const std::vector<uint8_t>& bytes, const D3DXVECTOR3* offset = nullptr,
              const char* className = "PhyRecorder")
    {
        // The counter is shared by the whole run, so no load reuses the name of an earlier memory
        // file.
        static int files = 0;
        const std::string name = "physcene" + std::to_string(++files) + ".phy";
        memoryFiles.push_back(name);
        File file;
        file.createFileByPointBuf(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
        // A second load in one test gives back the first loader's references, but the actors it
        // made stay in the scene until TearDown.
        if (loader)
            release();
        loader = std::make_unique<ScePhyLoader>();
        loader->className = className;
        loader->itemParent = parent.get();
        return loader->LoadPhyFile(name.c_str(), offset);
    }
    std::vector<PhyActor*> actors() const
    {
        // A copy of the scene's array in its own order. The tests count on that being the order of
        // making: statics, kinematics, dynamics, triggers, and file order within a section.
        return std::vector<PhyActor*>(scene->getActorArray(),
                                      scene->getActorArray() + scene->getActorCount());
    }
    static PhyRecorder* recorder(Item* item) { return dynamic_cast<PhyRecorder*>(item); }
    static PhyShape* shapeOf(PhyActor* actor) { return actor->getShapeArray()[0]; }
    std::vector<std::string> skippedTraces() const
    {
        std::vector<std::string> out;
        // Matches the prefix at the start of the line only. The trace gathers across loads, so a
        // test that counts these lines clears it before loading.
        for (const std::string& line : motionkit_test::traced())
            if (line.find("【Phys】Skipped ") == 0)
                out.push_back(line);
        return out;
    }

    script::VREFT<Item> parent;
    PhyScene* scene = nullptr;
    std::unique_ptr<ScePhyLoader> loader;
    std::vector<std::string> memoryFiles;
};

TEST_F(Loader, AHeaderAndFourEmptySectionsMakeNothing)
{
    const std::vector<uint8_t> bytes = SceneFile().bytes();
    // The header takes 8 bytes, and each of the four sections is then just its 4-byte count of
    // zero.
    ASSERT_EQ(bytes.size(), 8u + 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "KPHY");
    EXPECT_TRUE(load(bytes));
    EXPECT_EQ(scene->getActorCount(), 0u);
    EXPECT_TRUE(loader->items.empty());
    EXPECT_EQ(loader->manager, GetPhyMgr());
}

TEST_F(Loader, StaticIdsChooseGroupsBodiesAndProxies)
{
    struct Case
    {
        int32_t id;
        uint16_t group;
        uint32_t collisionGroup;
        bool body;
    };
    // The collision group is not simply the id: 42 stays 42, but 150 gives 1, and 1, 1000 and
    // 10000 give 0. The id -1 turns into 0xFFFFFFFF as an unsigned number and is the one that gets
    // neither a record nor an object.
    const Case cases[] = {
        {10000, 7, 0, true},         {1, 1, 0, true},    {150, 2, 1, true},
        {-1, 2, 0xFFFFFFFFu, false}, {1000, 2, 0, true}, {42, 2, 42, true},
    };
    SceneFile file;
    for (const Case& c : cases)
        file.statics.push_back(square("mesh", c.id));
    motionkit_test::clearTraced();
    ASSERT_TRUE(load(file.bytes()));
    const std::vector<std::string> traced = motionkit_test::traced();
    // One line for the beginning, six for the records and one for the end make 8 at the least. The
    // check also guards the indexing below.
    ASSERT_GE(traced.size(), 8u);
    EXPECT_EQ(traced.front(), "【Phys】LoadStatic Begin(6)\n");
    EXPECT_EQ(traced[1], "【Phys】LoadStatic     Name(mesh) Id(10000)\n");
    EXPECT_EQ(traced.back(), "【Phys】LoadStatic End\n");
    const std::vector<PhyActor*> made = actors();
    ASSERT_EQ(made.size(), 6u);
    EXPECT_EQ(loader->staticCount, 6);
    // Counts objects apart from actors, because the record with id -1 makes an actor but no
    // object. After it the two drift by one: actor 4, id 1000, belongs to item 3.
    size_t item = 0;
    for (size_t i = 0; i < made.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(made[i]->getGroup(), c.group);
        EXPECT_EQ(made[i]->getCollisionGroup(), c.collisionGroup);
        EXPECT_EQ(made[i]->hasReference(), 0);
        EXPECT_EQ(shapeOf(made[i])->getKind(), kPhyShapeTriMesh);
        PhyProxy* record = ProxyOfActor(made[i]);
        EXPECT_EQ(record != nullptr, c.body);
        if (!c.body)
            continue;
        EXPECT_EQ(record->id, c.id);
        EXPECT_EQ(record->actor, made[i]);
        ASSERT_LT(item, loader->items.size());
        PhyRecorder* body = recorder(loader->items[item++]);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->calls, kStaticCalls);
        EXPECT_EQ(body->proxy, record);
        // The owner can get here only through the recorder's QueryInterface answer, so this checks
        // that the handle was turned back into the very part the recorder exposed.
        EXPECT_EQ(record->owner, &body->owner);
        EXPECT_EQ(body->getParent(), parent.get());
    }
    EXPECT_EQ(item, loader->items.size());
    EXPECT_TRUE(loader->movers.empty());
}

TEST_F(Loader, EachSectionMakesItsKindOfActorAndOnlyStaticsTakeTheOffset)
{
    SceneFile file;
    file.statics.push_back(square("ground", 1, 0, 0, 0));
    MeshRecord mover = square("mover", 21);
    mover.pose = Pose::at(0, 5, 0);
    file.kinematics.push_back(mover);
    file.dynamics.push_back(box("crate", 31, Pose::at(3, 0, 0), {2, 4, 2}));
    file.triggers.push_back(box("zone", 41, Pose::at(-3, 0, 0), {2, 4, 2}));
    const D3DXVECTOR3 offset(10, 0, 0);
    ASSERT_TRUE(load(file.bytes(), &offset));
    const std::vector<PhyActor*> made = actors();
    ASSERT_EQ(made.size(), 4u);
    PhyActor *ground = made[0], *kinematic = made[1], *dynamic = made[2], *trigger = made[3];
    D3DXVECTOR3 at;
    EXPECT_EQ(ground->getPosition(at), V(10, 0, 0));
    // The square reaches from x -1 to 1, so an offset of 10 puts its lower corner at x 9. The
    // offset must move the shape in the world and not just the reported position.
    EXPECT_EQ(static_cast<PhyShapeImp*>(shapeOf(ground))->worldBounds().min, V(9, 0, -1));
    D3DXMATRIX pose;
    // Still at x 0 although the load had an offset of 10: a record with a pose of its own keeps
    // it.
    EXPECT_EQ(kinematic->getPose(pose), translation(0, 5, 0));
    EXPECT_EQ(kinematic->getGroup(), 4);
    EXPECT_EQ(kinematic->hasReference(), 1);
    EXPECT_EQ(static_cast<PhyActorImp*>(kinematic)->flags(), 256u | 0x80u);
    EXPECT_EQ(dynamic->getPose(pose), translation(3, 0, 0));
    EXPECT_EQ(dynamic->getGroup(), 5);
    EXPECT_EQ(trigger->getPose(pose), translation(-3, 0, 0));
    EXPECT_EQ(trigger->getGroup(), 6);
    // Boxes of size (2, 4, 2) stand on their actor's origin.
    for (PhyActor* b : {dynamic, trigger})
    {
        auto* shape = static_cast<PhyBoxShapeImp*>(shapeOf(b));
        // Half of (2, 4, 2) is (1, 2, 1). Raising the shape by its half height of 2 makes it reach
        // from y 0 to 4 above the actor.
        EXPECT_EQ(shape->halfExtents(), V(1, 2, 1));
        EXPECT_EQ(shape->getLocalPosition(at), V(0, 2, 0));
    }
    EXPECT_TRUE(shapeOf(trigger)->getFlag(7));
    EXPECT_EQ(shapeOf(trigger)->getGroup(), 2);
    EXPECT_FALSE(shapeOf(dynamic)->getFlag(1));

    // One object per record with an id; kinematic and trigger ones move.
    ASSERT_EQ(loader->items.size(), 4u);
    ASSERT_EQ(loader->movers.size(), 2u);
    // The movers are the same objects as in the item list, not further ones. The reference count
    // of 2 checked below holds for them too, so this list takes no reference of its own and
    // releasing the items is enough.
    EXPECT_EQ(loader->movers[0], loader->items[1]);
    EXPECT_EQ(loader->movers[1], loader->items[3]);
    EXPECT_EQ(recorder(loader->items[0])->calls, kStaticCalls);
    EXPECT_EQ(recorder(loader->items[1])->calls, kKinematicCalls);
    EXPECT_TRUE(recorder(loader->items[2])->calls.empty()); // a dynamic box is not configured
    EXPECT_EQ(recorder(loader->items[3])->calls, kTriggerCalls);
    EXPECT_EQ(ProxyOfActor(dynamic)->id, 31);
    // The loader made the record but never called the object, so no owner was asked for or set.
    EXPECT_EQ(ProxyOfActor(dynamic)->owner, nullptr);
    EXPECT_EQ(ProxyOfActor(trigger)->owner, &recorder(loader->items[3])->owner);
    // Every listed object holds one reference for the list, whichever
    // section made it, beside its parent's.
    for (Item* item : loader->items)
        EXPECT_EQ(item->GetRef(), 2);
    EXPECT_EQ(loader->kinematicCount, 1);
    EXPECT_EQ(loader->dynamicCount, 1);
    EXPECT_EQ(loader->triggerCount, 1);
}

TEST_F(Loader, APoseIsItsRotationColumnByColumnAndItsTranslation)
{
    SceneFile file;
    Pose p;
    // A quarter turn about x, which differs from its own transpose. A reader that mixed up rows
    // and columns would give a different matrix and fail.
    const float rows[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    std::memcpy(p.rows, rows, sizeof(rows));
    p.t = {5, 6, 7};
    file.dynamics.push_back(box("turned", -1, p));
    const std::vector<uint8_t> bytes = file.bytes();
    // The floats as the file holds them.
    const float stored[12] = {1, 0, 0, 0, 0, 1, 0, -1, 0, 5, 6, 7};
    // Skips the 8-byte header, the empty static and kinematic counts, the dynamic count, and the
    // record's 64-byte name and 4-byte id, which puts the pose at byte 88.
    const size_t at = 8 + 4 + 4 + 4 + 64 + 4;
    ASSERT_EQ(std::memcmp(bytes.data() + at, stored, sizeof(stored)), 0);
    ASSERT_TRUE(load(bytes));
    ASSERT_EQ(scene->getActorCount(), 1u);
    D3DXMATRIX pose;
    scene->getActorArray()[0]->getPose(pose);
    // Each stored triple fills a column: the second one, 0 0 1, runs down the middle column, so
    // the middle row reads 0 0 -1. The translation takes the last row.
    EXPECT_EQ(pose, D3DXMATRIX(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 5, 6, 7, 1));
    EXPECT_TRUE(loader->items.empty()); // id -1: no object
}

TEST_F(Loader, BoxRecordsOfAnotherKindAreShorterAndMakeNothing)
{
    SceneFile file;
    BoxRecord odd = box("odd", 7, Pose::at(0, 0, 0));
    odd.shapeKind = 3;
    file.dynamics = {odd, box("crate", 8, Pose::at(1, 0, 0))};
    file.triggers = {odd, box("zone", 9, Pose::at(2, 0, 0))};
    const std::vector<uint8_t> bytes = file.bytes();
    ScePhyLoader direct;
    // Without a manager the section is parsed but no actor is made, so the returned byte count can
    // be checked alone.
    direct.manager = nullptr; // reading only
    const uint8_t* dynamicSection = bytes.data() + 8 + 4 + 4;
    // The count takes 4 bytes, the odd record 120 and the box 132, which is 256 together. The 12
    // bytes of difference are the three size floats. Stepping 132 over the odd record would read
    // the next one from the wrong place.
    EXPECT_EQ(direct.LoadDynamic(dynamicSection, bytes.data() + bytes.size()), 4 + 120 + 132);
    ASSERT_TRUE(load(bytes));
    const std::vector<PhyActor*> made = actors();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(ProxyOfActor(made[0])->id, 8);
    EXPECT_EQ(ProxyOfActor(made[1])->id, 9);
    EXPECT_EQ(loader->items.size(), 2u);
}

TEST_F(Loader, AMissingFileSaysSoAndMakesNothing)
{
    std::vector<std::string> boxes;
    // The hook catches the message instead of letting a box wait for a click, and answers as if OK
    // had been pressed.
    const platform_win::MessageBoxHook old = platform_win::SetMessageBoxHook(
        [&](const platform_win::MessageBoxCall& call)
        {
            boxes.emplace_back(call.text);
            return IDOK;
        });
    loader = std::make_unique<ScePhyLoader>();
    loader->className = "PhyRecorder";
    loader->itemParent = parent.get();
    const std::string path = (fs::temp_directory_path() / "no-such-scene.phy").string();
    EXPECT_FALSE(loader->LoadPhyFile(path.c_str(), nullptr));
    // Put back before the first ASSERT, which could leave the test early: the hook refers to the
    // local list of boxes.
    platform_win::SetMessageBoxHook(old);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "【Phys】场景物理文件不存在：" + path);
    EXPECT_EQ(scene->getActorCount(), 0u);
}

TEST_F(Loader, FilesOnDiskAreFoundWhateverTheCaseOfTheirName)
{
    // The process id in the name keeps test runs that go on side by side out of each other's
    // folder.
    const fs::path folder = fs::temp_directory_path() / ("phyloader" + std::to_string(::getpid()));
    fs::create_directories(folder);
    SceneFile file;
    file.statics.push_back(square("ground", 1));
    const std::vector<uint8_t> bytes = file.bytes();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the file.
    std::ofstream(folder / "Town.PHY", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    loader = std::make_unique<ScePhyLoader>();
    loader->className = "PhyRecorder";
    loader->itemParent = parent.get();
    // An EXPECT and not an ASSERT, so that a failure still reaches the removal of the folder.
    EXPECT_TRUE(loader->LoadPhyFile((folder / "town.phy").string().c_str(), nullptr));
    EXPECT_EQ(scene->getActorCount(), 1u);
    fs::remove_all(folder);
}

TEST_F(Loader, AnUnknownClassLeavesActorsAndRecordsWithoutObjects)
{
    SceneFile file;
    file.statics.push_back(square("ground", 1));
    file.triggers.push_back(box("zone", 5, Pose::at(0, 0, 0)));
    // The load still succeeds: the class name matters for the script objects, not for the actors
    // and their proxy records.
    ASSERT_TRUE(load(file.bytes(), nullptr, "NoSuchClass"));
    ASSERT_EQ(scene->getActorCount(), 2u);
    EXPECT_EQ(ProxyOfActor(actors()[0])->id, 1);
    EXPECT_EQ(ProxyOfActor(actors()[1])->owner, nullptr);
    EXPECT_TRUE(loader->items.empty());
    EXPECT_TRUE(loader->movers.empty());
}

// ---- Records that are refused ----------------------------------------------

TEST_F(Loader, ARecordWithBadValuesIsSkippedAndTheOthersLoad)
{
    struct Case
    {
        const char* what;
        std::function<void(SceneFile&)> spoil;
        const char* section;
    };
    // Each case spoils record 1 of a section by its values and leaves its length readable. A
    // square has four vertices, so indices 0 to 3 are valid and 4 is the first one past the end.
    const Case cases[] = {
        {"a static index at the vertex count", [](SceneFile& f) { f.statics[1].indices[2] = 4; },
         "LoadStatic"},
        {"a negative static index", [](SceneFile& f) { f.statics[1].indices[0] = -1; }, "LoadStatic"},
        {"a static vertex not a number", [](SceneFile& f) { f.statics[1].vertices[3].y = kNaN; },
         "LoadStatic"},
        {"triangles without vertices", [](SceneFile& f) { f.statics[1].vertices.clear(); }, "LoadStatic"},
        {"a kinematic pose not finite", [](SceneFile& f) { f.kinematics[1].pose.t.x = kInf; },
         "LoadKinematic"},
        {"a kinematic index too large", [](SceneFile& f) { f.kinematics[1].indices[5] = 1000; },
         "LoadKinematic"},
        {"a dynamic size not a number", [](SceneFile& f) { f.dynamics[1].size.y = kNaN; }, "LoadDynamic"},
        {"a trigger pose not finite", [](SceneFile& f) { f.triggers[1].pose.rows[1][2] = -kInf; },
         "LoadTrigger"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SceneFile file = threeOfEach();
        c.spoil(file);
        motionkit_test::clearTraced();
        ASSERT_TRUE(load(file.bytes()));
        // Eleven of the twelve, the one refused named in the trace.
        std::map<int32_t, int> ids;
        // The ids here start at 100, so each actor has a proxy record to read. Counting different
        // ids also shows that no record was made twice in place of the refused one.
        for (PhyActor* a : actors())
            ++ids[ProxyOfActor(a)->id];
        EXPECT_EQ(ids.size(), 11u);
        const std::vector<std::string> skipped = skippedTraces();
        ASSERT_EQ(skipped.size(), 1u);
        // The trace counts records from 0, so the middle one of three is record(1).
        EXPECT_EQ(skipped[0].find(std::string("【Phys】Skipped ") + c.section + " record(1)"), 0u)
            << skipped[0];
        EXPECT_EQ(loader->items.size(), 11u);
        // The queries of what was made stay sound.
        PhyRaycastHit hit{};
        // The ray drops from y 50 at x 3, the column where record 1 of each section stands.
        // Whichever one is refused, the other three are still there.
        EXPECT_TRUE(GetPhyMgr()->rayNearest(V(3, 50, 0), V(0, -1, 0), hit, true));
        release();
        // The scene is shared, so its actors must go before the next case or they would be counted
        // again.
        TearDown();
        SetUp();
    }
}

TEST_F(Loader, CountsThatDoNotFitEndTheLoadKeepingWhatWasMade)
{
    struct Case
    {
        const char* what;
        std::function<void(SceneFile&)> spoil;
        size_t made; // of the twelve
        bool traced;
    };
    // A wrong count leaves no way to tell where the next record starts, so the load stops there
    // instead of skipping. A bad static record 1 leaves one actor; a bad kinematic record 2 leaves
    // three statics and two kinematics, 5 in all.
    const Case cases[] = {
        {"a negative static vertex count", [](SceneFile& f) { f.statics[1].vertexCount = -4; }, 1, true},
        {"a negative static triangle count", [](SceneFile& f) { f.statics[1].triangleCount = -1; }, 1, true},
        {"a static count beyond the file", [](SceneFile& f) { f.statics[1].triangleCount = 0x7FFFFFFF; }, 1,
         true},
        {"a kinematic count beyond the file", [](SceneFile& f) { f.kinematics[2].vertexCount = 100000000; },
         5, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SceneFile file = threeOfEach();
        c.spoil(file);
        motionkit_test::clearTraced();
        // Stopping early still counts as a load: the result is true and what was made before
        // stays.
        ASSERT_TRUE(load(file.bytes()));
        EXPECT_EQ(scene->getActorCount(), c.made);
        EXPECT_EQ(skippedTraces().size(), c.traced ? 1u : 0u);
        release();
        TearDown();
        SetUp();
    }
}

TEST_F(Loader, AFileCutShortKeepsTheRecordsBeforeTheCut)
{
    SceneFile file;
    for (int i = 0; i < 3; ++i)
    {
        file.statics.push_back(square("static", 100 + i, float(i) * 3));
        file.triggers.push_back(box("trigger", 400 + i, Pose::at(float(i) * 3, 30, 0)));
    }
    const std::vector<uint8_t> whole = file.bytes();
    // Every length from nothing to the whole file: never past the end, and
    // what fits is made.
    size_t lastCount = 0;
    for (size_t length = 1; length <= whole.size(); ++length)
    {
        SCOPED_TRACE(length);
        // The copy is exactly as long as the cut, so no bytes of the whole file follow it to hide
        // a read past the end.
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        // Even a cut inside the 8-byte header gives true, with nothing made.
        ASSERT_TRUE(load(cut));
        const size_t count = scene->getActorCount();
        // The lengths grow by one byte at a time, so the number of actors may stay or rise but
        // never fall.
        EXPECT_GE(count, lastCount); // a longer file never makes less
        lastCount = count;
        release();
        TearDown();
        SetUp();
    }
    // Three statics and three triggers. The last trigger ends the file, so its record is complete
    // only at the full length.
    EXPECT_EQ(lastCount, 6u);
}
} // namespace
