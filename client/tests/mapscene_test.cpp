// Map scenes on the null device: scene files written by the tests into a
// folder of their own (the scene file, its folder of entry files, its light
// file), loaded into a MapScene under a stand-in display map that answers
// the logic map's interface; stand-ins record what the scene asks of its
// physics and hit-box items. Then the scene at run time: showing, physics,
// paths on a grid ground, users, placed objects and the script members.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "charautopathinterface.h"
#include "child.h"
#include "cs_mapinterface.h"
#include "effectmanagerinterface.h"
#include "game/map/mapscene.h"
#include "game/map/scenesmodel.h"
#include "keeping_probe.h"
#include "lm3danictrl.h"
#include "lm3dconvert.h"
#include "lm3ddev.h"
#include "lm3dfmodel.h"
#include "lm3dmodelfiles.h"
#include "lm3dmovabletest.h"
#include "lm3dparticle.h"
#include "lm3dskinfiles.h"
#include "lm3dsound.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "window.h"

namespace
{
using lm3dtest::FrameSpec;

// Records the members the scene calls, as "name(a,b,...)".
class RecItem : public Item
{
    LUMO_SCRIPT_CLASS(RecItem, "RecItem", Item, Item)

public:
    // Compares the id with the hash of five names and, on a match, stores the call as text and
    // answers OK without passing it on to Item. The scene therefore sees a call that succeeded,
    // while nothing is loaded or switched. An id outside the five takes the normal Item path.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        for (const char* name : {"loadphy", "phydebug", "switchstate", "debug", "SwitchCD"})
            if (id == script::CHashString::hascord(name))
            {
                std::string call = std::string(name) + "(";
                // The comma goes in front of each argument but the first, so a call without
                // arguments reads "name()" and one with a path and three numbers reads
                // "loadphy(p,1,2,3)". Arguments are kept in their script text form, so the tests
                // compare text, not numbers.
                for (int i = 0; i < args.size(); ++i)
                    call += (i ? "," : "") + std::string(static_cast<const char*>(args[i]->to_string()));
                calls.push_back(call + ")");
                return script::CFUNRESULT::OK;
            }
        return Item::script_callfunc(id, args, extra);
    }
    // Kept in call order. The tests compare the whole list, so an extra call or a changed order in
    // the scene fails them too.
    std::vector<std::string> calls;
};

// A frame model that remembers the file it was given.
class RecFModel : public LM3D_FModel
{
    LUMO_SCRIPT_CLASS(RecFModel, "RecFModel", LM3D_FModel, LM3D_FModel)

public:
    // The text is kept before the base class handles it, so a test can check the path the scene
    // built even when no such file was written. A null path is kept as an empty text.
    void setSrc(const char* path) override
    {
        src = path ? path : "";
        LM3D_FModel::setSrc(path);
    }
    std::string src;
};

// The display map's side the scene reads: the logic map's users.
class FakeMap : public Item, public CS_MapInterface
{
    LUMO_SCRIPT_CLASS(FakeMap, "FakeMap", Item, Item)

public:
    // The cast before the store matters: CS_MapInterface is the second base, so its part of the
    // object need not start where the Item part does, and a plain this stored through a void
    // pointer would be read back wrongly. A null out or another id is left to Item.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == CS_MapInterface::kId && out)
        {
            *out = static_cast<CS_MapInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    Item* FindUserByID(int) override { return nullptr; }
    // Matches are appended in the order of the users list and out is not emptied first, so the
    // count returned includes whatever the caller already had in it. The last flag is ignored.
    int FindUsers(UserFilter filter, void* data, std::vector<Item*>& out, bool) override
    {
        for (Item* u : users)
            if (filter(u, data))
                out.push_back(u);
        return int(out.size());
    }
    bool IsMapType(int) override { return false; }
    int GetMapType() override { return 0; }
    void AreaEvent(int, int) override {}
    // Plain pointers that this class does not delete; the test that fills the list makes the items
    // elsewhere.
    std::vector<Item*> users;
};

// An auto-walk that goes nowhere: it agrees to every request and keeps the arguments of the latest
// one, so a test can see which coordinates, mesh and arrival name the scene handed over after its
// own conversions.
class TestAutoPath : public Item, public CharAutoPathInterface
{
    LUMO_SCRIPT_CLASS(TestAutoPath, "CharAutoPath", Item, Item)

public:
    // Keeps the mesh by address, so a test can tell the scene's own mesh from a copy of it.
    bool CanAutoPathTo(PathEngine::_Mesh* mesh, const K3Vector2& point) override
    {
        asked = point;
        askedMesh = mesh;
        return true;
    }
    // The fixed 1 is what the scene's "autoPath" member is expected to hand back to the script. A
    // null name is kept as an empty text.
    int SetStartEnd(const K3Vector3& start, const K3Vector3& end, const char* name) override
    {
        from = start;
        to = end;
        arrival = name ? name : "";
        return 1;
    }
    K3Vector2 asked{0, 0};
    PathEngine::_Mesh* askedMesh = nullptr;
    K3Vector3 from{0, 0, 0}, to{0, 0, 0};
    std::string arrival;
};

// The grid then has 9 × 9 = 81 vertices and 64 cells of two triangles each. The mesh tests count
// 128 triangles, and the path test relies on the ground reaching from 0 to 8 before the origin is
// added.
constexpr int kCells = 8;

// A kCells × kCells grid of unit cells at y 0 over x and z from 0.
FrameSpec Grid()
{
    FrameSpec s;
    std::vector<float> pos;
    // Rows of z outside and x inside: the index formula below counts on this order, with vertex
    // (i, j) at j * 9 + i.
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i)
            pos.insert(pos.end(), {float(i), 0.0f, float(j)});
    std::vector<uint16_t> idx;
    auto v = [](int i, int j) { return uint16_t(j * (kCells + 1) + i); };
    // Two triangles a cell, split along the diagonal from (i + 1, j) to (i, j + 1). Cell (0, 0)
    // gives 0, 9, 1 and 1, 9, 10. A point whose x and z fractions add up to less than 1 lies in
    // the first triangle, which the path test uses to put two points into one triangle.
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
            idx.insert(idx.end(), {v(i, j), v(i, j + 1), v(i + 1, j), v(i + 1, j), v(i, j + 1), v(i + 1, j + 1)});
    // One position list and one subset that covers all 64 * 6 = 384 indices.
    s.positions = {pos};
    s.indices = idx;
    s.subsets = {uint32_t(idx.size())};
    // The grid is flat, so the box is given 0.1 above and below to have some height.
    s.box = K3Box3{{0, -0.1f, 0}, {float(kCells), 0.1f, float(kCells)}};
    return s;
}

// A null object reads as an empty text, so a value that was not set makes a comparison fail
// instead of ending the program.
std::string Text(script::ScriptObject* o)
{
    return o ? std::string(static_cast<const char*>(o->to_string())) : std::string();
}

