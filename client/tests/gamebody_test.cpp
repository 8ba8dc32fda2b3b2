// The game body driven from gml through the runtime: a page builds a body
// with its components, a test character binds it with shared rows of its
// own, and the body forwards the binding, marks the own body, shows
// effects, writes fight-information lines, counts its messages and keeps
// its body data where the model stands. Native records cross to scripts
// only as handles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

#include "aicontrolinterface.h"
#include "fsminterface.h"
#include "gamelib/cbody/gamebody/cgamebody.h"
#include "gamebodyshare.h"
#include "gameservertables.h"
#include "gamestatic/gamestatic.h"
#include "child.h"
#include "dsoutput.h"
#include "soundmgr.h"
#include "iomsg.h"
#include "qfxnativeobjects.h"
#include "lm3dtestwindow.h"
#include "pluginclasses.h"
#include "start/kscclasses.h"
#include "scriptvalue.h"
#include "xmem.h"
#include "support/fsmnoops.h"

namespace
{
constexpr const char* kDb = CGameStatic::kServerDb;

// A character with shared rows of its own: "OpenRows"(role, definition id,
// database flag, role type, name) fills them, "Bind"(body) and
// "BindEmpty"(body) call the body's SETBODYID with them or with a record
// whose rows are not loaded.
class GbCharacter : public Item
{
    LUMO_SCRIPT_CLASS(GbCharacter, "GbCharacter", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        // A call with fewer than five arguments fails this test and falls through to Item, so no
        // row is opened half filled.
        if (id == script::idOf("OpenRows") && args.size() >= 5)
        {
            // The user row is keyed by the role id plus one, so the two ids differ: role 4201
            // opens usersvp for 4202 and the other three tables for 4201.
            const int32_t role = int32_t(args[0]->to_long());
            const int32_t user = role + 1;
            dt.usersvp.Open(kDb, "usersvp", 0, &user, 1);
            dt.rolesvp.Open(kDb, "rolesvp", 0, &role, 1);
            dt.rolessvp.Open(kDb, "rolessvp", 0, &role, 1);
            dt.rolescp.Open(kDb, "rolescp", 0, &role, 1);
            // The columns written here are the ones the tests read back through the body. Column 6
            // of rolescp is left alone, because the binding test expects the body to fill it with
            // the database name chosen by the flag in rolesvp column 2.
            dt.rolesvp.SetInt(0, role);
            dt.rolesvp.SetInt(2, int32_t(args[2]->to_long()));
            dt.rolesvp.SetString(3, args[4]->to_string());
            dt.rolessvp.SetInt(14, int32_t(args[3]->to_long()));
            dt.rolescp.SetInt(5, int32_t(args[1]->to_long()));
            // The area differs from role to role: 4202 gives 700 + 4202 % 100 = 702, the number
            // GetAreaID must answer in the binding test.
            dt.rolescp.SetInt(9, 700 + role % 100);
            return script::CFUN_OK;
        }
        if ((id == script::idOf("Bind") || id == script::idOf("BindEmpty")) && args.size() >= 1)
        {
            auto* body = dynamic_cast<Item*>(args[0]);
            if (!body)
                return script::CFUN_ERR;
            // The rows travel as the address in the call data and the argument list stays empty,
            // so the body can learn the role id only from the rows themselves.
            script::CLALLFUNEXDATA call("SETBODYID", this, id == script::idOf("Bind") ? &dt : &empty);
            return body->script_callfunc(script::idOf("SETBODYID"), script::ARGS(), &call);
        }
        return Item::script_callfunc(id, args, extra);
    }

