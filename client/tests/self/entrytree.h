/*
 * Puts recording partners around a real character object and drives it either over a loopback
 * connection or by handing it a message in the same call. SetUp starts the server, waits for the
 * connection, then builds the character and its partners. A test calls fromServer or deliver, and
 * what the character does to its partners lands as text in the shared g_log, which logged and
 * countOf search by prefix. Turns, scenes and message boxes are kept apart from that log. Database
 * rows and item references made through the helpers last until TearDown, which unties script
 * variables before it lets go of the objects.
 */
#pragma once
// The fixture of the player's entry and message tests: the loopback test
// game server and a connection owned by a display map in window A (its
// logic map holds the characters), the character group "hero" with the
// ksSelf "self", and partner items that write every call they get into one
// log in arrival order: the group, the position manager, the sound manager,
// the camera, "gameui", "MgrCamera", the loading script item and the
// window's script functions (forwarded to a logging item). The role tables,
// selfdt, the areas of the client database and the task tables of game.mdb
// are in memory.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/npc/ksnpc.h"
#include "game/user/ksself.h"
#include "gamecolumns.h"
#include "iomsg.h"
#include "loopbacktree.h"
#include "posmgrinterface.h"
#include "selftree.h"
#include "soundmanagerinterface.h"
#include "support/recordingfsm.h"

namespace entrytree
{
inline constexpr const char* kServerDb = CGameStatic::kServerDb;
inline constexpr const char* kGameDb = "game.mdb";

// The calls of the partners, "label.Name(arguments)", in arrival order.
inline std::vector<std::string> g_log;

// Items are tested for before the general text conversion, so they show up by name: an item named
// "hero" followed by a null argument gives "item:hero,null". An item without a name gives "item:",
// and no arguments give an empty string.
inline std::string describe(const script::Argument& args)
{
    std::string out;
    for (int i = 0; i < args.size(); ++i)
    {
        if (i)
            out += ",";
        script::ScriptObject* o = args[i];
        if (!o)
            out += "null";
        else if (auto* item = dynamic_cast<Item*>(o))
            out += "item:" + std::string(item->getName() ? item->getName() : "");
        else
            out += std::string(o->to_string().str());
    }
    return out;
}

// Logs the calls of the names it watches; answers a number when told to.
class LogItem : public Item
{
public:
    LogItem(std::string label, std::initializer_list<const char*> names) : m_label(std::move(label))
    {
        for (const char* n : names)
            watched.push_back(n);
    }
    // Calls arrive by the hash of their name, so each watched name is hashed the same way and
    // compared with the id. A match ends here and never reaches Item; an id that is not watched
    // takes the normal path and leaves no trace in the log.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        // The hashes are worked out on each call, not in the constructor, so names may still be
        // added to watched later, as SetUp does for the window's item.
        for (const std::string& name : watched)
            if (script::ScrivoObject::hascord(name.c_str(), -1) == id)
            {
                g_log.push_back(m_label + "." + name + "(" + describe(args) + ")");
                // The call is already logged at this point, whatever it answers. A number in
                // answers wins over a text in texts for the same name; with neither, the caller
                // gets a plain CFUN_OK.
                auto answer = answers.find(name);
                if (answer != answers.end())
                    return script::CFUNRESULT(new script::LongObject(answer->second));
                auto text = texts.find(name);
                if (text != texts.end())
                    return script::CFUNRESULT(VREF(new script::StringObject(text->second.c_str())));
                return script::CFUN_OK;
            }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<std::string> watched;
    std::map<std::string, long> answers;
    std::map<std::string, std::string> texts;

private:
    std::string m_label;
};

// The displayed map: its area change and the end of loading are logged,
// not run.
class EntryDisplay : public DisplayMap
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        for (const char* name : {"chgArea", "EndLoading"})
            if (id == script::ScrivoObject::hascord(name, -1))
            {
                // The label is "group", although SetUp names this item "world", so tests must
                // search for "group.chgArea(" and not for the item's name.
                g_log.push_back(std::string("group.") + name + "(" + describe(args) + ")");
                return script::CFUN_OK;
            }
        return DisplayMap::script_callfunc(id, args, extra);
    }
};