// Where the printed and traced lines stand now, and the lines kept since.
size_t KeptMark()
{
    // The mark is just the number of lines so far. The list is shared, hence the lock around each
    // reading of it.
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    return keepingprobe::g_traced.size();
}
std::vector<std::string> KeptSince(size_t mark)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    // A mark at the end means nothing new was kept. With 5 lines at the mark and 8 now, the copy
    // below returns the last three. It is a copy, so the caller can compare it after the lock is
    // released.
    if (mark >= keepingprobe::g_traced.size())
        return {};
    return std::vector<std::string>(keepingprobe::g_traced.begin() + std::ptrdiff_t(mark),
                                    keepingprobe::g_traced.end());
}

// The window's effect manager "GEffMgr": the effects it is asked for, as
// "CreateEff(action,type,filter,pos,target,scale)".
class RecEffects : public Item, public EffectManagerInterface
{
    LUMO_SCRIPT_CLASS(RecEffects, "RecEffects", Item, Item)

public:
    bool SetEnvironment(int) override { return true; }
    bool SetPosmgr(Item*) override { return true; }
    bool SetBindObj(LM3D_RenderAble*) override { return true; }
    const char* CreateEff(int action, int type, int filter, const D3DXVECTOR3* pos, const D3DXVECTOR3* target,
                          float sx, float sy, float sz) override
    {
        // A null pointer becomes "none", which keeps a missing vector apart from a zero one, "0 0
        // 0". The %g format drops trailing zeros, so 2.0 reads "2" and 0.5 stays "0.5". The text
        // is made during the call, so no pointer of the caller is kept.
        auto v = [](const D3DXVECTOR3* p)
        {
            if (!p)
                return std::string("none");
            char b[64];
            std::snprintf(b, sizeof b, "%g %g %g", p->x, p->y, p->z);
            return std::string(b);
        };
        char scale[64];
        std::snprintf(scale, sizeof scale, "%g %g %g", sx, sy, sz);
        calls.push_back("CreateEff(" + std::to_string(action) + "," + std::to_string(type) + "," +
                        std::to_string(filter) + "," + v(pos) + "," + v(target) + "," + scale + ")");
        return "";
    }
    void CreateEffById(int, const D3DXVECTOR3*, const D3DXVECTOR3*) override {}
    void CreateAttackedEff(int, uint8_t, uint8_t, uint8_t, const D3DXVECTOR3*, const D3DXVECTOR3*, uint8_t,
                           int) override
    {
    }
    void CreateFlyEndEff(int, const D3DXVECTOR3*, const D3DXVECTOR3*) override {}
    bool DelEff(int, int) override { return true; }
    void SetTDAnger(int) override {}
    void SetMonsterAnger(int) override {}
    void SetMonsterEye(int, int) override {}
    void DoNothing(int, int, int) override {}
    void PrepareChangeWeapon() override {}
    void SetAreaCode(int) override {}
    void SetAlpha(float) override {}
    void SetBladeOn(int) override {}
    std::vector<std::string> calls;
};

// Gives each test a loaded-nothing-yet MapScene named "scene1" under a FakeMap, with script
// classes registered so that items the scene creates by class name are ones the tests can inspect.
// A test writes its files with Scene and WriteGround, calls Load, then reads the scene, its
// children and the recorders.
class MapScenes : public lm3dtest::MovableWindow
{
protected:
    // The base goes first because the device checked on the next line and the window come from it.
    // The scene gets its parent before OnCreat runs, and its name afterwards; the hit-box test
    // later finds that name again in "Hitscene1".
    void SetUp() override
    {
        MovableWindow::SetUp();
        ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
        // Registered at every test: other suites of the program register
        // their own "fmodel".
        script::ScrivoObject::addClass("fmodel", new RecFModel());
        // The initializer of a function's static runs once in the program, so these classes are
        // registered by the first test only. "Physics" and "HitBoxMgr" both map to RecItem, which
        // is how the scene's calls to them end up in a list.
        static const bool registered = []
        {
            script::ScrivoObject::addClass("SceneSModel", new SceneSModel());
            script::ScrivoObject::addClass("fog", new LM3D_Fog());
            script::ScrivoObject::addClass("particle", new LM3D_Particle());
            script::ScrivoObject::addClass("Sound3d", new LM3D_Sound());
            script::ScrivoObject::addClass("Physics", new RecItem());
            script::ScrivoObject::addClass("HitBoxMgr", new RecItem());
            return true;
        }();
        (void)registered;
        map = MakeUnder<FakeMap>("map");
        scene = new MapScene();
        scene->setParent(map.get(), nullptr);
        scene->OnCreat();
        scene->setName("scene1");
        // Ends with a slash so that file names can be appended directly. A test that needs the
        // folder without it cuts the last character.
        dir = folder.path.string() + "/";
        std::filesystem::create_directories(dir + "area");
        // The scene hands the light settings to its parent through these two script functions.
        // They store their arguments as variables of the map, l1 to l4 and o1 to o2, which
        // ParentText reads.
        map->scripttxt("void SetMLight(a, b, c, d) { l1 = a; l2 = b; l3 = c; l4 = d; }\n"
                          "void SetOther(a, b) { o1 = a; o2 = b; }");
    }
    // The window switches that tests turn on are put back to 0 while the window can still be
    // reached. The scene is let go before the map that is its parent, and the base, which owns the
    // window side, is torn down last.
    void TearDown() override
    {
        window->setVar("_phyFlag", VREF(new script::LongObject(0)));
        window->setVar("_sceneDebug", VREF(new script::LongObject(0)));
        window->setVar("_isShowAllScene", VREF(new script::LongObject(0)));
        scene = nullptr;
        map = nullptr;
        MovableWindow::TearDown();
    }
    // The scene file dir/area.xml with the entries inside a root element;
    // entry files go to dir/area/.
    std::string Scene(const std::string& entries, const std::string& name = "area.xml")
    {
        // The stream is a temporary that closes at the end of its statement, so the file is
        // complete when the path is returned. Binary mode keeps the bytes as written, also for the
        // Chinese attribute texts.
        const std::string path = dir + name;
        std::ofstream(path, std::ios::binary) << "<scene>" << entries << "</scene>";
        return path;
    }
    void WriteGround(const std::string& file = "ground.k3f")
    {
        // The file goes into the folder named after "area.xml" without its ending, so only a scene
        // file of that name finds it.
        folder.Write("area/" + file, lm3dtest::FrameModelFile(*LM3D_Device::GetDevice(), Grid()));
    }
    // The last argument asks for the physics item, and most tests want one. phySwitch is the value
    // that arrives in "switchstate". A second Load on the same scene replaces what the first one
    // listed, which several tests build on.
    void Load(const std::string& path, K3Vector3 origin = K3Vector3(0, 0, 0), int phySwitch = 0)
    {
        scene->loadXmlFile(path.c_str(), origin, 0, phySwitch, 1);
    }
    // Null when the scene has no physics item, which tests use to check that none was made.
    RecItem* Physics() { return dynamic_cast<RecItem*>(scene->GetPhyMgr()); }
    // The children of a class, live.
    template <class T> std::vector<T*> ChildrenOf(Item* of)
    {
        // Children already marked as destroyed are left out, so a count taken right after a reload
        // covers only the items that still belong to the scene.
        std::vector<T*> out;
        if (Child* children = of->getChild())
            for (int i = 0; i < children->size(); ++i)
                if (auto* c = dynamic_cast<T*>(children->elementAt(i)); c && !c->isDestroyed())
                    out.push_back(c);
        return out;
    }
    std::string ParentText(const char* name) { return Text(map->getOwnVar(name).get()); }

