// The map's AI root driven from gml through the real runtime, over a map
// folder the tests write: the engine world of each area, the areas counted
// from the map id, the Enter scripts, the map folder with and without
// "_gameobjs", the data source and definitions, the data-changed event, and
// the player poll against a test hub on the fake clock with the debug lines
// over the players.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aidata/datadefine.h"
#include "aidata/datasource.h"
#include "aiworld/aimapinfo.h"
#include "flock/aiengworld.h"
#include "inspectkit.h"
#include "npcscript.h"
#include "playerhub.h"
#include "physscenequery.h"
#include "qfxdiskname.h"
#include "qfxnativeobjects.h"

namespace
{
namespace fs = std::filesystem;

// A physics object as the grid meets it: its item answers the scene query,
// which lists the boxes it is asked about.
class FakePhysics : public Item, public IPhysSceneQuery
{
    LUMO_SCRIPT_CLASS(FakePhysics, "FakePhysics", Item, Item)

public:
    // A wall across cell column x = 3 of the 8-unit cube.
    bool overlapsBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max) override
    {
        // The corner is logged before the answer is worked out, so asked holds one entry per
        // query, in call order, whether or not the box hit the wall.
        asked.push_back(min);
        // The wall is inset by 0.2 on the sides, so with 1-unit cells just column 3 overlaps it:
        // cell 2 ends at 3.0, short of 3.2, and cell 4 starts at 4.0, past 3.8. In y and z the
        // span 0.2 to 7.8 still touches cells 0 to 7, which leaves no gap at the edges.
        return min.x < 3.8f && max.x > 3.2f && min.y < 7.8f && max.y > 0.2f && min.z < 7.8f && max.z > 0.2f;
    }
    void getBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) override
    {
        // An 8-unit cube divides evenly into blocks of 4 units, which is why the saved grid below
        // has two blocks along x.
        min = D3DXVECTOR3(0, 0, 0);
        max = D3DXVECTOR3(8, 8, 8);
    }
    int QueryInterface2(uint64_t id, void** out) override
    {
        // The cast to the interface must happen before the pointer becomes void*. The interface is
        // a second base at its own address, so handing out plain this would make the caller use
        // the wrong table of functions. Other ids go on to Item.
        if (out && id == IID_IPhysSceneQuery)
        {
            *out = static_cast<IPhysSceneQuery*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    std::vector<D3DXVECTOR3> asked;
};

// The debug-drawing service, recording what is drawn.
class DrawLog : public InspectKit
{
public:
    struct Shape
    {
        // For a line a and b are its two ends; for a box they are its min and max corners.
        D3DXVECTOR3 a, b;
        uint32_t argb;
    };
    IVisualRouteList* CreateVisualRouteList() override { return nullptr; }
    void DrawReserved(uint32_t, uint32_t, uint32_t) override {}
    int DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t argb) override
    {
        lines.push_back({from, to, argb});
        // The result is twice the number of lines logged so far, so the first call after a clear
        // returns 2.
        return int(lines.size() * 2);
    }
    void DrawText(const D3DXVECTOR3&, const char*, uint32_t) override {}
    void DrawBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max, uint32_t argb) override
    {
        boxes.push_back({min, max, argb});
    }
    void Clear() override {}

    std::vector<Shape> lines;
    std::vector<Shape> boxes;
};

// A data store that lists the records it is asked to load.
class LoadLog : public ObjDBIO
{
public:
    bool Data_Save(const DataDefine&, ObjCanRWData&, int32_t) override { return false; }
    bool Data_Load(const DataDefine&, ObjCanRWData&, int32_t id) override
    {
        // Nothing is filled in; the id is noted and success reported, so a test can compare the
        // whole list and catch a missing, repeated or extra load.
        loads.push_back(id);
        return true;
    }
    std::vector<int32_t> loads;
};