    // The body keeps this address rather than a copy, so the character has to live as long as the
    // body uses its rows.
    ShareDt dt;
    // No call opens a row in this one; it stands for a character whose data has not arrived.
    ShareDt empty;
};

// A component that keeps the call data of every SETBODYID and SetInitDt.
class GbProbe : public Item
{
    LUMO_SCRIPT_CLASS(GbProbe, "GbProbe", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        // Components written in gml see only the arguments. This native one also sees the call
        // data, so tests can compare the address it got with the rows the character owns. A
        // missing argument is kept as -1 and missing call data as null.
        if (id == script::idOf("SETBODYID") || id == script::idOf("SetInitDt"))
        {
            calls.push_back({id, args.size() ? args[0]->to_long() : -1, extra ? extra->data : nullptr});
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }

    struct Call
    {
        int id;
        long value;
        void* data;
    };
    std::vector<Call> calls;
};

// A state machine part, for the body's interface setters.
class GbFsm : public Item, public FsmInterfaceNoOps
{
    LUMO_SCRIPT_CLASS(GbFsm, "GbFsm", Item, Item)

public:
    // The cast to FsmInterface comes before the store into the untyped pointer, since with two
    // bases the interface part need not lie at the address of the Item. Any other id, or a null
    // out, goes to Item.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == FsmInterface::kId)
        {
            *out = static_cast<FsmInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    bool SwitchState(int) override { return true; }
    bool DClearSet(int) override { return true; }
    int GetStateValueA() override { return 0; }
    void SetActBlend(float, int) override {}
};

// The replay saver: keeps each recorded call's bytes and, while the call
// runs, replays it on the item through the handle it was given.
class GbSaver : public Item
{
    LUMO_SCRIPT_CLASS(GbSaver, "GbSaver", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("save_Fun") && args.size() >= 2 && args[1])
        {
            // The second argument is a number and not a pointer; it is looked up in the record
            // table, and a handle that finds nothing adds no record.
            const long handle = args[1]->to_long();
            // The bytes are copied with their explicit length because they may contain zeros:
            // effect 55 is stored as 55, 0, 0, 0 on a little-endian machine, and a copy that stops
            // at the first zero would keep one byte.
            if (const SaveFunRecord* rec = ItemSaveRecord::getFunRecord(handle))
                records.push_back({rec->id, std::string(rec->data, rec->length), rec->kind});
            // The replay happens inside the recorded call, so the body's ShwMEff is entered again
            // before the first call has returned. The handle is the only argument, and a call
            // without error is kept as true.
            if (auto* item = dynamic_cast<Item*>(args[0]))
                replayed.push_back(!item->fun("ShwMEff", script::ARGS(handle), nullptr).isError());
            return script::CFUN_OK;
        }
        // These calls are accepted but not kept, so the size of the records list counts function
        // calls alone.
        if (id == script::idOf("save_Object") || id == script::idOf("save_Del"))
            return script::CFUN_OK;
        return Item::script_callfunc(id, args, extra);
    }
    struct Record
    {
        int32_t id;
        std::string bytes;
        int32_t kind;
    };
    std::vector<Record> records;
    std::vector<bool> replayed;
};

// An AI part that keeps the player requests it is asked.
class GbAi : public Item, public IAIControl
{
    LUMO_SCRIPT_CLASS(GbAi, "GbAi", Item, Item)

public:
    // Works as in GbFsm: the pointer handed out is the IAIControl part, which is what the body's
    // setiai asks for.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == IAIControl::kId)
        {
            *out = static_cast<IAIControl*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    // Requests are kept in call order with the init data first, so AskAI(3) on a body with init
    // data 21 appears as the pair 21, 3.
    void SetQuestTarget(int initData, int number) override { requests.push_back({initData, number}); }
    std::vector<std::pair<int, int>> requests;
};

// The component items in gml: each keeps what reached it.
const char* const kComponents = R"(
class GbPart Item {
    var bodyId = -1; var initDt = -1; var selfSet = 0;
    void SETBODYID(id) { bodyId = id; }
    void SetInitDt(v) { initDt = v; }
    void SelfSet() { selfSet += 1; }
}
class GbAction GbPart {
    var shadows = 0; var colour = "";
    void UpdateShadow() { shadows += 1; }
    void SetCustomColor(r, g, b) { colour = tostring(r) + "/" + tostring(g) + "/" + tostring(b); }
}
class TEffect Item { var given = ""; void SetSrc(s) { given = s; } }
var lines = "";
void WriteFightInfo(line, kind) { lines = lines + "[" + line + "|" + tostring(kind) + "]"; }
)";

// The body's page: the component children by their well-known names.
const char* const kPage = R"(<CGameBody name="body">
<lml>var bound = 0; void OnSetBodyId() { bound += 1; }</lml>
<GbAction name="Action"/>
<KsPosmgr name="POSMGR"/>
<GbPart name="bodyrule"/>
<CDBuffMgr name="buff"/>
<GbPart name="skillpoint"/>
<GbProbe name="probe"/>
</CGameBody>)";

// Fixture that gives each test a fresh window, a page with one body and its components, and an
// unbound character named hero. Class and table registration is shared by the suite, while the
// own-body mark and the script classes are global state that SetUp and TearDown must put back.
class GameBodyTest : public lm3dtest::DeviceWindow
{
protected:
    static void SetUpTestSuite()
    {
        // Native classes and tables have to exist before a page or script names them. GbSaver is
        // not registered, since its test creates it directly in C++.
        lumo2::registerPluginClasses(ksc::builtClasses());
        script::ScrivoObject::addClass("Item", new Item());
        gameservertables::defineTables();
        script::ScrivoObject::addClass("GbCharacter", new GbCharacter());
        script::ScrivoObject::addClass("GbProbe", new GbProbe());
        script::ScrivoObject::addClass("GbFsm", new GbFsm());
        script::ScrivoObject::addClass("GbAi", new GbAi());
    }
    void SetUp() override
    {
        Open();
        // The snapshot is taken before the component script runs, so the classes of that script
        // count as declared by the test and are removed with the others in TearDown.
        m_scriptClasses = script::ScrivoObject::scriptClasses();
        // The own body is global, so a mark left by earlier code would change what "self" and the
        // self forms of the fight lines do.
        ownbody::Set(0, nullptr);
        screen->lml("void GetInfoStr(k) { return \"Me:\"; } void TranslateLanguage(t) { return \"T(\" + t + "
                    "\")\"; }");
        // The component classes must be declared before the page is built, because its tags
        // GbAction and GbPart name them.
        run(kComponents);
        VREF page = run(kPage);
        body = dynamic_cast<CGameBody*>(page.get());
        ASSERT_NE(body, nullptr);
        window->setVar("body", body);
        // The first frame runs the creation hooks: the body finds its Action.
        body->update();
        // The hero starts with no open rows; a test that needs a bound body calls OpenRows first
        // and then Bind.
        run("var hero = new GbCharacter;");
    }
    // The script classes a test declared go with it.
    void TearDown() override
    {
        // The global mark and the raw body pointer are cleared before the window releases its
        // variables, so neither refers to a body that is about to go.
        ownbody::Set(0, nullptr);
        body = nullptr;
        // The window can be null here when SetUp stopped early, since TearDown still runs after a
        // fatal failure in SetUp.
        if (window)
            window->_tidyVar();
        DeviceWindow::TearDown();
        // Garbage is collected before the classes are removed, so unreachable instances go while
        // their classes are still registered.
        script::ScrivoObject::collectGarbage();
        for (const auto& declared : script::ScrivoObject::scriptClasses())
            if (std::find(m_scriptClasses.begin(), m_scriptClasses.end(), declared) == m_scriptClasses.end())
                script::ScrivoObject::removeScriptClass(declared.first.c_str());
    }