    // A folder of each test's own: the runtime's files keep what they read
    // by name.
    static inline int s_run = 0;
    // The counter makes the names "mapscene1", "mapscene2" and so on. The test framework builds a
    // new fixture for each test, so this initializer runs once for each of them.
    lm3dtest::ModelFolder folder{"mapscene" + std::to_string(++s_run)};
    std::string dir;
    script::VREFT<FakeMap> map;
    script::VREFT<MapScene> scene;
};

struct Placement
{
    const char* what;
    // Pasted as it is into the model tag, so it holds complete attributes or nothing.
    const char* attributes;
    // The expected translation and the (0, 0) element.
    float x, y, z, m00;
};

TEST_F(MapScenes, TheMatrixOfAModelFollowsItsTextAndItsScriptObjectFlag)
{
    // The origin in all cases is (10, 20, 30). In the third, the matrix moves by (1, 2, 3) and the
    // result is (11, 22, 33) with the scale of 2 kept: the origin is added afterwards and is not
    // scaled. The script-object flag leaves the origin out, and a matrix text that is one number
    // short is dropped as a whole.
    const Placement cases[] = {
        {"no matrix: the origin", "", 10, 20, 30, 1},
        {"no matrix, a script object: as created", "isscrobj=\"1\"", 0, 0, 0, 1},
        {"a matrix: then the origin", "matrix=\"2,0,0,0;0,2,0,0;0,0,2,0;1,2,3,1;\"", 11, 22, 33, 2},
        {"a script object's matrix: as written", "isscrobj=\"1\" matrix=\"2,0,0,0;0,2,0,0;0,0,2,0;1,2,3,1;\"", 1, 2,
         3, 2},
        {"fifteen numbers: the identity, then the origin", "matrix=\"2,0,0,0;0,2,0,0;0,0,2,0;1,2,3;\"", 10, 20, 30,
         1},
    };
    int n = 0;
    for (const Placement& c : cases)
    {
        // Each case gets its own file name, and each load drops the model of the case before, so
        // exactly one model is expected every time.
        Load(Scene(std::string("<model file=\"tree.k3f\" ") + c.attributes + "/>", "m" + std::to_string(++n) + ".xml"),
             K3Vector3(10, 20, 30));
        const std::vector<Item*> models = scene->GetModels();
        ASSERT_EQ(models.size(), 1u) << c.what;
        auto* m = dynamic_cast<LM3D_Movable*>(models[0]);
        ASSERT_NE(m, nullptr);
        EXPECT_FLOAT_EQ(m->get_Matrix()._41, c.x) << c.what;
        EXPECT_FLOAT_EQ(m->get_Matrix()._42, c.y) << c.what;
        EXPECT_FLOAT_EQ(m->get_Matrix()._43, c.z) << c.what;
        EXPECT_FLOAT_EQ(m->get_Matrix()._11, c.m00) << c.what;
    }
}

TEST_F(MapScenes, GroupTypeTextsAndModelNamesFollowTheirRules)
{
    struct Bits
    {
        const char* text;
        uint32_t bits;
    };
    // Characters add their bits together: the four-character text is expected as 0x21 | 0x08 |
    // 0x10 | 0x41, which is 0x79. An empty text is not the same as an unknown one: the first gives
    // 0x01, the second 0.
    for (const Bits& b : {Bits{"地人", 0x53}, Bits{"", 0x01}, Bits{"天草", 0x02}, Bits{"水", 0x04},
                          Bits{"房树", 0x01}, Bits{"主光影受", 0x21 | 0x08 | 0x10 | 0x41}, Bits{"abc", 0}})
        EXPECT_EQ(MapScene::GroupTypeBits(b.text), b.bits) << b.text;
    EXPECT_EQ(MapScene::ModelItemName("a\\b\\tree01.k3f"), "model_tree01");
    // The name ends at the first dot, not the last, so "tree.01" becomes "tree". Two files that
    // differ only after the first dot get the same item name.
    EXPECT_EQ(MapScene::ModelItemName("a\\b\\tree.01.k3f"), "model_tree");

    Load(Scene("<model file=\"tree.01.k3f\" GroupType=\"地人\" Scale=\"2,3,4\"/>"));
    ASSERT_EQ(scene->GetModels().size(), 1u);
    auto* m = dynamic_cast<LM3D_Movable*>(scene->GetModels()[0]);
    EXPECT_STREQ(m->getName(), "model_tree");
    EXPECT_EQ(m->get_GroupType(), 0x53u);
    EXPECT_FLOAT_EQ(m->get_Scale().y, 3.0f);
    // The file path, unlike the item name, keeps all its dots. It is the scene file's path without
    // its ending, a backslash and the file text of the entry.
    EXPECT_EQ(dynamic_cast<RecFModel*>(m)->src, dir + "area\\tree.01.k3f");
}

TEST_F(MapScenes, AGroundModelBuildsTheMeshAndMakesNoItem)
{
    WriteGround();
    Load(Scene("<model file=\"ground.k3f\" GroundT=\"1\"/>"));
    EXPECT_TRUE(scene->GetModels().empty());
    EXPECT_TRUE(ChildrenOf<LM3D_FModel>(scene.get()).empty());
    EXPECT_NE(scene->GetGroundModel(), nullptr);
    // Two triangles for each of the 64 cells, 128 in all.
    EXPECT_EQ(scene->GetNavMesh().triangles.size(), size_t(2 * kCells * kCells));

    // A ground that does not load keeps the mesh and holds no model.
    Load(Scene("<model file=\"missing.k3f\" GroundT=\"1\"/>", "again.xml"));
    EXPECT_EQ(scene->GetGroundModel(), nullptr);
    EXPECT_EQ(scene->GetNavMesh().triangles.size(), size_t(2 * kCells * kCells));
}