// The parent folders are made first because an ofstream does not create them. The stream is a
// temporary that closes at the end of its statement, so the text is on disk before a script is run
// from it. Binary mode keeps line ends as given.
void Write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class MapRoot : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        // The fixture is set up anew for each test while the script classes belong to the process,
        // so a static flag lets the registration run once.
        static bool registered = false;
        if (!registered)
        {
            script::ScrivoObject::addClass("PlayerHub", new PlayerHub());
            script::ScrivoObject::addClass("FakePhysics", new FakePhysics());
            registered = true;
        }
        saved = Window::CURTIME;
        // The tests run on this fixed clock. PlayerPoll::At counts its times from the same 100000,
        // so the two values must change together.
        Window::CURTIME = 100000;
        // Lower case: the runtime lowers the base path's letters.
        base = fs::temp_directory_path() / ("npcmind_maps_" + std::to_string(getpid()));
        // The scripts write what they see onto the item they are given. PlayerEnter adds 1000 so
        // that its result cannot be mistaken for that of AIEnter: area 123 gives 123 for an AI and
        // 1123 for a player.
        Write(base / "m12" / "Enter3.gml", "function AIEnter(ai) { ai.seen = mapid; ai.by = \"m12\"; }\n"
                                           "function PlayerEnter(p) { p.player = mapid + 1000; }\n");
        Write(base / "m12" / "MapStaticObj.gml", "statics = 1; new Item { name = \"rock\"; }\n");
        // The same file name in another folder, with values of its own, shows which folder a
        // script was read from.
        Write(base / "m7" / "Enter3.gml", "function AIEnter(ai) { ai.seen = -1; ai.by = \"m7\"; }\n");
        // The log is a member of the fixture, so TearDown takes it out again before the fixture
        // goes; otherwise the drawing code would keep a pointer to a dead object.
        SetAIMapDebugDrawForTest(&draw);
    }
    void TearDown() override
    {
        SetAIMapDebugDrawForTest(nullptr);
        Window::CURTIME = saved;
        fs::remove_all(base);
        NpcScript::TearDown();
    }
    // The root is made by gml and stays in the script variable m, so tests can go on addressing it
    // both as m in Run and through the returned pointer. The base path is set here, but no map is
    // chosen yet.
    AIMapInfo* Root()
    {
        Run("m = new AIMapInfo; m.BaseMapPath(\"" + base.string() + "\");");
        return Var<AIMapInfo>("m");
    }

    fs::path base;
    int64_t saved = 0;
    DrawLog draw;
};

TEST_F(MapRoot, AnAreasWorldIsMadeOnceAsAChildWithItsOffsetCalledOnce)
{
    AIMapInfo* m = Root();
    ASSERT_NE(m, nullptr);
    AIEng_World* w = m->GetAIMgr(5);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getParent(), m);
    EXPECT_EQ(w->offset, AIVector3(0, 0, 0)) << "no offset row: the origin";
    EXPECT_FALSE(w->logEnabled) << "no \"debugai\"";
    // Moved by hand: a second offpos from the root would put it back.
    w->offset = AIVector3(7, 0, 0);
    EXPECT_EQ(m->GetAIMgr(5), w);
    EXPECT_EQ(w->offset, AIVector3(7, 0, 0));
    EXPECT_EQ(m->AIMgrs().size(), 1u);

    // The variable is set after the first world was made, so the second world is the one that
    // shows its effect at creation.
    Run("debugai = 1;");
    AIEng_World* other = m->GetAIMgr(6);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, w);
    EXPECT_TRUE(other->logEnabled) << "\"debugai\" above 0 turns the log on";
    m->update();
    EXPECT_STREQ(w->getName(), "AIEWorld");
}

