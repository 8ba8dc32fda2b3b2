// The script tools' data tests' world (tooldatafixture.h).
#include "tooldatafixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "dataset.h"
#include "keeping_probe.h"
#include "lumofile.h"
#include "start/kscclasses.h"
#include "tbdatafixture.h"

namespace tooldata
{
// Builds the folder and databases that the script tool tests share, and gives them a script tree
// to run gml in. The first call of world() copies the fixture databases into a temporary folder,
// points the file and database layers there and declares the row keys; later calls return the same
// World. ToolTree makes sure of that world once per suite, then sets the runtime path and clears
// the recorded traces before each test. Its run functions pass gml to window A and convert the
// result.
const World& world()
{
    static const World w = []
    {
        World made;
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        made.root =
            (std::filesystem::temp_directory_path() / ("ksc-tooldata-" + std::to_string(getpid()))).string() +
            "/";
        made.runtime = made.root + "runtime/";
        made.data = made.root + "Data/";
        // An ended process with the same id may have left its folder behind; copy_file would fail
        // on databases already there.
        std::filesystem::remove_all(made.root);
        std::filesystem::create_directories(made.runtime);
        std::filesystem::create_directories(made.data);
        for (const char* db : {kGameDb, kUiDb, kServerDb})
            std::filesystem::copy_file(std::string(KSC_TOOLDATA_FIXTURES) + db, made.data + db);
        File::SetLumoDllPathForTest(made.runtime.c_str());
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return made;
        set->SetAdoDbPath(made.data.c_str());
        for (const char* db : {kGameDb, kUiDb, kServerDb})
            EXPECT_TRUE(tbdatafixture::defineDatabase(db)) << db;
        struct Keyed
        {
            const char* db;
            const char* table;
            int key;
            int use;
        };
        // Every table with its rows from the file, in one block (a table in
        // ordinary memory starts without rows). The war-team levels are
        // keyed by their threshold, so that a test can change a level.
        for (const Keyed& k :
             {Keyed{kGameDb, "Designation", 0, DBUSETYPE_BUF}, Keyed{kGameDb, "MapInfo", 0, DBUSETYPE_BUF},
              Keyed{kGameDb, "Task", 0, DBUSETYPE_BUF}, Keyed{kGameDb, "TaskSynData", 0, DBUSETYPE_BUF},
              Keyed{kGameDb, "skillpoint", 0, DBUSETYPE_BUF}, Keyed{kUiDb, "set_default", 0, DBUSETYPE_BUF},
              Keyed{kUiDb, "warteamlv", 1, DBUSETYPE_BUF}, Keyed{kUiDb, "warteamtype", 0, DBUSETYPE_BUF},
              Keyed{kUiDb, "CHAT_COMMAND", 0, DBUSETYPE_BUF}, Keyed{kUiDb, "FirstTimeTip", 0, DBUSETYPE_BUF},
              Keyed{kUiDb, "selfdt", 0, DBUSETYPE_BUF}, Keyed{kServerDb, "rolesvp", 0, DBUSETYPE_BUF}})
            set->SetRowKey(k.db, k.table, k.key, k.use);
        // Constructed during the first call and destroyed at program exit. It keeps its own copy
        // of the path because the World is destroyed before it.
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{made.root};
        return made;
    }();
    return w;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool traced(const std::string& part)
{
    return keepingprobe::traced(part);
}

void clearTraces()
{
    // The trace list is shared with the code that records traces, so it is cleared under the same
    // lock.
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}

void ToolTree::SetUpTestSuite()
{
    world();
    lumo2::registerPluginClasses(ksc::builtClasses());
    // The tests' characters and script objects are plain items.
    if (!script::ScrivoObject::hasClass("Item"))
        script::ScrivoObject::addClass("Item", new Item());
}

void ToolTree::SetUp()
{
    TreeTest::SetUp();
    // Set again for each test, so a path left by another test does not carry over.
    File::SetLumoDllPathForTest(world().runtime.c_str());
    clearTraces();
}

void ToolTree::TearDown()
{
    // The screen's items are taken down first, so that the collection can free the script objects
    // they held, before the base class ends the tree.
    itemtest::tearDown(screen.get());
    script::ScrivoObject::collectGarbage();
    TreeTest::TearDown();
}

script::VREF ToolTree::run(const std::string& code)
{
    return windowA->lml(code.c_str());
}

// An empty result is reported with its code and becomes -999999, so the caller's comparison fails
// as well instead of using a null reference.
long ToolTree::runLong(const std::string& code)
{
    script::VREF r = run(code);
    EXPECT_TRUE(r) << code;
    return r ? r->to_long() : -999999;
}

std::string ToolTree::runText(const std::string& code)
{
    script::VREF r = run(code);
    EXPECT_TRUE(r) << code;
    return r ? std::string(r->to_string()) : std::string("<none>");
}
} // namespace tooldata
