// The hit rule tests' world (hitfixture.h).
#include "hitfixture.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "keeping_probe.h"
#include "start/kscclasses.h"
#include "tbdatafixture.h"

namespace hitfixture
{
// The work sits in the initializer of a static, so it runs once, at the first call; later calls
// just return the path.
const std::string& dataFolder()
{
    static const std::string folder = []
    {
        // The process id keeps test programs running at the same time out of each other's folders;
        // a leftover folder under a reused id is removed first.
        const std::string root =
            (std::filesystem::temp_directory_path() / ("ksc-hit-" + std::to_string(getpid()))).string() + "/";
        const std::string data = root + "Data/";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(data);
        for (const char* db : {kRoleDb, kServerDb, kClientDb})
            std::filesystem::copy_file(std::string(KSC_HIT_FIXTURES) + db, data + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return data;
        set->SetAdoDbPath(data.c_str());
        for (const char* db : {kRoleDb, kServerDb, kClientDb})
            EXPECT_TRUE(tbdatafixture::defineDatabase(db)) << db;
        struct Keyed
        {
            const char* db;
            const char* table;
            int key;
        };
        // The number is the key column. The one for "statehitcondition", 13, has to agree with the
        // column that reactions() looks rows up by.
        for (const Keyed& k : {Keyed{kRoleDb, "attdef", 14}, Keyed{kRoleDb, "statedef", 0},
                               Keyed{kRoleDb, "statehitcondition", 13}, Keyed{kServerDb, "rolescp", 0},
                               Keyed{kServerDb, "role_pos_rote", 0}, Keyed{kServerDb, "userscp", 0},
                               Keyed{kServerDb, "usersvp", 0}, Keyed{kServerDb, "rolessvp", 0},
                               Keyed{kServerDb, "role_state", 0}, Keyed{kRoleDb, "parts_resistdef", 0},
                               Keyed{kClientDb, "MsDefProps", 0}})
            set->SetRowKey(k.db, k.table, k.key, DBUSETYPE_BUF);
        EXPECT_TRUE(set->SetRelation("statehitcondition", kRoleDb, "statedef", 0, kRoleDb, "statehitcondition", 8,
                                     true));
        // Being static, it is destroyed at normal program exit and then removes the whole root,
        // not just "Data". It holds its own copy of the path because root ends with this lambda.
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{root};
        return data;
    }();
    return folder;
}

// Asks for the data folder first, so a row can be read even before any suite has set up the
// databases.
xref<TBDATA::CDBRow> row(const char* db, const char* table, int32_t key, int keyColumn)
{
    dataFolder();
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(db, table, keyColumn, &key, 0));
}

// Keeps the order of the ids. A row that is not ready fails the test but stays in the list, so
// positions still match the ids.
KsHitRule::RowList reactions(std::initializer_list<int> ids)
{
    KsHitRule::RowList rows;
    for (int id : ids)
    {
        rows.push_back(row(kRoleDb, "statehitcondition", id, 13));
        EXPECT_TRUE(rows.back()->IsReady()) << id;
    }
    return rows;
}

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

void HitTree::SetUpTestSuite()
{
    dataFolder();
    lumo2::registerPluginClasses(ksc::builtClasses());
    script::ScrivoObject::addClass("Item", new Item());
}

// The base comes first because windowA belongs to it. OnCreated comes last, when group, parent and
// logic map are in place.
void HitTree::SetUp()
{
    TreeTest::SetUp();
    display = new DisplayMap();
    display->setGroup(1);
    display->setParent(windowA.get(), nullptr);
    logic = new LogicMap();
    logic->setParent(display, nullptr);
    display->setVar("_LogicMap", logic);
    display->OnCreated();
}

// Variables go first, while the display still stands in the tree, and the base last, since screen
// is still needed before it.
void HitTree::TearDown()
{
    display->_tidyVar();
    itemtest::tearDown(screen.get());
    script::ScrivoObject::collectGarbage();
    TreeTest::TearDown();
}

// The script has already run inside item() when the rule is made, so it cannot reach "bodyrule".
// The role is bound last, after the rule has its parent and position manager; a failed binding is
// reported and the body returned all the same.
HitTree::Body HitTree::body(int32_t roleId, int objectType, const char* script)
{
    Body b;
    b.character = item(display, ("role" + std::to_string(roleId)).c_str(), script, objectType);
    logic->AddUser(roleId, b.character);
    b.posmgr = new TestPosmgr();
    b.posmgr->setName("POSMGR");
    b.posmgr->setParent(b.character, nullptr);
    b.rule = new KsHitRule();
    b.rule->setName("bodyrule");
    b.rule->setParent(b.character, nullptr);
    b.character->setVar("bodyrule", b.rule);
    b.rule->SetPosMgr(b.posmgr);
    EXPECT_TRUE(b.rule->SetBodyId(roleId, nullptr)) << roleId;
    return b;
}

Item* HitTree::item(Item* parent, const char* name, const char* script, int objectType)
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

// A missing variable gives an empty text, just as an empty one does.
std::string HitTree::var(Item* item, const char* name)
{
    VREF v = item->getVar(name);
    return v ? std::string(static_cast<const char*>(v->to_string().str())) : std::string();
}
} // namespace hitfixture