// Position partner that records two calls: SetPosImm goes to g_log, SetRoteImm to turns. The other
// interface methods do nothing, so a test sees no effect from them.
class PosMgr : public Item, public PosmgrInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        // The cast matters because the interface is the second base class: its address inside the
        // object differs from that of Item, and a bare this stored through void** would point at
        // the wrong part. A null out or another id is left to Item.
        if (out && id == PosmgrInterface::kId)
        {
            *out = static_cast<PosmgrInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    void SetPosImm(const D3DXVECTOR3* p) override
    {
        // The casts cut coordinates toward zero, so 10.9 is logged as 10 and -0.5 as 0. Tests can
        // compare whole numbers without float formatting, but can't see fractions here. p must
        // point to a vector.
        g_log.push_back("pos.SetPosImm(" + std::to_string(int(p->x)) + "," + std::to_string(int(p->y)) + "," +
                        std::to_string(int(p->z)) + ")");
    }
    // Kept as a float outside g_log, so the exact angle can be checked, but not its order relative
    // to the logged calls.
    void SetRoteImm(float yaw) override { turns.push_back(yaw); }
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}
    std::vector<float> turns;
};

// Sound partner that remembers only the scenes set on it. The setters that return bool report
// success and the play calls are dropped without a log entry.
class Sound : public Item, public SoundManagerInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == SoundManagerInterface::kId)
        {
            *out = static_cast<SoundManagerInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    bool SetBags(const char*) override { return true; }
    bool SetShoe(const char*) override { return true; }
    bool SetSubWeapon(const char*) override { return true; }
    bool SetBindObj(LM3D_RenderAble*) override { return true; }
    void PlaySound(int, const char*, const char*, int, bool, float, float, float) override {}
    void PlayEffSound(const char*, const char*, SubEffectInterface*) override {}
    void DelSound(int, const char*) override {}
    void SetScene(int scene) override { scenes.push_back(scene); }
    // Answers with the scene set last, or 0 before the first SetScene.
    int GetScene() override { return scenes.empty() ? 0 : scenes.back(); }
    int GetTest() override { return 0; }
    void BossFighting(int, bool) override {}
    void PrepareChangeWeapon() override {}
    bool SetEnvironment(unsigned) override { return true; }
    std::vector<int> scenes;
};

// Counts the calls that reach it: the marker after a batch of server calls.
class Marker : public Item
{
public:
    long netFun(int, const char*, IOMSG*) override
    {
        // The function name is not looked at, so every message sent to this item counts. The count
        // only grows; fromServer compares it with the value it read before sending.
        ++count;
        return 1;
    }
    int count = 0;
};

// The entry record as the server packs it.
struct Entry
{
    int32_t user = 9001, role = 7001, param = 3, team = 7;
    float pos[3] = {10, 20, 30};
    float dir = 0.5f;
    uint8_t byte = 9;
    int32_t map = 12, type = 2, area = 121, side = 0, side2 = 0;
    // Packed only when type is 5; for other types, values set here don't reach the payload.
    std::array<int32_t, 4> index{};

    // Fields are appended one at a time, since copying the whole struct would bring in the padding
    // after the single byte member. The size is 16 + 12 + 4 + 1 + 20 = 53 bytes, and 69 with the
    // four index values of type 5. Numbers keep the byte order of the machine.
    std::string bytes() const
    {
        std::string out;
        auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
        for (int32_t v : {user, role, param, team})
            put(&v, 4);
        put(pos, 12);
        put(&dir, 4);
        put(&byte, 1);
        for (int32_t v : {map, type, area, side, side2})
            put(&v, 4);
        if (type == 5)
            put(index.data(), 16);
        return out;
    }
};