TEST_F(MapScenes, ASecondFogReplacesTheFirstAndTakesItsAttributes)
{
    // The first fog sets a Start and the second does not, so a Start of 5 afterwards would mean
    // that the old item was reused. The origin is added to the position: 1 + 100 = 101.
    Load(Scene("<fog Color=\"ff112233\" Start=\"5\"/>"
               "<fog Color=\"ff445566\" Ambient=\"80808080\" End=\"70\" Pos=\"1,2,3\" enablefog=\"1\"/>"),
         K3Vector3(100, 0, 0));
    const std::vector<LM3D_Fog*> fogs = ChildrenOf<LM3D_Fog>(scene.get());
    ASSERT_EQ(fogs.size(), 1u);
    LM3D_Fog* fog = scene->GetFog();
    ASSERT_EQ(fog, fogs[0]);
    EXPECT_EQ(fog->get_Color(), 0xff445566u);
    EXPECT_EQ(fog->get_Ambient(), 0x80808080u);
    EXPECT_FLOAT_EQ(fog->get_Start(), 1000.0f) << "the first fog's start went with it";
    EXPECT_FLOAT_EQ(fog->get_End(), 70.0f);
    EXPECT_EQ(fog->get_Priority(), -1);
    EXPECT_EQ(fog->get_Enable(), 1);
    EXPECT_FLOAT_EQ(fog->get_Pos().x, 101.0f);
}

TEST_F(MapScenes, ThePhysicsFileGoesWithTheSceneAndPhyFlagOneNeverSwitches)
{
    Load(Scene(""), K3Vector3(1, 2, 3), 7);
    ASSERT_NE(Physics(), nullptr);
    EXPECT_STREQ(Physics()->getName(), "SPhysics");
    // The physics file is the scene file with its ending changed to .phy, followed by the origin.
    // The 7 passed to Load comes last, after the debug call; comparing the full list fixes this
    // order.
    const std::vector<std::string> expected = {"loadphy(" + dir + "area.phy,1,2,3)", "phydebug(0)", "switchstate(7)"};
    EXPECT_EQ(Physics()->calls, expected);

    window->setVar("_phyFlag", VREF(new script::LongObject(1)));
    // Taken before the reload, because Physics() answers the new item afterwards.
    RecItem* first = Physics();
    Load(Scene(""), K3Vector3(1, 2, 3), 7);
    EXPECT_TRUE(first->isDestroyed()) << "the earlier physics item is deleted";
    ASSERT_NE(Physics(), nullptr);
    // "loadphy" and "phydebug" remain; with the flag at 1 the "switchstate" call is the one left
    // out.
    EXPECT_EQ(Physics()->calls.size(), 2u);
    EXPECT_EQ(Physics()->calls.back(), "phydebug(0)");
}

TEST_F(MapScenes, ANameWithoutADotLoadsFromTheRootAndReadsDotIni)
{
    // A folder without dots in its path.
    const std::string plain = (std::filesystem::temp_directory_path() / ("mapscenenodot" + std::to_string(getpid())))
                                  .string();
    // The case only works if the whole path is free of dots, and the system's temporary folder is
    // not under the test's control. The process id in the name keeps parallel runs apart.
    ASSERT_EQ(plain.find('.'), std::string::npos);
    std::ofstream(plain, std::ios::binary) << "<scene><model file=\"tree.k3f\"/></scene>";
    scene->loadXmlFile(plain.c_str(), K3Vector3(0, 0, 0), 0, 0, 0);
    // Removed before the first check, so that a failing ASSERT does not leave the file behind.
    std::filesystem::remove(plain);
    ASSERT_EQ(scene->GetModels().size(), 1u);
    // Without a dot there is no part to take the folder from: it stays empty and only the
    // backslash and the file text remain.
    EXPECT_EQ(dynamic_cast<RecFModel*>(scene->GetModels()[0])->src, "\\tree.k3f");
    EXPECT_EQ(ParentText("l1"), "1") << "the light file .ini gives the defaults";
    EXPECT_EQ(ParentText("o2"), "1");
    EXPECT_EQ(Physics(), nullptr) << "physics not asked for";
}

TEST_F(MapScenes, TheLightFileSendsItsSixKeysAsTexts)
{
    // Five of the six keys are written; the sixth shows the default. Values with commas, such as
    // "0,-1,0", must arrive as one text and not be split into numbers.
    std::ofstream(dir + "area.ini") << "[CONFIG]\nmainLColor=ff00ff\nmainLScope=30\nmainLPos=1,2,3\n"
                                       "mainLDir=0,-1,0\nambient=404040\n";
    Load(Scene(""));
    EXPECT_EQ(ParentText("l1"), "ff00ff");
    EXPECT_EQ(ParentText("l2"), "30");
    EXPECT_EQ(ParentText("l3"), "1,2,3");
    EXPECT_EQ(ParentText("l4"), "0,-1,0");
    EXPECT_EQ(ParentText("o1"), "404040");
    EXPECT_EQ(ParentText("o2"), "1") << "a missing key gives its default";
}

TEST_F(MapScenes, ASecondFileDropsTheFirstFilesModelsButKeepsItsSubPhysics)
{
    const std::string first = Scene("<model file=\"house.k3f\" SubPhy=\"house.phy\" IsShow=\"0\"/>"
                                    "<particle file=\"smoke.kpt\"/>",
                                    "first.xml");
    Load(first, K3Vector3(4, 5, 6));
    ASSERT_EQ(scene->GetModels().size(), 1u);
    ASSERT_EQ(scene->GetParticles().size(), 1u);
    ASSERT_EQ(scene->GetSubPhysics().size(), 1u);
    Item* house = scene->GetModels()[0];
    Item* smoke = scene->GetParticles()[0];
    auto* sub = dynamic_cast<RecItem*>(scene->GetSubPhysics()[0]);
    ASSERT_NE(sub, nullptr);
    EXPECT_STREQ(sub->getName(), "house.phy");
    // The sub-physics file is looked for beside the scene file, not in the folder of entry files:
    // there is no "first" in this path.
    const std::string subFile = dir.substr(0, dir.size() - 1) + "\\house.phy";
    // The sub-physics item gets the scene's origin and is switched to 1, although Load passed 0 as
    // the physics switch. It does not follow that argument.
    const std::vector<std::string> expected = {"loadphy(" + subFile + ",4,5,6)", "phydebug(0)", "switchstate(1)"};
    EXPECT_EQ(sub->calls, expected);
    EXPECT_TRUE(scene->IsHiddenModel(house));

    // The second load goes through the script member, with the path and the origin as its two
    // arguments, so this covers the script's way in as well.
    script::ARGS load(Scene("<model file=\"tree.k3f\"/>", "second.xml").c_str());
    load.add(_ToScriptObject(D3DVECTOR{4, 5, 6}).get());
    scene->script_callfunc(script::CHashString::hascord("LoadSByXml"), load, nullptr);
    EXPECT_TRUE(house->isDestroyed());
    EXPECT_TRUE(smoke->isDestroyed());
    ASSERT_EQ(scene->GetModels().size(), 1u);
    EXPECT_STREQ(scene->GetModels()[0]->getName(), "model_tree");
    EXPECT_FALSE(sub->isDestroyed());
    EXPECT_EQ(scene->GetSubPhysics().size(), 1u);
}