    VREF run(const std::string& code) { return window->lml(code.c_str()); }
    long num(const std::string& code)
    {
        VREF v = run(code);
        return v ? v->to_long() : -999;
    }
    std::string text(const std::string& code)
    {
        VREF v = run(code);
        return v ? std::string(v->to_string()) : "<none>";
    }
    template <class T> T* object(const char* var) { return dynamic_cast<T*>(window->getObjectOfValue(var)); }

    // A child's variable, read in the child.
    long childVar(const char* child, const char* var)
    {
        // A missing child also gives -999, so an expectation of -1 proves that the component
        // exists and was not told anything.
        Item* c = body->find(child, 0);
        if (!c)
            return -999;
        VREF v = c->lml((std::string(var) + ";").c_str());
        return v ? v->to_long() : -999;
    }
    std::string childText(const char* child, const char* var)
    {
        Item* c = body->find(child, 0);
        VREF v = c ? c->lml((std::string(var) + ";").c_str()) : VREF();
        return v ? std::string(v->to_string()) : "<none>";
    }
    GbProbe* probe() { return dynamic_cast<GbProbe*>(body->find("probe", 0)); }
    GbCharacter* hero() { return object<GbCharacter>("hero"); }
    // Counts direct children only, by exact name. Effects are named by the effect's name followed
    // by the instance number, so effect 55 with instance 3 is found as "abc3". Empty places and
    // unnamed children are skipped, and a parent without a child list counts as 0.
    int effectsNamed(Item* parent, const std::string& name)
    {
        int n = 0;
        Child* children = parent->getChild();
        for (int i = 0; children && i < children->size(); ++i)
        {
            Item* c = children->elementAt_Activee(i);
            if (c && c->getName() && name == c->getName())
                ++n;
        }
        return n;
    }
    // Delivers a message as the network would, with the data both as argument and inside the
    // message record. An empty payload becomes a null pointer with length 0. The bytes are
    // borrowed from the string, which lives until the call returns.
    long netFun(CGameBody* b, const char* name, const std::string& payload)
    {
        IOMSG msg;
        msg.name = name;
        msg.data = payload.empty() ? nullptr : payload.data();
        msg.length = int32_t(payload.size());
        return b->netFun(script::idOf(name), msg.data, &msg);
    }

    CGameBody* body = nullptr;

private:
    std::vector<std::pair<std::string, std::string>> m_scriptClasses;
};

TEST_F(GameBodyTest, BindingFillsTheRowsAndReachesEveryComponentWithTheSameRows)
{
    // The flag decides the expected user database: 1 gives a007user.mdb and 0 gives a057user.mdb.
    // The definition id and the role type stay the same in both cases.
    struct Case
    {
        int role, defId, flag;
        const char* database;
    } cases[] = {{4201, 7, 1, "a007user.mdb"}, {4202, 7, 0, "a057user.mdb"}};
    for (const Case& c : cases)
    {
        run("hero.OpenRows(" + std::to_string(c.role) + ", " + std::to_string(c.defId) + ", " +
            std::to_string(c.flag) + ", 9, \"Ann\"); hero.Bind(body);");
        EXPECT_EQ(body->GetRoleId(), c.role);
        EXPECT_EQ(body->getObjectType(), 9);
        EXPECT_STREQ(hero()->dt.rolescp.GetString(6), c.database);
        for (const char* part : {"Action", "bodyrule", "skillpoint"})
            EXPECT_EQ(childVar(part, "bodyId"), c.role) << part;
        // The probe's list grows over both cases, so only its last entry belongs to the current
        // binding.
        ASSERT_FALSE(probe()->calls.empty());
        EXPECT_EQ(probe()->calls.back().value, c.role);
        // Comparing addresses shows that the component received the character's own rows and not a
        // copy of them.
        EXPECT_EQ(probe()->calls.back().data, &hero()->dt);
        EXPECT_EQ(body->GetShareDt(), &hero()->dt);
    }
    // The page's OnSetBodyId hook ran once for each of the two bindings.
    EXPECT_EQ(num("body.bound;"), 2);
    EXPECT_EQ(num("body.GetRoleId();"), 4202);
    EXPECT_EQ(num("body.GetMyRid();"), 4202);
    EXPECT_EQ(num("body.GetRoleType();"), 9);
    EXPECT_EQ(num("body.GetDefId();"), 7);
    EXPECT_EQ(num("body.GetAreaID();"), 702);
    EXPECT_EQ(body->GetAreaId(), 702);
}

TEST_F(GameBodyTest, RowsNotLoadedKeepTheRoleIdAndTellNobody)
{
    // A record without loaded rows is refused as a whole: the id stays 0, no component is called
    // and the page's hook does not run.
    run("hero.BindEmpty(body);");
    EXPECT_EQ(body->GetRoleId(), 0);
    EXPECT_EQ(childVar("Action", "bodyId"), -1);
    EXPECT_TRUE(probe()->calls.empty());
    EXPECT_EQ(num("body.bound;"), 0);
    // Without loaded rows the getters fall back.
    body->setObjectType(4);
    EXPECT_EQ(num("body.GetRoleType();"), 4);
    EXPECT_EQ(num("body.GetDefId();"), 0);
    EXPECT_TRUE(body->fun("GetAreaID", script::ARGS(), nullptr).isError());

    // The refused second binding must not wipe the first one, so the id stays 4301.
    run("hero.OpenRows(4301, 3, 1, 1, \"Bo\"); hero.Bind(body); hero.BindEmpty(body);");
    EXPECT_EQ(body->GetRoleId(), 4301);
}

TEST_F(GameBodyTest, InitDataGoesToEveryChildWithTheRows)
{
    ShareDt dt;
    script::CLALLFUNEXDATA call("SetInitDt", nullptr, &dt);
    // Called natively rather than from gml, because only this form can attach the rows as call
    // data beside the value 33.
    const script::CFUNRESULT r = body->script_callfunc(script::idOf("SetInitDt"), script::ARGS(33L), &call);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value()->to_long(), 1);
    EXPECT_EQ(body->GetInitDt(), 33);
    EXPECT_EQ(body->GetShareDt(), &dt);
    EXPECT_EQ(childVar("skillpoint", "initDt"), 33);
    ASSERT_EQ(probe()->calls.size(), 1u);
    EXPECT_EQ(probe()->calls[0].data, &dt);
    // Without a value nothing changes, and the answer stays 1.
    EXPECT_EQ(num("body.SetInitDt();"), 1);
    EXPECT_EQ(body->GetInitDt(), 33);
}

