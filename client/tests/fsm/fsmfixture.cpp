// The state machine tests' world (fsmfixture.h).
#include "fsmfixture.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "keeping_probe.h"
#include "start/kscclasses.h"
#include "system.h"
#include "tbdatafixture.h"
#include "window.h"

namespace fsmfixture
{
// Prepares one copy of the two fixture databases per process and builds the characters that tests
// drive on top of it. Setup hangs on dataFolder(): its first call copies the files, defines the
// databases and then applies the row keys and relations from the two lists here, and row() and
// SetUpTestSuite() both call it before they go on. A fake clock feeds its time to the process
// clock, and frame() copies the same time to the window clock before it updates a machine. Trace
// lookups share the probe's list under its lock.
const std::vector<Keyed>& keyedTables()
{
    static const std::vector<Keyed> t = {
        {kRoleDb, "statedef", 0},   {kRoleDb, "stateinputcondition", 0}, {kRoleDb, "stateprcdef", 0},
        {kRoleDb, "stateattackdef", 0}, {kRoleDb, "attcond", 0},         {kRoleDb, "clampdef", 0},
        {kRoleDb, "clamps", 0},     {kRoleDb, "OPList", 0},              {kServerDb, "rolescp", 0},
        {kServerDb, "usersvp", 0},         {kRoleDb, "effsndDef", 0},
        {kServerDb, "role_pos_rote", 0},    {kServerDb, "rolessvp", 0},
        {kRoleDb, "statecondition", 0},    {kRoleDb, "attdef", 0},
    };
    return t;
}

const std::vector<Relation>& relations()
{
    static const std::vector<Relation> r = {
        {"stateinputcondition", kRoleDb, "statedef", 0, kRoleDb, "stateinputcondition", 6},
        {"stateprcdef", kRoleDb, "statedef", 0, kRoleDb, "stateprcdef", 6},
        {"stateattackdef", kRoleDb, "statedef", 0, kRoleDb, "stateattackdef", 2},
        {"attcond", kRoleDb, "stateattackdef", 0, kRoleDb, "attcond", 2},
        {"clamps", kRoleDb, "clampdef", 0, kRoleDb, "clamps", 1},
        {"statecondition", kRoleDb, "statedef", 0, kRoleDb, "statecondition", 2},
    };
    return r;
}

const std::string& dataFolder()
{
    static const std::string folder = []
    {
        // The process id keeps test programs that run at the same time apart. A folder left under
        // a reused id is removed before the copy, since copy_file fails on an existing target.
        const std::string root =
            (std::filesystem::temp_directory_path() / ("ksc-fsm-" + std::to_string(getpid()))).string() + "/";
        const std::string data = root + "Data/";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(data);
        for (const char* db : {kRoleDb, kServerDb})
            std::filesystem::copy_file(std::string(KSC_FSM_FIXTURES) + db, data + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return data;
        set->SetAdoDbPath(data.c_str());
        for (const char* db : {kRoleDb, kServerDb})
            EXPECT_TRUE(tbdatafixture::defineDatabase(db)) << db;
        for (const Keyed& k : keyedTables())
            set->SetRowKey(k.db, k.table, k.key, DBUSETYPE_BUF);
        for (const Relation& r : relations())
            EXPECT_TRUE(set->SetRelation(r.name, r.db, r.table, r.column, r.detailDb, r.detail, r.detailColumn,
                                         true))
                << r.name;
        // Being static, it is destroyed at program exit, not when the lambda returns. It keeps its
        // own copy of the root path, so its destructor depends on no other static.
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{root};
        return data;
    }();
    return folder;
}

// The address of the parameter is handed over as the key, and it is valid only during this call.
xref<TBDATA::CDBRow> row(const char* db, const char* table, int32_t key, int keyColumn)
{
    dataFolder();
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(db, table, keyColumn, &key, 0));
}

// The time is set before the source is installed, so the first reading already gives the start
// value. Time is one static value and the source one process-wide setting, so two clocks must not
// live at once: the first to go would take the source from the other.
FakeClock::FakeClock(int64_t start)
{
    s_now = start;
    xsetClockSource(&now);
}

FakeClock::~FakeClock()
{
    xsetClockSource(nullptr);
}

// Matching lines are copied while the lock is held, so the caller can inspect them freely
// afterwards. An empty text matches every line.
std::vector<std::string> tracesWith(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    std::vector<std::string> found;
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

void clearTraces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}

void FsmTree::SetUpTestSuite()
{
    dataFolder();
    lumo2::registerPluginClasses(ksc::builtClasses());
    script::ScrivoObject::addClass("Item", new Item());
}

// The screen's tree is taken down before the collection, so that items released by it can be
// collected, and the base teardown comes last.
void FsmTree::TearDown()
{
    itemtest::tearDown(screen.get());
    script::ScrivoObject::collectGarbage();
    TreeTest::TearDown();
}

// Column 6 of the role's "rolescp" row names the state database. When the row or that text is
// absent, the character is still returned, with no database set on its machine.
FsmTree::Character FsmTree::character(int32_t roleId, int objectType, const char* bodyScript)
{
    Character c;
    c.body = item(windowA.get(), "body", bodyScript, objectType);
    c.action = new TestAction();
    c.action->setName("Action");
    c.action->setParent(c.body, nullptr);
    c.fsm = new KsFsm();
    c.fsm->setName("fsm");
    c.fsm->setParent(c.body, nullptr);
    c.fsm->SetRoleId(roleId);
    c.fsm->SetActionItem(c.action);
    xref<TBDATA::CDBRow> role = row(kServerDb, "rolescp", roleId);
    if (role && role->IsReady())
        if (const char* db = role->GetString(6))
            c.fsm->SetDatabase(db);
    return c;
}

// The script runs last, when the item already has its name, parent and object type, so its code
// can rely on them. Type 0 leaves the item's type as constructed.
Item* FsmTree::item(Item* parent, const char* name, const char* script, int objectType)
{
    auto* made = new Item();
    if (name)
        made->setName(name);
    made->setParent(parent, nullptr);
    if (objectType)
        made->setObjectType(objectType);
    if (script)
        made->lml(script);
    return made;
}

void FsmTree::frame(KsFsm* fsm)
{
    // The items' clock is the window clock.
    Window::CURTIME = FakeClock::now();
    fsm->OnUpdate(0);
}
} // namespace fsmfixture