TEST_F(MapScenes, AFileThatDoesNotParseLeavesThePhysicsAndNoModels)
{
    Load(Scene("<model file=\"tree.k3f\"/>"));
    Item* tree = scene->GetModels().at(0);
    // A marker: the first load has already sent the light defaults to the map, so l1 is
    // overwritten here to show whether the second load sends them again.
    map->setVar("l1", VREF(new script::LongObject(0)));
    const std::string bad = dir + "bad.xml";
    // The closing tag lacks its last bracket and the model tag is not closed. The old models go
    // and the physics file is loaded even though the text cannot be parsed.
    std::ofstream(bad) << "<scene><model file=\"x.k3f\"</scene";
    Load(bad);
    EXPECT_TRUE(tree->isDestroyed());
    EXPECT_TRUE(scene->GetModels().empty());
    ASSERT_NE(Physics(), nullptr);
    EXPECT_EQ(Physics()->calls.front(), "loadphy(" + dir + "bad.phy,0,0,0)");
    EXPECT_EQ(ParentText("l1"), "0") << "no light without entries";
}

TEST_F(MapScenes, TheSceneDebugSwitchLoadsOnlyItsScenesAndOneVillageModel)
{
    window->setVar("_sceneDebug", VREF(new script::LongObject(1)));
    Load(Scene("<model file=\"tree.k3f\"/>"));
    EXPECT_TRUE(scene->GetModels().empty());
    EXPECT_EQ(Physics(), nullptr) << "nothing at all for another scene";

    // For this scene name the debug switch lets the load go on, but of the two models only the one
    // named here is kept.
    Load(Scene("<model file=\"tree.k3f\"/><model file=\"A01MP000M000.k3f\"/>", "village01.xml"));
    ASSERT_EQ(scene->GetModels().size(), 1u);
    EXPECT_STREQ(scene->GetModels()[0]->getName(), "model_A01MP000M000");
}

TEST_F(MapScenes, SoundsAndParticlesArePlacedByTheirMatrix)
{
    // The sound gives only its file, matrix and largest distance, so the loop count of -1 and the
    // smallest distance of 10 are defaults. The translation of 1 plus the origin's 10 gives x = 11
    // for sound and particle alike. Entries without a file and unknown tags are passed over
    // without stopping the load.
    Load(Scene("<sound file=\"wind.wav\" matrix=\"1,0,0,0;0,1,0,0;0,0,1,0;1,2,3,1;\" maxdis=\"80\"/>"
               "<particle file=\"leaf.kpt\" matrix=\"1,0,0,0;0,1,0,0;0,0,1,0;1,2,3,1;\"/>"
               "<sound/><particle/><unknown file=\"x\"/>"),
         K3Vector3(10, 0, 0));
    const std::vector<LM3D_Sound*> sounds = ChildrenOf<LM3D_Sound>(scene.get());
    ASSERT_EQ(sounds.size(), 1u) << "an entry without a file is skipped";
    EXPECT_FLOAT_EQ(sounds[0]->get_Matrix()._41, 11.0f);
    EXPECT_EQ(sounds[0]->get_LoopCount(), -1);
    EXPECT_FLOAT_EQ(sounds[0]->get_MinDistance(), 10.0f);
    EXPECT_FLOAT_EQ(sounds[0]->get_MaxDistance(), 80.0f);
    ASSERT_EQ(scene->GetParticles().size(), 1u);
    auto* particle = dynamic_cast<LM3D_Particle*>(scene->GetParticles()[0]);
    ASSERT_NE(particle, nullptr);
    ASSERT_NE(particle->get_Location(), nullptr);
    EXPECT_FLOAT_EQ(particle->get_Location()->Sample().x, 11.0f);
}

TEST_F(MapScenes, SubEffectEntriesAskTheWindowsEffectManager)
{
    script::VREFT<RecEffects> effects(new RecEffects());
    // Parent and name must be set before the load, because the scene asks for the effects while it
    // reads the entries.
    effects->setParent(window.get(), nullptr);
    effects->setName("GEffMgr");
    // The Roate text arrives as the effect's target. The second entry gives only Act and so shows
    // the defaults: type 0, position 0 0 0, target 0 1 0 and scale 1 1 1, with real vectors passed
    // instead of null ones.
    Load(Scene("<subeff Act=\"3\" Type=\"14\" Pos=\"1,2,3\" Roate=\"0,0,1\" Scale=\"2,2,0.5\"/>"
               "<subeff Act=\"4\"/>",
               "second.xml"),
         K3Vector3(10, 0, 0));
    // The position is used as written, without the origin.
    EXPECT_EQ(effects->calls, (std::vector<std::string>{"CreateEff(3,14,0,1 2 3,0 0 1,2 2 0.5)",
                                                        "CreateEff(4,0,0,0 0 0,0 1 0,1 1 1)"}));
}

// ---- the skinned scene model ----

TEST_F(MapScenes, ASceneSkinModelPlaysActionOneForAnOddDrawAndActionTwoForAnEvenOne)
{
    lm3dtest::SkinFiles files;
    files.Write(2);
    // base = files.dir + "/s": the entry files are in files.dir + "/s/".
    std::filesystem::create_directories(files.dir + "/s");
    for (const std::string* f : {&files.skeleton, &files.skin, &files.still})
        std::filesystem::copy_file(*f, files.dir + "/s/" + std::filesystem::path(*f).filename().string());
    const std::string path = files.dir + "/s.xml";
    // The second action names a file that does not exist. Its duration of 1 against 800 for the
    // real one is how the test tells which action is playing.
    std::ofstream(path) << "<scene><smodel file=\"strip.k3skn\" Skeleton=\"two.k3ske\" action1=\"still.k3act\" "
                           "action2=\"none.k3act\"/></scene>";
    Load(path);
    ASSERT_EQ(scene->GetModels().size(), 1u);
    auto* m = dynamic_cast<SceneSModel*>(scene->GetModels()[0]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->action1Path, files.dir + "/s\\still.k3act");
    EXPECT_EQ(m->action2Path, files.dir + "/s\\none.k3act");
    LM3D_AniCtrl* ctrl = m->get_AniCtrl();
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->get_OrigDuration(), 800) << "action1 first";

    // Seeds whose first draw is even and odd.
    unsigned evenSeed = 0, oddSeed = 0;
    // The random numbers behind a seed differ between C libraries, so fitting seeds are searched
    // for instead of written down. 0 means not found yet, which is why the search starts at 1.
    for (unsigned s = 1; s < 100 && (!evenSeed || !oddSeed); ++s)
    {
        std::srand(s);
        (std::rand() % 2 == 0 ? evenSeed : oddSeed) = s;
    }
    // Seeded right before the call, so that the first number drawn inside it is the one whose
    // parity is known. Any draw in between would upset the choice.
    std::srand(evenSeed);
    m->OnAniLoopsEnd();
    EXPECT_EQ(ctrl->get_OrigDuration(), 1) << "the missing action2";
    EXPECT_EQ(ctrl->get_Loopes(), 1);
    std::srand(oddSeed);
    m->OnAniLoopsEnd();
    EXPECT_EQ(ctrl->get_OrigDuration(), 800);
}