TEST_F(GameBodyTest, TheOwnBodyIsMarkedAndGoesWithTheBody)
{
    // Binding does not mark the body as the own one; that takes the separate call to MyIsSelf, so
    // selfid is still 0 after this line.
    run("hero.OpenRows(4401, 2, 1, 1, \"Cy\"); hero.Bind(body);");
    // None marked: "self" is the body itself.
    EXPECT_EQ(run("body.self;").get(), static_cast<script::ScriptObject*>(body));
    EXPECT_EQ(num("body.selfid;"), 0);
    run("body.MyIsSelf();");
    EXPECT_EQ(ownbody::Body(), body);
    EXPECT_EQ(ownbody::RoleId(), 4401);
    EXPECT_EQ(CGameBody::SelfBody(), body);
    EXPECT_EQ(num("body.selfid;"), 4401);
    // Marking also tells the Action component, whose SelfSet counter goes from 0 to 1.
    EXPECT_EQ(childVar("Action", "selfSet"), 1);
    EXPECT_EQ(ownbody::CurrentTimeMillis(), body->currentTimeMillis());
    EXPECT_DOUBLE_EQ(run("body.GetSelfDistance();")->to_double(), 0.0);

    // Another body reads the own body through "self".
    run("var other = new CGameBody;");
    auto* other = object<CGameBody>("other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(run("other.self;").get(), static_cast<script::ScriptObject*>(body));
    EXPECT_EQ(run("other.self;").get(), run("body;").get());
    // Neither role is on a map here: the statics' distance of an absent role.
    run("other.SetMyRid(4402);");
    EXPECT_DOUBLE_EQ(run("other.GetSelfDistance();")->to_double(), 100000.0);

    // The window variable still holds the body here, so the mark has to be cleared by the deletion
    // itself and not by the last reference going away. Afterwards "self" on the other body falls
    // back to that body.
    body->del();
    EXPECT_EQ(ownbody::Body(), nullptr);
    EXPECT_EQ(ownbody::RoleId(), 0);
    EXPECT_EQ(ownbody::CurrentTimeMillis(), 0);
    EXPECT_EQ(num("other.selfid;"), 0);
    EXPECT_EQ(run("other.self;").get(), static_cast<script::ScriptObject*>(other));
}

TEST_F(GameBodyTest, AnOwnBodyDestroyedWithoutDeletionReadsAsNone)
{
    {
        // The smart reference holds the only reference, so the closing brace destroys the body
        // without del() having been called. The mark must notice this too, or Body() would return
        // a dead pointer.
        script::VREFT<CGameBody> loose(new CGameBody());
        loose->SetMyRid(77);
        loose->MyIsSelf();
        EXPECT_EQ(ownbody::Body(), loose.get());
        EXPECT_EQ(ownbody::RoleId(), 77);
    }
    EXPECT_EQ(ownbody::Body(), nullptr);
    EXPECT_EQ(ownbody::RoleId(), 0);
    // A plain item stays as it was set (it clears itself).
    ownbody::Set(5, window.get());
    EXPECT_EQ(ownbody::Body(), window.get());
    EXPECT_EQ(ownbody::RoleId(), 5);
}

TEST_F(GameBodyTest, NumberedEffectInstancesShowOnceUnnumberedEveryTime)
{
    // The second call finds the child "abc3" already present and adds nothing, so the count stays
    // 1.
    run("body.ShowEff(0, 55, 3); body.ShowEff(0, 55, 3);");
    EXPECT_EQ(effectsNamed(body, "abc3"), 1);
    // With instance -1 both children get the same name and no check for an existing one is made,
    // so two calls leave two.
    run("body.ShowEff(0, 55, -1); body.ShowEff(0, 55, -1);");
    EXPECT_EQ(effectsNamed(body, "abc12345"), 2);
    // Owner other than 0: the body's group.
    Item* group = body->getGroup();
    ASSERT_NE(group, nullptr);
    run("body.ShowEff(1, 56, 4);");
    EXPECT_EQ(effectsNamed(group, "spark4"), 1);
    // A numbered instance of an effect the table lacks, and too few arguments.
    EXPECT_TRUE(body->fun("ShowEff", script::ARGS(0L, 999L), nullptr).isError());
    // Three arguments satisfy the count check, so this call fails because of the unknown effect
    // 999, whereas the call before it fails for want of the third argument.
    script::ARGS missing(0L, 999L);
    missing.add(2L);
    EXPECT_TRUE(body->fun("ShowEff", missing, nullptr).isError());
    EXPECT_EQ(effectsNamed(body, "abc3"), 1);
}

TEST_F(GameBodyTest, FightInformationLinesByForm)
{
    run("hero.OpenRows(4501, 2, 1, 1, \"Dan\"); hero.Bind(body);");
    // Not the own body: the self forms write nothing.
    run("lines = \"\"; body.WFISelf(\"hit\"); body.WFISelf2(\"hit\");");
    EXPECT_EQ(text("lines;"), "");
    run("body.WFIAll(\"hit\");");
    // Without a prefix argument the translated role name is used and the text itself is left
    // untranslated. A prefix given by the caller, as in the next case, is written as it is.
    EXPECT_EQ(text("lines;"), "[T(Dan)hit|2]");
    run("lines = \"\"; body.WFIAll(\"hit\", \"Pre:\");");
    EXPECT_EQ(text("lines;"), "[Pre:hit|2]");
    // Localised: the text's %1, %2 from the prefix's parts.
    run("lines = \"\"; body.WFIAll2(\"%1 hits %2\", \"Ann,Bob\");");
    // The second argument is split at the comma into Ann and Bob for %1 and %2. The result carries
    // one T( ) round the whole text, so the parts are not translated one by one.
    EXPECT_EQ(text("lines;"), "[T(Ann hits Bob)|2]");
    run("body.MyIsSelf(); lines = \"\"; body.WFISelf(\"ok\");");
    EXPECT_EQ(text("lines;"), "[Me:ok|2]");
    EXPECT_TRUE(body->fun("WFIAll", script::ARGS(), nullptr).isError());
}

TEST_F(GameBodyTest, EveryIncomingMessageIsCountedAndShortOnesChangeNothing)
{
    run("hero.OpenRows(4601, 2, 1, 1, \"Eve\"); hero.Bind(body);");
    Item* group = body->getGroup();
    ASSERT_NE(group, nullptr);
    // The counter is a running total shared with other tests, so only the difference from this
    // value is checked.
    const uint64_t before = CGameStatic::FlowStatCount(2);
    int32_t effect = 56;
    const std::string shw(reinterpret_cast<const char*>(&effect), 4);
    // Three bytes are too few for the effect number. The message is still answered with 1 and
    // counted, but no effect appears.
    EXPECT_EQ(netFun(body, "ShwMEff", shw.substr(0, 3)), 1);
    EXPECT_EQ(effectsNamed(group, "spark0"), 0);
    EXPECT_EQ(netFun(body, "ShwMEff", shw), 1);
    EXPECT_EQ(effectsNamed(group, "spark0"), 1);

    xmem pack(__FILE__, __LINE__, "gamebody_test", 64, 64);
    // The pack carries the value 12 for column 14 of rolessvp. Since the body uses the hero's rows
    // by address, the change from 1 to 12 is read back in the hero.
    CGameStatic::RowsToPack(pack, "rolessvp", 14, 12);
    EXPECT_EQ(netFun(body, "SetMemPack", std::string(pack.getBuf(), pack.size())), 1);
    EXPECT_EQ(hero()->dt.rolessvp.GetInt(14), 12);
    netFun(body, "SomethingElse", "abcde");
    body->setVisible(true);
    EXPECT_EQ(netFun(body, "Mydel", ""), 1);
    EXPECT_FALSE(body->isVisible());
    // Sum of the payloads: 3 for the short effect message, 4 for the full one, the pack, 5 for the
    // unknown message and 0 for Mydel. Unlike sending, the names are not counted, and an unknown
    // message counts as well.
    EXPECT_EQ(CGameStatic::FlowStatCount(2) - before, uint64_t(3 + 4 + pack.size() + 5));
}

TEST_F(GameBodyTest, ATableRowMessageIsHandedToTheDatabase)
{
    const int32_t roleId = 4801;
    TBDATA::CDBRow row(kDb, "rolessvp", 0, &roleId, 1);
    ASSERT_TRUE(row.IsValid());
    row.SetInt(7, 4242);
    xmem buffer(__FILE__, __LINE__, "gamebody_test", 64, 64);
    const uint8_t column = 7;
    row.GetRowDataBuf(&buffer, &column, 1);
    // The row is set back after its value 4242 was written to the buffer, so a later 4242 can only
    // come from the message. The body is not bound in this test, which shows that the change goes
    // through the database and not through the body's rows.
    row.SetInt(7, 1);
    EXPECT_EQ(netFun(body, "KSSetNetDBRow", ""), 1);
    EXPECT_EQ(row.GetInt(7), 1);
    EXPECT_EQ(netFun(body, "KSSetNetDBRow", std::string(buffer.getBuf(), buffer.size())), 1);
    EXPECT_EQ(row.GetInt(7), 4242);
}

TEST_F(GameBodyTest, TheReplayOfAnEffectMessageTakesOnlyItsRecordHandle)
{
    Item* group = body->getGroup();
    int32_t effect = 55;
    // The message carries no instance number, so the effect is named "abc0". Such effects are not
    // limited to one, which is why the replay below raises the count to 2.
    netFun(body, "ShwMEff", std::string(reinterpret_cast<const char*>(&effect), 4));
    EXPECT_EQ(effectsNamed(group, "abc0"), 1);
    const long handle = long(body->EffectRecordHandle());
    EXPECT_FALSE(body->fun("ShwMEff", script::ARGS(handle), nullptr).isError());
    EXPECT_EQ(effectsNamed(group, "abc0"), 2);
    // The body data's handle is of another type; an unknown number is nothing.
    EXPECT_TRUE(body->fun("ShwMEff", script::ARGS(long(body->BodyDataHandle())), nullptr).isError());
    EXPECT_TRUE(body->fun("ShwMEff", script::ARGS(123456789L), nullptr).isError());
    EXPECT_TRUE(body->fun("ShwMEff", script::ARGS(), nullptr).isError());
    // The three refused calls added no effect.
    EXPECT_EQ(effectsNamed(group, "abc0"), 2);
}

TEST_F(GameBodyTest, TheEffectMessageIsRecordedWithItsFourBytesAndReplaysThroughTheHandle)
{
    script::VREFT<GbSaver> saver(new GbSaver());
    saver->setParent(window.get(), nullptr);
    // The saver is global, so it is removed again right after the message and before the first
    // assertion that could leave the test early.
    ItemSaveRecord::setRecordMange(saver.get());
    body->save_Record(1);
    Item* group = body->getGroup();
    int32_t effect = 55;
    // The message is six bytes long, but only the first four, the effect number, may reach the
    // record.
    netFun(body, "ShwMEff", std::string(reinterpret_cast<const char*>(&effect), 4) + "xy");
    ItemSaveRecord::setRecordMange(nullptr);
    // The replay inside the saver is not recorded again; otherwise this list would hold more than
    // one entry.
    ASSERT_EQ(saver->records.size(), 1u);
    EXPECT_EQ(saver->records[0].id, script::idOf("ShwMEff"));
    EXPECT_EQ(saver->records[0].bytes, std::string(reinterpret_cast<const char*>(&effect), 4));
    EXPECT_EQ(saver->records[0].kind, 1);
    ASSERT_EQ(saver->replayed.size(), 1u);
    EXPECT_TRUE(saver->replayed[0]);
    // The message's effect and its replay.
    EXPECT_EQ(effectsNamed(group, "abc0"), 2);
    saver->del();
}

TEST_F(GameBodyTest, BodyDataIsAHandleThatFollowsTheModelAndGoesWithTheBody)
{
    // The script gets a plain number. It resolves to the body's own data object, so the pointer
    // stays current and need not be looked up again after each move.
    const long handle = num("body.GetBodyData();");
    gamebody::BodyData* data = gamebody::ResolveBodyData(handle);
    ASSERT_EQ(data, &body->Data());
    EXPECT_EQ(data->kind, 1);
    EXPECT_EQ(data->team, -10);
    body->set_Pos(K3Vector3(1.5f, 2.0f, -3.0f));
    // The position is copied into the data by update(), so a call to set_Pos alone would not show
    // there.
    body->update();
    EXPECT_FLOAT_EQ(data->pos.x, 1.5f);
    EXPECT_FLOAT_EQ(data->pos.y, 2.0f);
    EXPECT_FLOAT_EQ(data->pos.z, -3.0f);
    body->set_Pos(K3Vector3(4.0f, 0.0f, 1.0f));
    body->update();
    EXPECT_FLOAT_EQ(data->pos.x, 4.0f);
    // Another type's lookup of the same number finds nothing.
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(handle, gamebody::kColor3HandleType), nullptr);
    {
        script::VREFT<CGameBody> loose(new CGameBody());
        // The handle is read while the body lives. Dropping the only reference must retire it, so
        // that a script that kept the number gets null and not a dead object.
        const int64_t gone = loose->BodyDataHandle();
        loose = nullptr;
        EXPECT_EQ(gamebody::ResolveBodyData(gone), nullptr);
    }
}