TEST_F(MapRoot, RelativeAreasCountFromTheMapIdAndStopAtNine)
{
    AIMapInfo* m = Root();
    ASSERT_NE(m, nullptr);
    Run("m.SetMapPath(\"m12\", 12);");
    for (int bad : {10, -1})
    {
        // Clearing the recorded boxes in each round makes the count of one belong to this bad
        // value alone.
        hooks.Reset();
        EXPECT_EQ(m->GetAIMgrByRelAID(bad), nullptr);
        ASSERT_EQ(hooks.boxes.size(), 1u) << bad;
        EXPECT_NE(hooks.boxes[0].find("ai AIMapInfo::GetAIMgrByRelAID: Invalid param [ " +
                                      std::to_string(bad) + "], should <10"),
                  std::string::npos)
            << hooks.boxes[0];
    }
    // The refused calls must not leave a world behind. The valid ones then use map id times ten
    // plus the relative number: 12 and 3 give area 123, 12 and 0 give 120.
    EXPECT_TRUE(m->AIMgrs().empty());
    AIEng_World* w = m->GetAIMgrByRelAID(3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(m->GetAIMgr(123), w);
    EXPECT_EQ(m->GetAIMgrByRelAID(0), m->GetAIMgr(120));
}

TEST_F(MapRoot, AnAreasEnterScriptIsItsFolderFileByTheLastDigitAndSeesTheArea)
{
    AIMapInfo* m = Root();
    ASSERT_NE(m, nullptr);
    Run("m.SetMapPath(\"m12\", 12); npc = new Item; user = new Item;");
    // Area 123 ends in 3, so Enter3.gml of the current map folder runs, with mapid holding the
    // whole area id and not the map's 12.
    m->OnAIEnter(Var<Item>("npc"), 123);
    m->OnPlayerEnter(Var<Item>("user"), 123);
    // The values are copied into window variables first, because Text reads those and not the
    // fields of an item.
    Run("seen = npc.seen; by = npc.by; player = user.player;");
    EXPECT_EQ(Text("seen"), "123");
    EXPECT_EQ(Text("by"), "m12");
    EXPECT_EQ(Text("player"), "1123");
    Item* enter = m->GetEnterScript(123);
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->getParent(), m);

    // Kept by area id: another map folder does not reload area 123's.
    Run("m.SetMapPath(\"m7\", 7); npc2 = new Item;");
    // The lookup goes by area id before any folder is considered, so the item from m12 is returned
    // although the map path is now m7. Area 73 is new and shares the last digit, so it loads m7's
    // Enter3.gml instead.
    EXPECT_EQ(m->GetEnterScript(123), enter);
    m->OnAIEnter(Var<Item>("npc2"), 123);
    Run("by2 = npc2.by;");
    EXPECT_EQ(Text("by2"), "m12");
    // A new area of the new folder is read from it.
    m->OnAIEnter(Var<Item>("npc2"), 73);
    Run("by3 = npc2.by;");
    EXPECT_EQ(Text("by3"), "m7");
    // An area without a file runs nothing and stops at nothing.
    m->OnAIEnter(Var<Item>("npc2"), 74);
}

TEST_F(MapRoot, SetMapPathWithoutGameObjsDeletesTheWorldsAndLoadsNoStatics)
{
    AIMapInfo* m = Root();
    ASSERT_NE(m, nullptr);
    // The reference keeps the world's memory alive after the root drops it. Without it isDestroyed
    // would be called on a freed object, and a new world could land at the old address and defeat
    // the last comparison.
    script::VREFT<AIEng_World> w(m->GetAIMgr(4));
    ASSERT_TRUE(w);
    Run("m.SetMapPath(\"m12\", 12);");
    EXPECT_TRUE(m->AIMgrs().empty());
    EXPECT_TRUE(w->isDestroyed());
    EXPECT_EQ(m->MapPath(), m->BaseMapPathText() + "/m12");
    EXPECT_EQ(m->MapId(), 12);
    // MapStaticObj.gml assigns statics, so its absence from the window shows that the script did
    // not fall back to running there when no "_gameobjs" was found.
    EXPECT_EQ(window->getOwnVar("statics"), nullptr);
    EXPECT_NE(m->GetAIMgr(4), w.get()) << "a new world for the area";
}