// ---- the scene at run time ----

TEST_F(MapScenes, ShowingKeepsHiddenModelsHiddenAndTheShowAllSwitchChangesNothing)
{
    Load(Scene("<model file=\"a.k3f\"/><model file=\"b.k3f\" IsShow=\"0\"/><fog/>"));
    const std::vector<Item*> models = scene->GetModels();
    ASSERT_EQ(models.size(), 2u);
    scene->ShowScene(false);
    EXPECT_FALSE(models[0]->isVisible());
    EXPECT_FALSE(scene->GetFog()->isVisible());
    scene->ShowScene(true);
    EXPECT_TRUE(models[0]->isVisible());
    EXPECT_FALSE(models[1]->isVisible()) << "hidden by the file";
    EXPECT_TRUE(scene->GetFog()->isVisible());
    EXPECT_TRUE(scene->isVisible());

    // The scene was just shown, so if ShowScene(false) still worked, the checks below would find
    // it hidden.
    window->setVar("_isShowAllScene", VREF(new script::LongObject(1)));
    scene->ShowScene(false);
    EXPECT_TRUE(scene->isVisible());
    EXPECT_TRUE(models[0]->isVisible());
    EXPECT_TRUE(scene->GetFog()->isVisible()) << "not even the fog";
}

TEST_F(MapScenes, PhysicsAndHitBoxesSwitchWithTheSceneAndPhyFlagOneOnlyTraces)
{
    Load(Scene(""));
    RecItem* phy = Physics();
    ASSERT_NE(phy, nullptr);
    // Drops the calls made while loading, so that what follows is only the work of SetPhyState.
    phy->calls.clear();
    scene->SetAreaId(51);
    size_t mark = KeptMark();
    scene->SetPhyState(1);
    EXPECT_EQ(phy->calls, std::vector<std::string>{"switchstate(1)"});
    // One call traces three lines, in this order. Only the first of them is still expected when
    // the flag is 1, because it comes before the flag is looked at.
    EXPECT_EQ(KeptSince(mark), (std::vector<std::string>{
                                   "设置场景物理, 场景编号: [51]  开关状态:[1]\n",
                                   "MapScene::SetPhyState 设置场景物理状态:id:[51] 状态:[1]\n",
                                   "【ksChat】MapScene::SetPhyState 设置场景物理状态:id:[51] 状态:[1]\n",
                               }));

    window->setVar("_phyFlag", VREF(new script::LongObject(1)));
    mark = KeptMark();
    scene->SetPhyState(0);
    EXPECT_EQ(phy->calls.size(), 1u) << "with the flag nothing is switched";
    EXPECT_EQ(KeptSince(mark), std::vector<std::string>{"设置场景物理, 场景编号: [51]  开关状态:[0]\n"});

    // Without "KsHitSys" there is no hit world and switching does nothing.
    scene->CreateHitWorld();
    EXPECT_EQ(scene->GetHitWorld(), nullptr);
    // Must pass quietly while there is no hit world.
    scene->SwitchCD(1);
    Item* hitSys = MakeUnder<Item>();
    hitSys->setName("KsHitSys");
    ASSERT_NE(scene->getGroup(), nullptr);
    // Set before CreateHitWorld because the value is read while the hit world is made; it comes
    // back as "debug(3)".
    scene->getGroup()->setVar("_hitWorldDebug", VREF(new script::LongObject(3)));
    scene->CreateHitWorld();
    auto* hit = dynamic_cast<RecItem*>(scene->GetHitWorld());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->getParent(), hitSys);
    EXPECT_STREQ(hit->getName(), "Hitscene1");
    scene->SwitchCD(1);
    // Creation itself gives the debug value and then switches to 0; the 1 comes from the call
    // above.
    const std::vector<std::string> expected = {"debug(3)", "SwitchCD(0)", "SwitchCD(1)"};
    EXPECT_EQ(hit->calls, expected);
    // The hit world's parent is "KsHitSys" and not the scene, so it would not go along with the
    // scene's children; the scene has to delete it itself.
    scene->del();
    EXPECT_TRUE(hit->isDestroyed()) << "the hit world goes first when the scene is deleted";
}