TEST_F(GameBodyTest, DebugTextByKind)
{
    // The fields are written straight into the live data, and no update() follows, as that would
    // overwrite the position with the model's.
    gamebody::BodyData& d = body->Data();
    d.selfId = 12;
    d.pos = K3Vector3(1, 2, 3);
    d.yaw = 0.5f;
    const struct
    {
        int kind;
        std::string text;
    } cases[] = {
        {1, "< CGameBody Player id(12) pos(1.000000,2.000000,3.000000), rot(0.500000) >"},
        {2, "< CGameBody Npc id(12) pos(1.000000,2.000000,3.000000), rot(0.500000) >"},
        {3, "< CGameBody Item id(12) pos(1.000000,2.000000,3.000000), rot(0.500000) >"},
        {4, ""},
    };
    // Kinds 1 to 3 change only the word after the class name, and kind 4 stands for an unlisted
    // kind, which gives an empty text.
    for (const auto& c : cases)
    {
        d.kind = c.kind;
        EXPECT_EQ(body->getVmlstring(), c.text) << c.kind;
    }
}

TEST_F(GameBodyTest, CollisionColourFromAVectorOrAHandleOnly)
{
    VREF vector(new script::Vector3Object(0.25f, 0.5f, 1.0f));
    EXPECT_FALSE(body->fun("OnCollisionEnd", script::ARGS(vector.get()), nullptr).isError());
    EXPECT_EQ(childVar("Action", "shadows"), 1);
    EXPECT_EQ(childText("Action", "colour"), "0.25/0.5/1");
    float rgb[3] = {1.0f, 0.0f, 0.5f};
    // The array and the handle object are both locals that outlive the call, so the number
    // resolves while the body reads the colour.
    qfx::NativeCallHandle colour(gamebody::kColor3HandleType, rgb);
    EXPECT_FALSE(body->fun("OnCollisionEnd", script::ARGS(long(colour.handle())), nullptr).isError());
    EXPECT_EQ(childText("Action", "colour"), "1/0/0.5");
    // A stale or foreign number and no argument do nothing.
    EXPECT_TRUE(body->fun("OnCollisionEnd", script::ARGS(long(body->BodyDataHandle())), nullptr).isError());
    EXPECT_TRUE(body->fun("OnCollisionEnd", script::ARGS(), nullptr).isError());
    // The count is 2 for the vector and the handle; the refused calls did not reach the Action
    // component.
    EXPECT_EQ(childVar("Action", "shadows"), 2);
}