TEST_F(MapRoot, SetMapPathEmptiesGameObjsTwoLevelsDownAndLoadsTheStatics)
{
    AIMapInfo* m = Root();
    ASSERT_NE(m, nullptr);
    // The container sits below a holder, not directly under the root, so a search of the root's
    // own children alone would miss it.
    m->lml("<Item name=holder><Item name=_gameobjs><Item name=old/><Item name=older/></Item></Item>",
           "objs.lml");
    Item* objs = m->find("_gameobjs", 1);
    ASSERT_NE(objs, nullptr);
    // The references let the test ask both items whether they were destroyed after the container
    // has let go of them.
    script::VREFT<Item> old(objs->find("old", 0)), older(objs->find("older", 0));
    ASSERT_TRUE(old && older);
    Run("m.SetMapPath(\"m12\", 12);");
    EXPECT_TRUE(old->isDestroyed());
    EXPECT_TRUE(older->isDestroyed());
    EXPECT_NE(objs->find("rock", 0), nullptr) << "MapStaticObj.gml ran in _gameobjs";
    // The script's plain assignment ends up as a variable of the container itself, which shows
    // that it ran with "_gameobjs" as its context and did not just have its items moved there.
    script::VREF statics = objs->getOwnVar("statics");
    ASSERT_TRUE(statics);
    EXPECT_EQ(statics->to_long(), 1);
}

TEST_F(MapRoot, TheBaseMapPathIsAbsoluteAndNormalised)
{
    AIMapInfo* m = Root();
    ASSERT_NE(m, nullptr);
    const std::string cwd = qfx::disk::CurrentDir();
    ASSERT_FALSE(cwd.empty());
    // This builds the expected form: ASCII letters lowered and backslashes turned to slashes. It
    // does not resolve "..", so the case that needs it spells out the resolved path.
    auto lower = [](std::string s)
    {
        for (char& c : s)
        {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c == '\\')
                c = '/';
        }
        return s;
    };
    // The cases cover an absolute path as it is, one with "..", one that does not exist and still
    // gets normalised, and a relative one that is put after the current folder.
    const struct
    {
        std::string given, want;
    } cases[] = {
        {base.string(), lower(base.string())},
        {base.string() + "/m12/../m7", lower(base.string() + "/m7")}, // resolved on disk
        {"/No/Such\\Place", "/no/such/place"},
        {"Maps\\New", lower(cwd + "/Maps/New")},
    };
    for (const auto& c : cases)
    {
        m->SetBaseMapPath(c.given.c_str());
        EXPECT_EQ(m->BaseMapPathText(), c.want) << c.given;
    }
    // Assigning the property from gml must go through the same normalising as the method call,
    // hence the lower-case result.
    Run("m.BaseMapPath = \"/Set/By/Write\";");
    EXPECT_EQ(m->BaseMapPathText(), "/set/by/write");
}

TEST_F(MapRoot, DataSourceAndDefinitionsAreTakenOnlyFromTheirClasses)
{
    AIMapInfo* m = Root();
    ASSERT_NE(m, nullptr);
    Run("db = new MDBDB; csv = new CSVDB; def = new ScriptDataDefine; other = new Item;"
        "m.SetDataDB(db); m.SetNpcDataDefine(def); m.SetAIEEvtDataDefine(def);");
    // The root holds the address of the member inside the script object, not a copy, so the
    // pointers can be compared directly.
    EXPECT_EQ(m->GetDataDB(), &Var<MDBDB>("db")->io);
    EXPECT_EQ(m->npcDataDefine, &Var<ScriptObjDataDefine>("def")->define);
    EXPECT_EQ(m->aieEvtDataDefine, &Var<ScriptObjDataDefine>("def")->define);
    // All three start out set from the step before, so this shows that a wrong class or 0 clears
    // the old pointer and does not leave it in place.
    Run("m.SetDataDB(csv); m.SetNpcDataDefine(other); m.SetAIEEvtDataDefine(0);");
    EXPECT_EQ(m->GetDataDB(), nullptr) << "a CSV source is no MDBDB";
    EXPECT_EQ(m->npcDataDefine, nullptr);
    EXPECT_EQ(m->aieEvtDataDefine, nullptr);
    Run("m.debug(0); a = 1;");
    EXPECT_FALSE(m->debug);
    // A value other than 1 must still read as true, after the call form with 0 has turned the flag
    // off.
    Run("m.debug = 3;");
    EXPECT_TRUE(m->debug);
}