// Builds a payload of raw four-byte integers in machine byte order with no count in front:
// ints({1, 2}) is 8 bytes long.
inline std::string ints(std::initializer_list<int32_t> values)
{
    std::string out;
    for (int32_t v : values)
        out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

// The task tables of game.mdb (the areas are the game tables').
inline void defineTables()
{
    selftree::defineTables();
    static std::once_flag once;
    // The flag is shared by the whole process, so the database is added once however many suites
    // call this. A failed assertion only returns from the lambda, which still counts as done, so
    // later calls don't try again.
    std::call_once(
        once,
        []
        {
            using tbdatafixture::FieldSpec;
            auto integer = [](const char* name) { return FieldSpec{name, DBTYPE_INTEGER, 4, true}; };
            auto text = [](const char* name) { return FieldSpec{name, DBTYPE_VARCHAR, 64, false}; };
            auto flag = [](const char* name) { return FieldSpec{name, DBTYPE_BOOLEAN, 2, true}; };
            std::vector<FieldSpec> task;
            // The position in the list is the column number. All 26 columns start as nameless
            // integers and take their names from the table below.
            for (int i = 0; i < 26; ++i)
                task.push_back(integer(nullptr));
            static const char* names[26] = {
                "TaskID",     "TaskType",    "t2",        "TaskName", "t4",    "t5",
                "t6",         "TaskItems",   "t8",        "TaskBack", "t10",   "t11",
                "TaskGoal",   "t13",         "t14",       "TaskPre",  "t16",   "TaskConditions",
                "t18",        "TaskLoadMap", "TaskCanIn", "t21",      "Shown", "Reported",
                "TaskScript", "t25"};
            for (int i = 0; i < 26; ++i)
                task[size_t(i)].name = names[i];
            // These lines replace whole column specs, so the name is given again and must match
            // the entry at the same index, for example 15 and "TaskPre".
            task[3] = text("TaskName");
            task[7] = text("TaskItems");
            task[15] = text("TaskPre");
            task[22] = flag("Shown");
            task[24] = text("TaskScript");
            std::vector<FieldSpec> sync = {integer("TaskID"), integer("TaskType"), integer("State"),
                                           integer("Progress")};
            std::vector<FieldSpec> campaign;
            static const char* cnames[10] = {"CampaignID", "c1",      "c2", "c3", "c4",
                                             "c5",         "Script1", "c7", "c8", "Script2"};
            // Columns 6 and 9, "Script1" and "Script2", hold text; the rest are integers.
            for (int i = 0; i < 10; ++i)
                campaign.push_back(i == 6 || i == 9 ? text(cnames[i]) : integer(cnames[i]));
            std::vector<tbdatafixture::TestTable> game;
            game.push_back({"Task", tbdatafixture::TableBuilder(task), 0});
            game.push_back({"TaskSynData", tbdatafixture::TableBuilder(sync), 0});
            game.push_back({"Campaign", tbdatafixture::TableBuilder(campaign), 0});
            ASSERT_TRUE(tbdatafixture::addTestDatabase(kGameDb, std::move(game)));
        });
}

// The window's script functions that the character calls, forwarded to the
// logging item "window".
inline constexpr const char* kWindowFunctions[][2] = {
    {"InitMyData", ""},         {"WriteChatById", "a, b"},
    {"LvlupFunc", "a"},         {"OnLevelUp", "a"},
    {"KillTeachBoss", "a"},     {"TimerPresentOver", "a, b"},
    {"TimerPresent", "a"},      {"GameToChannelChoose", ""},
    {"ShowFcmMsg", "a, b"},     {"SetVarPackContent", "a, b"},
    {"ResetShortcutMenu", ""},  {"UpDataOtherAttribute", "a"},
    {"OnGetWorkData", "a, b"},  {"OnCopyNpcRoleEquipFinish", ""},
    {"OnTaskComplete", "a"},    {"OnTaskOver", "a"},
    {"OnCompletedNum", "a, b"}, {"OpenQuestion", "a"},
    {"OnAnswerWrong", ""},      {"OnAnswerRight", ""},
    {"NewAchievement", "a, b"}, {"InitAchievementList", ""},
    {"IsObjectTask", "a, b"},   {"CheckOnFamily", ""},
    {"IsCampaignTask", "a"},    {"TranslateLanguage", "a"},
    {"GetInfoStr", "a"},
};

class EntryTree : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        // The class registry is shared by the suites in one process, so "Item" is added only if no
        // earlier suite has done it.
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
        defineTables();
    }
    // The order counts: the server must listen before the script opens the socket, the connection
    // must stand before the character is built, and parents exist before their children. A failed
    // ASSERT leaves SetUp early with later members still null, which is why TearDown checks
    // several of them.
    void SetUp() override
    {
        LoopbackTree::SetUp();
        // The log and the campaign states outlive a test, so leftovers from the previous one are
        // cleared before anything can write to them.
        g_log.clear();
        ksSelf::CampaignStates().clear();
        startServer();
        ASSERT_TRUE(server->Start());
        display = new EntryDisplay();
        display->setName("world");
        display->setGroup(1);
        display->setParent(windowA.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic.get());
        display->OnCreated();
        // The script makes the socket in the display's variable io, and the connection is then
        // reached through getIo(). Opening doesn't finish at once, so the next line waits until it
        // reports connected.
        display->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        ASSERT_TRUE(until([&] { return display->getIo() && display->getIo()->isConnected(); }));
        gameMap = add(new LogItem("gamemap", {"selfInitEnd"}), display.get());
        display->setVar("_GameMap", gameMap);
        add(new LogItem("KsPreLoadScp", {"SetLoadState"}), display.get(), "KsPreLoadScp");
        marker = new Marker();
        // fromServer addresses its closing call to this name, so the two must stay the same.
        marker->setName("marker");
        marker->setParent(display.get(), nullptr);

        hero = new LogItem("hero", {"SetInitDt", "SETBODYID", "OnInitInburst", "MyIsSelf", "PlayMedia",
                                    "SetCam", "chgLastCam", "SelfInitScp", "MyChgArea", "CancelDuel",
                                    "InviteDuel", "InviteDuelFail", "PVPGameStart"});
        hero->setName("hero");
        hero->setParent(display.get(), nullptr);
        self = new ksSelf();
        self->setName("self");
        self->setParent(hero.get(), nullptr);
        posMgr = new PosMgr();
        posMgr->setParent(hero.get(), nullptr);
        self->SetPosMgr(posMgr.get());
        sound = new Sound();
        sound->setParent(hero.get(), nullptr);
        self->SetSound(sound.get());
        fsm = new RecordingFsm();
        fsm->setParent(hero.get(), nullptr);
        add(new LogItem("entrancePosMgr", {"SetCurArea"}), hero.get(), "entrancePosMgr");
        add(new LogItem("autoPath", {"SetCurArea"}), hero.get(), "autoPath");
        add(new LogItem("KsPVP", {"SetMapIndex"}), hero.get(), "KsPVP");
        bodyphy = add(new LogItem("bodyphy", {"InitOK"}), hero.get());
        hero->setVar("bodyphy", bodyphy);
        hero->setVar("bodysndmgr", add(new LogItem("bodysndmgr", {"ShouldCreate"}), hero.get()));
        hero->setVar("bodyeffmgr", add(new LogItem("bodyeffmgr", {"ShouldCreate"}), hero.get()));
        cam = add(new LogItem("cam", {"GetModeIf"}), hero.get());
        // Without this entry GetModeIf would answer a bare CFUN_OK instead of the number 0.
        cam->answers["GetModeIf"] = 0;
        hero->setVar("__cam", cam);

        gameUi =
            add(new LogItem("gameui", {"SetId", "SetMapType", "LoadingGameOk", "SimNpcRet", "NpcChatShow"}),
                windowA.get(), "gameui");
        add(new LogItem("MgrCamera", {"ProcessInput"}), windowA.get(), "MgrCamera");
        add(new LogItem("PhysVaCollisionSys", {"setCollisionFlag"}), windowA.get(), "PhysVaCollisionSys");
        // The item is found as "UITipManager" but logs under "tips", so log prefixes start with
        // "tips.".
        tips = add(new LogItem("tips", {"ShowTipFromId", "SetContent"}), windowA.get(), "UITipManager");
        std::vector<const char*> names;
        std::string procedures;
        for (const auto& f : kWindowFunctions)
        {
            names.push_back(f[0]);
            // Each table entry becomes one script function of the window. {"LvlupFunc", "a"} turns
            // into "void LvlupFunc(a) { return wlog.LvlupFunc(a); }", so the answer set on the
            // logging item also travels back to the caller.
            procedures +=
                std::string("void ") + f[0] + "(" + f[1] + ") { return wlog." + f[0] + "(" + f[1] + "); }\n";
        }
        windowLog = add(new LogItem("window", {}), windowA.get(), "wlogitem");
        // The watched names come from the same table as the functions, so a new entry there is
        // both forwarded and logged.
        for (const char* n : names)
            windowLog->watched.push_back(n);
        // The generated functions look up wlog by name, so the variable must be in place before
        // one of them is called.
        windowA->setVar("wlog", windowLog);
        windowA->lml(procedures.c_str());
        frames(2);
    }
    // Items hold each other through script variables as well as through the tree, so the variables
    // are emptied first; otherwise such references could keep objects alive past the test. The
    // character is then deleted and a frame run while its partners still exist. The display, which
    // is the parent of the group, is released last, before the base class takes down the rest.
    void TearDown() override
    {
        for (Item* i : owned)
            if (i && !i->isDestroyed())
                i->_tidyVar();
        if (windowA)
            windowA->_tidyVar();
        if (hero)
            hero->_tidyVar();
        if (self && !self->isDestroyed())
            self->del();
        frames(1);
        owned.clear();
        rows.clear();
        self = nullptr;
        posMgr = nullptr;
        sound = nullptr;
        fsm = nullptr;
        hero = nullptr;
        marker = nullptr;
        if (display)
            display->_tidyVar();
        logic = nullptr;
        display = nullptr;
        ksSelf::CampaignStates().clear();
        LoopbackTree::TearDown();
    }
    template <class T> T* add(T* item, Item* parent, const char* name = nullptr)
    {
        // The reference is taken before the item is touched and then kept in owned, so the
        // returned raw pointer stays good until TearDown clears that list.
        script::VREFT<Item> held(item);
        if (name)
            item->setName(name);
        item->setParent(parent, nullptr);
        owned.push_back(held);
        return item;
    }
    // The server's call to the character, and frames until the runtime has
    // handed it over (a marker call sent after it has come).
    void fromServer(const std::string& function, const std::string& payload)
    {
        // The count is read before sending, so an answer that comes quickly isn't missed. The wait
        // relies on the connection delivering calls in the order sent. A failed ASSERT here leaves
        // only this helper, and the test itself goes on.
        const int before = marker->count;
        server->Send(0, "self", function, payload);
        server->Send(0, "marker", "Mark", "");
        ASSERT_TRUE(until([&] { return marker->count > before; }));
    }
    // A message handed to the character directly, as from the game
    // connection.
    long deliver(const char* name, const std::string& payload, bool withPayload = true)
    {
        // No server or frame is involved: the handler runs inside this call and its result is
        // returned. The message and its data pointer are valid only for that time. withPayload =
        // false gives a null pointer with length 0, which differs from an empty payload, where the
        // pointer is set.
        IOMSG msg;
        msg.name = name;
        msg.data = withPayload ? payload.data() : nullptr;
        msg.length = withPayload ? int32_t(payload.size()) : 0;
        msg.connection = display->getIo();
        return self->netFun(script::ScrivoObject::hascord(name, -1), msg.data, &msg);
    }
    // A row of a database by key column 0, created when missing and kept
    // for the test.
    TBDATA::CDBRow& row(const char* table, int32_t key, const char* db = kServerDb)
    {
        // Adding to the end of a deque doesn't move the elements already there, so references
        // returned earlier stay valid while a test makes more rows. With a vector they could
        // dangle.
        rows.emplace_back(db, table, 0, &key, 1);
        EXPECT_TRUE(rows.back().IsValid()) << table << " " << key;
        // The key column is written as well, so that a newly created row carries its own key.
        rows.back().SetInt(0, key);
        return rows.back();
    }
    // The logged calls whose text starts with one of the prefixes, in order.
    static std::vector<std::string> logged(std::initializer_list<const char*> prefixes)
    {
        std::vector<std::string> out;
        for (const std::string& line : g_log)
            for (const char* p : prefixes)
                if (line.rfind(p, 0) == 0)
                {
                    out.push_back(line);
                    // Stops after the first hit, so a line that fits two prefixes is listed once.
                    break;
                }
        return out;
    }
    int alerts(const std::string& text) const
    {
        int n = 0;
        // Counts message boxes, not occurrences: a box that has the text twice adds 1.
        for (const auto& b : boxes)
            n += b.text.find(text) != std::string::npos;
        return n;
    }
    // Matches by prefix, so "window.TimerPresent" also counts calls of TimerPresentOver. End the
    // prefix with "(" to count one function only.
    static int countOf(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& line : g_log)
            n += line.rfind(prefix, 0) == 0;
        return n;
    }

    script::VREFT<EntryDisplay> display;
    script::VREFT<LogicMap> logic;
    script::VREFT<Marker> marker;
    script::VREFT<LogItem> hero;
    script::VREFT<ksSelf> self;
    script::VREFT<PosMgr> posMgr;
    script::VREFT<Sound> sound;
    script::VREFT<RecordingFsm> fsm;
    // These plain pointers don't keep their items alive; the references in owned do.
    LogItem* gameMap = nullptr;
    LogItem* bodyphy = nullptr;
    LogItem* cam = nullptr;
    LogItem* gameUi = nullptr;
    LogItem* tips = nullptr;
    LogItem* windowLog = nullptr;
    std::vector<script::VREFT<Item>> owned;
    std::deque<TBDATA::CDBRow> rows;
};
} // namespace entrytree