TEST_F(GameBodyTest, InterfaceSettersBindWhatTheItemAnswers)
{
    run("var fsm = new GbFsm; var plain = new Item;");
    auto* fsm = object<GbFsm>("fsm");
    ASSERT_NE(fsm, nullptr);
    run("body.setifsm(fsm);");
    EXPECT_EQ(body->GetIFsm(), static_cast<FsmInterface*>(fsm));
    // A plain Item answers none of these interfaces. The state machine bound before stays in
    // place, and the other three remain null.
    run("body.setifsm(plain); body.setiai(plain); body.setiphy(plain); body.setipose(plain);");
    EXPECT_EQ(body->GetIFsm(), static_cast<FsmInterface*>(fsm));
    EXPECT_EQ(body->GetIAi(), nullptr);
    EXPECT_EQ(body->GetIPhy(), nullptr);
    EXPECT_EQ(body->GetIPose(), nullptr);
    for (const char* m :
         {"setiai", "setifsm", "setiphy", "setipose", "SetUserType", "SetMediaPath", "PlayMedia", "SetMyRid"})
        EXPECT_TRUE(body->fun(m, script::ARGS(), nullptr).isError()) << m;

    void* out = nullptr;
    EXPECT_EQ(body->QueryInterface2(BodyRTInterface::kId, &out), 1);
    EXPECT_EQ(out, static_cast<BodyRTInterface*>(body));
    EXPECT_EQ(body->QueryInterface2(IID_IBeRefObject, &out), 1);
    EXPECT_EQ(out, static_cast<IBeRefObject*>(body));
    // The pointer still holds the result of the previous query here, so the null check below
    // proves that a failed query clears it.
    EXPECT_EQ(body->QueryInterface2(FsmInterface::kId, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(GameBodyTest, ChildrenByNameAndIndex)
{
    EXPECT_EQ(run("body.skillpoint;").get(), static_cast<script::ScriptObject*>(body->find("skillpoint", 0)));
    VREF five(new script::LongObject(5));
    // Replacing the variable "buff" changes what "skill" reads, so that property is looked up
    // under the name "buff" and not kept apart.
    body->setVar("buff", five.get());
    EXPECT_EQ(num("body.skill;"), 5);
    EXPECT_FALSE(body->fun("UpdateDir", script::ARGS(), nullptr).isError());
    run("var bare = new CGameBody;");
    // The same call succeeds on the page's body above; this one was made without a page and so has
    // none of the component children.
    EXPECT_TRUE(object<CGameBody>("bare")->fun("UpdateDir", script::ARGS(), nullptr).isError());
    // Without an own body SendAskQuest fails.
    EXPECT_TRUE(body->fun("SendAskQuest", script::ARGS(), nullptr).isError());
}

TEST_F(GameBodyTest, SendingCountsTheNameAndDataInFlowCounterZero)
{
    const uint64_t before = CGameStatic::FlowStatCount(0);
    run("body.tos(\"Hello\", \"abc\");");
    // Five bytes for the name "Hello" and three for "abc" make 8.
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - before, 8u);
}

// A mono 16-bit PCM wave of that many frames at 22050 per second.
std::string Wave(uint32_t frames)
{
    // The bytes are written lowest first, as the wave format requires, whatever the byte order of
    // the machine.
    auto u32 = [](std::string& s, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [](std::string& s, uint16_t v)
    {
        s.push_back(char(v & 0xFF));
        s.push_back(char(v >> 8));
    };
    const uint32_t bytes = frames * 2;
    std::string w = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. With 2205 frames the data is 4410 bytes and this field is 4446.
    u32(w, 36 + bytes);
    w += "WAVEfmt ";
    u32(w, 16);
    u16(w, 1);
    u16(w, 1);
    u32(w, 22050);
    // Bytes per second: 22050 frames of 2 bytes each. The next two fields, 2 bytes per frame and
    // 16 bits per sample, must agree with it.
    u32(w, 44100);
    u16(w, 2);
    u16(w, 16);
    w += "data";
    u32(w, bytes);
    w.append(bytes, '\0');
    return w;
}

TEST_F(GameBodyTest, MediaPlaysOnceForPlayerAndItemTypesThroughTheSoundManager)
{
    // The null output lets the sound manager run without an audio device. The old output and the
    // old global manager are kept to be put back at the end, as both are shared by the whole
    // process.
    const DSOUND_OUTPUT oldOutput = DSoundSetOutput(DSOUND_OUTPUT_NULL);
    C3DSoundMgr* oldMgr = g_SoundMgr;
    LM3D_SoundMgr& mgr = LM3D_SoundMgr::instance();
    mgr.FinalCleanup();
    *mgr.GetSndParam() = LM3D_SndParam{};
    mgr.GetSndParam()->hWnd = hwnd;
    mgr.InitializeSound();
    g_SoundMgr = &mgr;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ksc-gamebody-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before it is played.
    std::ofstream(dir / "hit.wav", std::ios::binary) << Wave(2205);

    run("body.SetMediaPath(\"" + dir.string() + "/\");");
    EXPECT_EQ(body->GetMediaPath(), dir.string() + "/");
    struct Case
    {
        int userType;
        const char* name;
        bool plays;
    } cases[] = {
        {1, "hit.wav", true}, {3, "hit.wav", true}, {2, "hit.wav", false}, {1, "missing.wav", false}};
    for (const Case& c : cases)
    {
        body->SetUserType(c.userType);
        const script::CFUNRESULT r = body->fun("PlayMedia", script::ARGS(c.name), nullptr);
        EXPECT_EQ(!r.isError(), c.plays) << c.userType << " " << c.name;
        EXPECT_EQ(mgr.GetSndParam()->b3D, 0) << "a plain 2D sound";
    }
    // Without the runtime's sound manager nothing plays.
    g_SoundMgr = nullptr;
    // The type and file are the ones that played in the first case, so the failure comes from the
    // absent manager.
    body->SetUserType(1);
    EXPECT_TRUE(body->fun("PlayMedia", script::ARGS("hit.wav"), nullptr).isError());

    mgr.FinalCleanup();
    *mgr.GetSndParam() = LM3D_SndParam{};
    g_SoundMgr = oldMgr;
    DSoundSetOutput(oldOutput);
    std::filesystem::remove_all(dir);
}

TEST_F(GameBodyTest, CallsReachTheChildrenAtTheirFixedPlaces)
{
    // Children at the places the body calls: 16 chat, 25 triggers, 40 quests.
    run("class GbSlot Item { var got = \"\"; void imchatsir() { got = got + \"chat;\"; }"
        " void OnTrigger(a, b) { got = got + \"trigger \" + tostring(a) + \",\" + tostring(b) + \";\"; "
        "return 9; }"
        " void SendAskQuest(r) { got = got + \"quest \" + tostring(r) + \";\"; } }");
    for (int slot : {16, 25, 40})
    {
        VREF made = body->lml("new GbSlot;");
        auto* item = dynamic_cast<Item*>(made.get());
        ASSERT_NE(item, nullptr);
        item->setName(("slot" + std::to_string(slot)).c_str());
        // The setter puts the child at a fixed index instead of the next free one. The check that
        // follows stops the test if the place was not taken, since the later calls find the child
        // only by its index.
        CGameStatic::SetParentVar(item, slot);
        ASSERT_EQ(body->getChild()->elementAt(slot), item) << slot;
    }
    run("body.imchat();");
    EXPECT_EQ(childText("slot16", "got"), "chat;");
    // The trigger's result comes back through the body: 9 is what the child returns.
    EXPECT_EQ(num("body.OnTrigger(4, 5);"), 9);
    EXPECT_EQ(childText("slot25", "got"), "trigger 4,5;");

    // AskAI: the bound AI's player request with the init data.
    run("var ai = new GbAi; body.setiai(ai); body.SetMyRid(4701); body.SetInitDt(21);");
    auto* ai = object<GbAi>("ai");
    ASSERT_NE(ai, nullptr);
    // A call without an argument asks for number 0, while the init data 21 is sent in both
    // requests.
    run("body.AskAI(3); body.AskAI();");
    ASSERT_EQ(ai->requests.size(), 2u);
    EXPECT_EQ(ai->requests[0], std::make_pair(21, 3));
    EXPECT_EQ(ai->requests[1], std::make_pair(21, 0));

    // SendAskQuest: the own body's child 40 hears this body's role id.
    run("var npc = new CGameBody; npc.SetMyRid(9001); npc.setiai(ai);");
    // No own body is marked yet, so the call fails, and the total of three requests checked below
    // shows that the AI was not asked either.
    EXPECT_TRUE(object<CGameBody>("npc")->fun("SendAskQuest", script::ARGS(), nullptr).isError());
    run("body.MyIsSelf(); npc.SendAskQuest(6);");
    // The child belongs to the own body, whose id is 4701, but the id it hears is 9001, that of
    // the body which asked.
    EXPECT_EQ(childText("slot40", "got"), "quest 9001;");
    ASSERT_EQ(ai->requests.size(), 3u);
    // The same call also asks the asking body's AI. Its init data was never set, so the pair
    // starts with 0.
    EXPECT_EQ(ai->requests[2], std::make_pair(0, 6));
}
} // namespace