TEST_F(MapRoot, DataChgedReloadsTheItemDataOfTheWindow)
{
    Run("def = new ScriptDataDefine; def.AddDataDef(0, \"s\", \"Int32\", \"speed\", \"\", \"\");"
        "a = new DataTarget; da = new ItemData; da.DataObj(a); da.datadef(def); da.dataid(4);");
    LoadLog store;
    // The store lives on the stack of this test, so the source is set back to null at the end,
    // before the item data could reach for it again.
    Var<ItemDataRW>("da")->source = &store;
    AIMapInfo* m = Root();
    ASSERT_NE(m, nullptr);
    Run("m.DataChged();");
    EXPECT_EQ(store.loads, std::vector<int32_t>{4});
    Var<ItemDataRW>("da")->source = nullptr;
}

TEST_F(MapRoot, TheGridsSourceIsTheSceneQueryOfAPhysicsObjectOnly)
{
    AIMapInfo* m = Root();
    ASSERT_NE(m, nullptr);
    Run("plain = new Item; m.SetGridWorld(plain); m.SetGridWorld(0);");
    EXPECT_EQ(m->envInfo.World(), nullptr) << "no scene query: no change";
    Run("phys = new FakePhysics; m.SetGridWorld(phys);");
    // The grid sees the physics object through IGridWorld, so a test box is sent through it to
    // prove that it ends at the right object with its coordinates unchanged.
    IGridWorld* world = m->envInfo.World();
    ASSERT_NE(world, nullptr);
    world->TestBox(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6));
    ASSERT_EQ(Var<FakePhysics>("phys")->asked.size(), 1u);
    EXPECT_EQ(Var<FakePhysics>("phys")->asked[0], D3DXVECTOR3(1, 2, 3));
    Run("m.SetGridWorld(plain);");
    EXPECT_EQ(m->envInfo.World(), world) << "an object without one leaves the source";
}

TEST_F(MapRoot, GridFilesThatCannotBeWrittenOrReadAreAlerted)
{
    AIMapInfo* m = Root();
    ASSERT_NE(m, nullptr);
    // One path names a file that does not exist, the other lies in folders nobody made, so reading
    // and writing each fail once and the alerts come in the order of the calls.
    const std::string missing = (base / "none" / "grid.col").string();
    const std::string unwritable = (base / "no_folder" / "deeper" / "grid.col").string();
    Run("m.LoadCollData(\"" + missing + "\"); m.SaveCollData(\"" + unwritable + "\");");
    ASSERT_EQ(hooks.boxes.size(), 2u);
    EXPECT_NE(hooks.boxes[0].find("ai LoadFile " + missing + " Error"), std::string::npos) << hooks.boxes[0];
    EXPECT_NE(hooks.boxes[1].find("SaveFile " + unwritable + " Error"), std::string::npos) << hooks.boxes[1];
    EXPECT_FALSE(m->envInfo.IsValid());
    EXPECT_EQ(m->GetPassRate(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 0, 5), 2.0f), 1.0f)
        << "no grid: everything passes";
    EXPECT_EQ(m->EnvQuery3(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(2, 2, 2)), 0.0f);
    EXPECT_EQ(m->EnvQuery5(D3DXVECTOR3(1, 1, 1)), 0.0f);
}