TEST_F(MapScenes, FindPathFillsTheListWithAreaPointsPlusTheOriginOrLeavesIt)
{
    WriteGround();
    Load(Scene("<model file=\"ground.k3f\" GroundT=\"1\"/>"), K3Vector3(100, 0, 200));
    // A point far from the ground. It shows that a failed search leaves the list alone and that a
    // successful one replaces its contents, since -1 would fail the range checks below.
    mapscene::PointList list = {K3Vector3(-1, -1, -1)};
    // Less the origin, start is (0.5, 0.2) and same is (0.2, 0.5). Both sums are 0.7, below 1, so
    // both lie in the first triangle of cell (0, 0). The end lies at (7.5, 7.5), in the opposite
    // corner cell.
    K3Vector3 start(100.5f, 0, 200.2f), end(107.5f, 0, 207.5f), same(100.2f, 0, 200.5f);
    float cell = 0;
    auto& table = qfx::NativeObjectTable::instance();
    // Scripts pass native objects as numbers. Each is entered in the table with its kind, and the
    // scene can refuse a number of the wrong kind. The table points at these locals, so the
    // entries are removed before the function ends.
    const int64_t hStart = table.add(mapscene::kPointHandleType, &start);
    const int64_t hEnd = table.add(mapscene::kPointHandleType, &end);
    const int64_t hSame = table.add(mapscene::kPointHandleType, &same);
    const int64_t hCell = table.add(mapscene::kFloatHandleType, &cell);
    const int64_t hList = table.add(mapscene::kPointListHandleType, &list);
    auto call = [&](int64_t a, int64_t b, int64_t l)
    {
        script::ARGS args(static_cast<long>(a));
        args.add(long(b));
        args.add(long(hCell));
        args.add(long(l));
        return scene->script_callfunc(script::CHashString::hascord("FindPath"), args, nullptr);
    };

    script::CFUNRESULT same1 = call(hStart, hSame, hList);
    ASSERT_TRUE(same1.hasValue());
    EXPECT_EQ(same1.value()->to_long(), 0) << "start and end in one triangle";
    ASSERT_EQ(list.size(), 1u) << "the list stays as it was";

    script::CFUNRESULT found = call(hStart, hEnd, hList);
    ASSERT_TRUE(found.hasValue());
    EXPECT_EQ(found.value()->to_long(), 1);
    ASSERT_GE(list.size(), 2u);
    for (const K3Vector3& p : list)
    {
        EXPECT_GE(p.x, 100.0f);
        EXPECT_LE(p.x, 108.0f);
        EXPECT_GE(p.z, 200.0f);
        EXPECT_LE(p.z, 208.0f);
    }
    // The mesh's order: from the goal back to the start, in map coordinates.
    EXPECT_NEAR(list.front().x, 107.5f, 1e-3);
    EXPECT_NEAR(list.front().z, 207.5f, 1e-3);
    EXPECT_NEAR(list.back().x, 100.5f, 1e-3);
    EXPECT_NEAR(list.back().z, 200.2f, 1e-3);

    // A handle of another kind, or one no longer live, is refused.
    EXPECT_TRUE(call(hCell, hEnd, hList).isError());
    // After this the number stands for nothing, so a script that holds on to an old list handle
    // gets an error and no write takes place.
    table.remove(hList);
    EXPECT_TRUE(call(hStart, hEnd, hList).isError());
    for (int64_t h : {hStart, hEnd, hSame, hCell})
        table.remove(h);

    // A point outside the ground.
    mapscene::PointList out;
    // Less the origin this start is (-50, -150), outside the grid. The call goes straight to the
    // C++ method, with null for the cell, and the list stays empty.
    EXPECT_FALSE(scene->FindPath(K3Vector3(50, 0, 50), end, nullptr, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(MapScenes, GetUsersListsTheAreasUsersOfTheRoleType)
{
    scene->SetAreaId(11);
    // The scene asks a user for its area and role through script functions, so each item gets two
    // that return fixed numbers. Items join the map's list in the order of the calls.
    auto user = [&](int area, int type)
    {
        Item* u = MakeUnder<Item>();
        u->scripttxt(("void GetAreaID() { return " + std::to_string(area) + "; }\nvoid GetRoleType() { return " +
                      std::to_string(type) + "; }")
                         .c_str());
        map->users.push_back(u);
        return u;
    };
    Item* a = user(11, 1);
    user(12, 1);
    Item* c = user(11, 3);
    // Has neither function. It must be left out for every role type asked, 0 included.
    Item* silent = MakeUnder<Item>();
    map->users.push_back(silent);

    struct Case
    {
        int roleType;
        std::vector<Item*> expected;
    };
    // Role type 0 takes every role but still only area 11, so the user of area 12 is missing. With
    // no match the result is an empty array, not null. The order is that of the map's list.
    for (const Case& k : {Case{0, {a, c}}, Case{3, {c}}, Case{2, {}}})
    {
        script::CFUNRESULT r = scene->GetUsers(k.roleType);
        auto* array = dynamic_cast<script::ArrayObject*>(r.value().get());
        ASSERT_NE(array, nullptr);
        ASSERT_EQ(array->size(), int(k.expected.size())) << k.roleType;
        for (int i = 0; i < array->size(); ++i)
            EXPECT_EQ(array->get(i), k.expected[size_t(i)]);
    }
}

TEST_F(MapScenes, StartAniCtrlStopsAtTheFirstMissingName)
{
    auto* one = MakeUnder<LM3D_FModel>();
    one->setName("one");
    auto* three = MakeUnder<LM3D_FModel>();
    three->setName("three");
    // Both start hidden, so being visible afterwards shows which one was reached. "two" does not
    // exist, and "three" comes after it and must stay untouched.
    one->setVisible(false);
    three->setVisible(false);
    scene->scripttxt("StartAniCtrl(\"one,two,three\", 4);");
    EXPECT_TRUE(one->isVisible());
    EXPECT_EQ(one->get_AniCtrl()->get_Loopes(), 4);
    EXPECT_FALSE(three->isVisible());
    EXPECT_NE(three->get_AniCtrl()->get_Loopes(), 4);
}

TEST_F(MapScenes, AutoPathNeedsSevenValuesAMeshAndAnAutoWalk)
{
    // Holds the numbers 1 to 6, one value short: the call needs start and end, three numbers each,
    // and an arrival name.
    script::ARGS six(1L);
    for (long v : {2L, 3L, 4L, 5L, 6L})
        six.add(v);
    size_t mark = KeptMark();
    EXPECT_TRUE(scene->script_callfunc(script::CHashString::hascord("autoPath"), six, nullptr).isError());
    EXPECT_EQ(KeptSince(mark), std::vector<std::string>{"MapScene自动寻路参数"});

    WriteGround();
    Load(Scene("<model file=\"ground.k3f\" GroundT=\"1\"/>"), K3Vector3(100, 0, 200));
    // With the seventh value and a mesh in place, the auto-walk is the only thing still lacking,
    // so the error below can come only from that.
    script::ARGS seven = six;
    seven.add("arrive");
    mark = KeptMark();
    EXPECT_TRUE(scene->script_callfunc(script::CHashString::hascord("autoPath"), seven, nullptr).isError())
        << "no auto-walk yet";
    EXPECT_TRUE(KeptSince(mark).empty()) << "a missing auto-walk prints nothing";

    auto* walk = MakeUnder<TestAutoPath>();
    walk->setName("autoPath");
    script::CFUNRESULT set =
        scene->script_callfunc(script::CHashString::hascord("SetAutoPath"), script::ARGS(walk), nullptr);
    EXPECT_FALSE(set.isError());
    script::CFUNRESULT r = scene->script_callfunc(script::CHashString::hascord("autoPath"), seven, nullptr);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value()->to_long(), 1);
    // The origin is taken off the values: 1 - 100 = -99 for the start's x, and 6 - 200 = -194 for
    // the end's z.
    EXPECT_FLOAT_EQ(walk->from.x, -99.0f);
    EXPECT_FLOAT_EQ(walk->to.z, -194.0f);
    EXPECT_EQ(walk->arrival, "arrive");
    script::CFUNRESULT got = scene->script_callfunc(script::CHashString::hascord("getAutoPath"), script::ARGS(),
                                                    nullptr);
    EXPECT_EQ(got.value().get(), walk);

    // The map-point form finds "autoPath" under the group by itself.
    EXPECT_TRUE(scene->AutoPathToMapPos(K3Vector2(103, 205)));
    // The second number of a map point is its z: (103, 205) less the origin's x and z gives (3,
    // 5).
    EXPECT_FLOAT_EQ(walk->asked.x, 3.0f);
    EXPECT_FLOAT_EQ(walk->asked.y, 5.0f);
    EXPECT_EQ(walk->askedMesh, &scene->GetNavMesh());
}

TEST_F(MapScenes, PlacedObjectsShowHideAndClearWithTheScene)
{
    Load(Scene(""), K3Vector3(10, 0, 20));
    auto* rock = MakeUnder<LM3D_FModel>();
    scene->PlaceObject(rock, K3Vector3(1, 2, 3), 0.5f);
    // A null object is ignored, so only the rock is counted below.
    scene->PlaceObject(nullptr, K3Vector3(1, 2, 3), 0.5f);
    ASSERT_EQ(scene->GetModels().size(), 1u);
    // The origin is added to the given position: 1 + 10 = 11 and 3 + 20 = 23.
    EXPECT_FLOAT_EQ(rock->get_Pos().x, 11.0f);
    EXPECT_FLOAT_EQ(rock->get_Pos().z, 23.0f);
    scene->ShowScene(false);
    EXPECT_FALSE(rock->isVisible());
    scene->ShowScene(true);
    EXPECT_TRUE(rock->isVisible());
    EXPECT_EQ(scene->EnableSceneUpdate(false), 1);

    auto* stone = MakeUnder<LM3D_FModel>();
    scene->PlaceObject(stone, K3Vector3(0, 0, 0), 0);
    // Removing deletes the object as well as taking it off the list. The second call with the same
    // pointer finds nothing listed and leaves the stone alone.
    scene->RemovePlacedObject(rock);
    EXPECT_TRUE(rock->isDestroyed());
    ASSERT_EQ(scene->GetModels().size(), 1u);
    scene->RemovePlacedObject(rock);
    EXPECT_EQ(scene->GetModels().size(), 1u) << "nothing for an object not listed";

    // Deletes the placed objects that are left, and the physics item goes too.
    scene->ClearScene();
    EXPECT_TRUE(stone->isDestroyed());
    EXPECT_TRUE(scene->GetModels().empty());
    EXPECT_EQ(scene->GetPhyMgr(), nullptr);
}

TEST_F(MapScenes, TheOriginAndLightMembersAnswerScripts)
{
    Load(Scene(""), K3Vector3(1, 2, 3));
    scene->scripttxt("o = GetOrigin();");
    D3DVECTOR v{0, 0, 0};
    // The script gets a vector object, which is turned back into a native vector here to check its
    // third number.
    ASSERT_TRUE(_FromScriptObject(scene->getOwnVar("o").get(), v));
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    // Both members must answer an error when values are missing: here none is given, and in the
    // next check only the file.
    EXPECT_TRUE(scene->script_callfunc(script::CHashString::hascord("LoadLight"), script::ARGS(), nullptr).isError());
    EXPECT_TRUE(scene->script_callfunc(script::CHashString::hascord("LoadPhy"), script::ARGS("x.xml"), nullptr)
                    .isError());
}
} // namespace

namespace
{
// Scene texts mutated from a seed with a fixed generator: every load
// leaves the scene with its listed items alive children and nothing else.
TEST_F(MapScenes, MalformedAndMutatedSceneTextsLoadSafely)
{
    // Holds one or more entries of many kinds and many values that do not fit: two numbers for a
    // scale, letters for a colour, "nan", negative switches, empty file names and tags without
    // attributes. Mutations then start from text that reaches much of the loader.
    const std::string seed =
        "<scene><model file=\"a.k3f\" matrix=\"1,0,0,0;0,1,0,0;0,0,1,0;1,2,3,1;\" GroupType=\"地人\" Scale=\"1,2\" "
        "IsShow=\"0\" SubPhy=\"p.phy\" AutoPlay=\"0\" timeRatio=\"x\"/><smodel file=\"s.k3skn\" Skeleton=\"\"/>"
        "<fog Color=\"zz\" Scope=\"1\" enablefog=\"-3\"/><particle file=\"p.kpt\" isscrobj=\"-1\"/>"
        "<sound file=\"w.wav\" mindis=\"nan\"/><randeff rand=\"999\" interval=\"-5\"/><subeff Act=\"1\"/>"
        "<scrfmodel file=\"\"/><AlphaModel/><model file=\"g.k3f\" GroundT=\"1\"/></scene>";
    // Nine fixed texts: empty and cut-off ones, deep nesting, a path of 5000 backslashes, bytes
    // that are not valid UTF-8, and the seed unchanged. With the 150 mutations this makes 159
    // loads.
    std::vector<std::string> texts = {"",
                                      "<",
                                      "<scene>",
                                      "<scene/>",
                                      "<a><b><c></c></b></a>",
                                      std::string(600, '<'),
                                      "<scene><model file=\"" + std::string(5000, '\\') + "\"/></scene>",
                                      "<scene><model file=\"\xff\xfe\x81\"/><fog Pos=\",,,\"/></scene>",
                                      seed};
    std::srand(12345);
    for (int i = 0; i < 150; ++i)
    {
        std::string t = seed;
        // The limit is drawn anew at each pass, so the number of changes is not settled
        // beforehand. There is at least one, since 0 is below any limit, and at most six.
        for (int k = 0; k < 1 + std::rand() % 6; ++k)
        {
            // The remainder needs a text that is not empty. At most six erasures of up to 7 bytes
            // take 42 bytes away, far less than the seed holds.
            const size_t at = size_t(std::rand()) % t.size();
            switch (std::rand() % 3)
            {
            case 0: t[at] = char(std::rand() % 256); break;
            case 1: t.erase(at, size_t(std::rand() % 8)); break;
            // Inserts up to 12 bytes taken from the text itself, which can repeat parts of tags
            // and quotes. substr makes a copy first, so the text does not change under its own
            // source.
            default: t.insert(at, t.substr(size_t(std::rand()) % t.size(), 12)); break;
            }
        }
        texts.push_back(t);
    }
    int n = 0;
    for (const std::string& text : texts)
    {
        const std::string path = dir + "f" + std::to_string(++n) + ".xml";
        std::ofstream(path, std::ios::binary) << text;
        Load(path, K3Vector3(1, 2, 3));
        // Checked after each load and not just at the end, so a failure names the number of the
        // text, which is also the number in its file name.
        for (const std::vector<Item*>& list : {scene->GetModels(), scene->GetParticles(), scene->GetSubPhysics()})
            for (Item* item : list)
            {
                ASSERT_FALSE(item->isDestroyed()) << n;
                ASSERT_EQ(item->getParent(), scene.get()) << n;
            }
        // The physics item is made even for texts that cannot be parsed.
        ASSERT_NE(Physics(), nullptr) << n;
    }
    scene->ClearScene();
    EXPECT_TRUE(scene->GetModels().empty());
}
} // namespace