TEST_F(MapRoot, AGridBuiltFromGmlIsSavedAndLoadedIntoAnotherRoot)
{
    const std::string file = (base / "m12" / "coll.dat").string();
    const std::string bad = (base / "m12" / "bad.dat").string();
    Write(bad, "AICOLLINFO 1.0 but nothing after it");
    // The source and the sizes must be set before CalcGrid, and the grid calculated before it is
    // saved. The second root is given no physics object, so whatever it answers below comes from
    // the file.
    Run("phys = new FakePhysics; a = new AIMapInfo; a.SetGridWorld(phys); a.SetGridGroupSize(4, 4);"
        "a.CalcGrid(); a.SaveCollData(\"" +
        file +
        "\");"
        "b = new AIMapInfo; b.LoadCollData(\"" +
        file + "\");");
    // The streamed text is evaluated only when the check fails, so front is not called on an empty
    // list.
    EXPECT_TRUE(hooks.boxes.empty()) << hooks.boxes.front();
    AIMapInfo* a = Var<AIMapInfo>("a");
    AIMapInfo* b = Var<AIMapInfo>("b");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(b->envInfo.IsValid());
    // Eight units along x in blocks of 4 make 2 blocks.
    EXPECT_EQ(b->envInfo.BlockCountX(), 2);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            for (int z = 0; z < 8; ++z)
            {
                ASSERT_EQ(b->envInfo.IsBlockedCell(x, y, z), x == 3) << x << "," << y << "," << z;
                ASSERT_EQ(a->envInfo.IsBlockedCell(x, y, z), x == 3) << x << "," << y << "," << z;
            }
    int32_t steps = 0;
    EXPECT_TRUE(b->IsLineBlocked(D3DXVECTOR3(0.5f, 1.5f, 1.5f), D3DXVECTOR3(7.5f, 1.5f, 1.5f), &steps));
    // The walk starts in cell 0 and meets the wall in cell 3, so three steps were taken.
    EXPECT_EQ(steps, 3);
    // From y 0.5 up to 7.5 the layers run from 0 to 7, and the wall blocks each of them, so no
    // share is free.
    EXPECT_EQ(b->GetPassRate(D3DXVECTOR3(0.5f, 0.5f, 0.5f), D3DXVECTOR3(7.5f, 0.5f, 0.5f), 7.0f), 0.0f);

    // A file that is no grid: alerted, the loaded grid kept.
    Run("b.LoadCollData(\"" + bad + "\");");
    ASSERT_FALSE(hooks.boxes.empty());
    EXPECT_NE(hooks.boxes.back().find("ai LoadFile " + bad + " Error"), std::string::npos)
        << hooks.boxes.back();
    EXPECT_TRUE(b->IsBlocked(D3DXVECTOR3(3.5f, 2.5f, 2.5f)));
    EXPECT_FALSE(b->IsBlocked(D3DXVECTOR3(2.5f, 2.5f, 2.5f)));
}

// The AI root in a group whose second child is the hub, stepped on the
// fake clock.
class PlayerPoll : public MapRoot
{
protected:
    void Build(bool stale = false)
    {
        Run("lml(\"<Item name=g group=1><Item name=first/><PlayerHub name=GameEvtMgr/><AIMapInfo "
            "name=map/></Item>\");");
        hub = dynamic_cast<PlayerHub*>(window->find("GameEvtMgr", 1));
        map = dynamic_cast<AIMapInfo*>(window->find("map", 1));
        ASSERT_TRUE(hub && map);
        // This has to be set before the first update, because that is where the root looks up the
        // hub's handle.
        hub->stale = stale;
        map->update(); // created: finds the hub; the first poll time set
    }
    void At(int64_t t)
    {
        Window::CURTIME = 100000 + t;
        map->update();
    }

    PlayerHub* hub = nullptr;
    AIMapInfo* map = nullptr;
};

TEST_F(PlayerPoll, NoRequestBeforeHalfASecondThenOnePerHalfSecond)
{
    Build();
    EXPECT_NE(map->EvtMgrHandle(), 0);
    EXPECT_EQ(map->GetEvtMgr(), static_cast<IEventMgr*>(hub));
    // A request needs more than 500 ms since the last one: after 501 the reading at 1001 is
    // exactly 500 later and does not count, 1002 does. The long gap up to 3000 brings a single
    // request, with no catching up, and 3501 is measured from 3000.
    const struct
    {
        int64_t at;
        int requests;
    } steps[] = {{100, 0},  {500, 0},  {501, 1},  {900, 1}, {1001, 1},
                 {1002, 2}, {1400, 2}, {3000, 3}, {3501, 4}};
    for (const auto& s : steps)
    {
        At(s.at);
        EXPECT_EQ(hub->requests, s.requests) << "at " << s.at;
    }
}

TEST_F(PlayerPoll, TheHalfSecondHoldsWhereTheClocksLowHalfWraps)
{
    // The first reading 256 ms before the low 32 bits wrap.
    Window::CURTIME = 0x1FFFFFF00ll;
    Build();
    const struct
    {
        int64_t at;
        int requests;
    } steps[] = {{100, 0}, {300, 0}, {500, 0}, {501, 1}, {1000, 1}, {1002, 2}};
    for (const auto& s : steps)
    {
        // At adds 100000 itself, so it is taken off here to land on the intended reading. The low
        // half wraps at 256; at 300 it reads just 44, and a plain comparison of small and large
        // values would get the interval wrong.
        At(0x1FFFFFF00ll - 100000 + s.at);
        EXPECT_EQ(hub->requests, s.requests) << "at " << s.at;
    }
}

TEST_F(PlayerPoll, ARenewalOverwritesFromTheStartAndOnlyHeldRecordsAreDrawn)
{
    Build();
    hub->players = {PlayerHub::Player(1, 2, 3, 1), PlayerHub::Player(4, 5, 6, 2),
                    PlayerHub::Player(7, 8, 9, 3)};
    At(501);
    EXPECT_EQ(hub->answers, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(map->PlayerRgnCount(), 3u);
    // Lines from the polling step are dropped, so the next step, too early for another request,
    // shows what is drawn from the kept records alone.
    draw.lines.clear();
    At(600);
    ASSERT_EQ(draw.lines.size(), 3u);
    EXPECT_EQ(draw.lines[1].a, D3DXVECTOR3(4, 5, 6));
    // Each line stands upright on the player's position and is 10 units tall: y goes from 5 to 15.
    EXPECT_EQ(draw.lines[1].b, D3DXVECTOR3(4, 15, 6));
    EXPECT_EQ(draw.lines[1].argb, AIMapInfo::kPlayerColour);
    EXPECT_TRUE(draw.boxes.empty()) << "no grid display";

    hub->players = {PlayerHub::Player(-1, 0, -2, 9)};
    At(1002);
    EXPECT_EQ(map->PlayerRgnCount(), 1u);
    // The shorter answer replaces record 0 and lowers the count to 1, while records 1 and 2 keep
    // their old content. Readers must therefore stop at the count and not at the size of the list.
    ASSERT_EQ(map->PlayerRgns().size(), 3u) << "records past the count stay";
    EXPECT_EQ(map->PlayerRgns()[0].word0, 9);
    EXPECT_EQ(map->PlayerRgns()[0].words[3], 90) << "the game's words are kept";
    EXPECT_EQ(map->PlayerRgns()[1].word0, 2);
    draw.lines.clear();
    At(1100);
    // One line, although three records are stored: drawing goes by the count.
    ASSERT_EQ(draw.lines.size(), 1u);
    EXPECT_EQ(draw.lines[0].a, D3DXVECTOR3(-1, 0, -2));
}

TEST_F(PlayerPoll, AHandleThatDoesNotResolveLeavesTheHubUnset)
{
    Build(true);
    EXPECT_EQ(map->EvtMgrHandle(), 0);
    EXPECT_EQ(map->GetEvtMgr(), nullptr);
    At(501);
    // The hub exists and the half second has passed, so the missing request is due to the handle
    // that did not resolve.
    EXPECT_EQ(hub->requests, 0);
    EXPECT_EQ(map->PlayerRgnCount(), 0u);
}

TEST_F(PlayerPoll, WithoutAHubThePlayerListStaysEmpty)
{
    // The root is the group's only child here, so there is no second child to serve as the hub.
    Run("lml(\"<Item name=g2 group=1><AIMapInfo name=lonely/></Item>\");");
    auto* lonely = dynamic_cast<AIMapInfo*>(window->find("lonely", 1));
    ASSERT_NE(lonely, nullptr);
    lonely->update();
    // Two seconds are well past the polling interval, so the second update would poll if it could.
    Window::CURTIME += 2000;
    lonely->update();
    EXPECT_EQ(lonely->EvtMgrHandle(), 0);
    EXPECT_EQ(lonely->PlayerRgnCount(), 0u);
    EXPECT_TRUE(lonely->OnListenEvent(nullptr));
}
} // namespace
