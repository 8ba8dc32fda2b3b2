// The parts tests' world (partsfixture.h).
#include "partsfixture.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "keeping_probe.h"
#include "sharedt.h"
#include "start/kscclasses.h"
#include "tbdatafixture.h"

namespace partsfixture
{
// Builds the database folder on the first call and returns the same path afterwards, so any test
// can call it without caring who came first.
const std::string& dataFolder()
{
    // The initialiser of a local static runs once per process, even when several threads arrive
    // together.
    static const std::string folder = []
    {
        // The process id keeps test programs that run side by side out of each other's folders.
        // The closing slash matters, because file names are appended directly.
        const std::string root =
            (std::filesystem::temp_directory_path() / ("ksc-parts-" + std::to_string(getpid()))).string() + "/";
        const std::string data = root + "Data/";
        // Process ids are reused, so a folder left by an earlier run may still be here.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(data);
        // The tests open copies, which leaves the fixture files as they are.
        for (const char* db : {kPartsDb, kServerDb, kClientDb})
            std::filesystem::copy_file(std::string(KSC_PARTS_FIXTURES) + db, data + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        // EXPECT_NE only records the failure and goes on, so the null pointer needs its own exit.
        if (!set)
            return data;
        set->SetAdoDbPath(data.c_str());
        for (const char* db : {kPartsDb, kServerDb, kClientDb})
            EXPECT_TRUE(tbdatafixture::defineDatabase(db)) << db;
        struct Keyed
        {
            const char* db;
            const char* table;
            int key;
        };
        for (const Keyed& k : {Keyed{kServerDb, "rolescp", 0}, Keyed{kPartsDb, "partsdef", 0},
                               Keyed{kPartsDb, "parts_resistdef", 0}, Keyed{kPartsDb, "parts_criticaldef", 4},
                               Keyed{kClientDb, "PartsBreak", 0}, Keyed{kClientDb, "mapareadef", 3}})
            set->SetRowKey(k.db, k.table, k.key, DBUSETYPE_BUF);
        EXPECT_TRUE(set->SetRelation("PARTSRES", kPartsDb, "partsdef", 0, kPartsDb, "parts_resistdef", 1, true));
        EXPECT_TRUE(
            set->SetRelation("PARTSCRITCAL", kPartsDb, "partsdef", 0, kPartsDb, "parts_criticaldef", 6, true));
        // A static object, so its destructor removes the folder at normal program exit and not
        // when this initialiser ends. It keeps its own copy of the path.
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{root};
        return data;
    }();
    return folder;
}

xref<TBDATA::CDBRow> criticalRow(int32_t rowId)
{
    // Called for its effect: the databases and keys have to be declared before a row is looked up.
    dataFolder();
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kPartsDb, "parts_criticaldef", 4, &rowId, 0));
}

std::vector<std::string> tracesWith(const std::string& text)
{
    // The trace list is shared, so it is read under its lock, and copies of the lines are
    // returned.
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

// Writes the lowest byte first: 258 becomes 02 01 00 00. The cast to unsigned keeps the shifts
// well defined for negative values.
std::string i32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(uint8_t(uint32_t(v) >> (8 * i)));
    return s;
}

std::string f32(float v)
{
    // Copies the bits instead of converting the value: 1.0f is written as 00 00 80 3F.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return i32(int32_t(bits));
}

int32_t readI32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    // Stops at the end of the string, so bytes missing from a short payload count as zero. The
    // uint8_t cast below keeps a byte such as 0xFF from spreading its sign over the higher bits.
    for (size_t i = 0; i < 4 && at + i < s.size(); ++i)
        v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return int32_t(v);
}

float readF32(const std::string& s, size_t at)
{
    const uint32_t bits = uint32_t(readI32(s, at));
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

void PartsTree::SetUpTestSuite()
{
    dataFolder();
    lumo2::registerPluginClasses(ksc::builtClasses());
    // The class table outlives a single suite, so "Item" is added only when it is not there yet.
    if (!script::ScrivoObject::hasClass("Item"))
        script::ScrivoObject::addClass("Item", new Item());
}

void PartsTree::SetUp()
{
    TreeTest::SetUp();
    clearTraces();
    room = new partsdoubles::PartsTestRoom();
    room->setName("room");
    room->setGroup(1);
    room->setParent(windowA.get(), nullptr);
}

// Variables go first, then the plain pointers, then the tree, and the base class last.
void PartsTree::TearDown()
{
    // The room's "__MapScript" variable refers to its own child; clearing the variables breaks
    // that tie before the tree is taken down.
    if (room)
        room->_tidyVar();
    character = nullptr;
    parts = nullptr;
    room = nullptr;
    mapScript = nullptr;
    body = nullptr;
    pose = nullptr;
    itemtest::tearDown(screen.get());
    script::ScrivoObject::collectGarbage();
    TreeTest::TearDown();
}

// Needs the room from SetUp. The manager is created under the character and gets its name through
// the same "name" call a script would use.
void PartsTree::makeCharacter()
{
    character = new PartsTestChar();
    character->setName("monster");
    character->setParent(room, nullptr);
    character->lml("var over1 = 0; var react1 = 0; var s2 = 0; var s3 = 0; var s4 = 0; var s5 = 0; var s6 = 0;\n"
                   "var later6 = 0; var over9 = 0; var react9 = 0; var whole = 0; var second1 = 0;\n");
    parts = new KsPartsMgr();
    parts->setParent(character, nullptr);
    parts->OnCreated();
    EXPECT_FALSE(parts->fun(script::idOf("name"), script::ARGS("parts")).isError());
}

// Needs makeCharacter first, since nearly all of these objects are parented to the character.
void PartsTree::makeNeighbours()
{
    auto child = [&](Item* made, const char* name, const char* script)
    {
        made->setName(name);
        made->setParent(character, nullptr);
        if (script)
            made->lml(script);
        return made;
    };
    // Returns a variable rather than a constant, so a test can switch the thinking off by script.
    child(new Item(), "npccharacter", "var think = 1; function GetSelfThink() { return think; }");
    child(new Item(), "Action", "var shown = 0; function ShowParts(n) { shown = n; }");
    // Appends each name with a comma, so order and repeats stay visible, as in "horn_a,horn_b,".
    child(new Item(), "BodyCbv", "var removed = \"\"; function removeCbv(n) { removed = removed + n + \",\"; }");
    body = new partsdoubles::PartsTestBody();
    child(body, "PhyBody", nullptr);
    pose = new partsdoubles::PartsTestPose();
    pose->names = {"Bip01 Head", "Bip01 Tail"};
    pose->places = {D3DXVECTOR3(0, 2, 3), D3DXVECTOR3(0, 1, -3)};
    child(pose, "ModelPose", nullptr);
    // The two area functions answer different numbers, so a mix-up of them shows in the spawn
    // arguments.
    character->lml("function GetAreaID() { return 3; }\nfunction GetAreaIdLocal() { return 4; }\n"
                   "function GetObjID() { return 55; }\nfunction GetDir() { return 1.5707963; }\n");
    mapScript = new Item();
    mapScript->setName("mapscript");
    mapScript->setParent(room, nullptr);
    // The arguments land in a0 ... a11 of the map script.
    std::string script = "var breaks = 0; var npcs = 0;\n";
    // The preset -1 tells an argument that was never passed from one that was passed as 0.
    for (int i = 0; i < 12; ++i)
        script += "var a" + std::to_string(i) + " = -1;\n";
    // Writes the function body that stores the arguments; for n = 2 it is "a0 = p0;" and "a1 =
    // p1;".
    auto keep = [](int n)
    {
        std::string body;
        for (int i = 0; i < n; ++i)
            body += "  a" + std::to_string(i) + " = p" + std::to_string(i) + ";\n";
        return body;
    };
    // Builds the parameter list; for n = 3 it is "p0, p1, p2".
    auto params = [](int n)
    {
        std::string list;
        for (int i = 0; i < n; ++i)
            list += (i ? ", p" : "p") + std::to_string(i);
        return list;
    };
    script += "function AddObjBreak(" + params(12) + ") {\n  breaks = breaks + 1;\n" + keep(12) + "  return 1;\n}\n";
    // Takes nine arguments, so a9 to a11 keep their earlier values after this call.
    script += "function AddObj(" + params(9) + ") {\n  npcs = npcs + 1;\n" + keep(9) + "  return 1;\n}\n";
    mapScript->lml(script.c_str());
    room->setVar("__MapScript", mapScript);
}

script::CFUNRESULT PartsTree::setBodyId(int32_t roleId, bool withData)
{
    // Static, so the data outlives the call and is the same object for each call in the process.
    static ShareDt share;
    script::CLALLFUNEXDATA extra("SETBODYID", nullptr, &share);
    return parts->fun(script::idOf("SETBODYID"), script::ARGS(long(roleId)), withData ? &extra : nullptr);
}

double PartsTree::scriptNumber(const char* name) const
{
    VREF v = mapScript ? mapScript->getVar(name) : VREF();
    // -1e9 stands for a missing variable and differs from the -1 of an unset argument.
    return v ? v->to_double() : -1e9;
}

std::string PartsTree::scriptText(const char* name) const
{
    VREF v = mapScript ? mapScript->getVar(name) : VREF();
    return v ? std::string(static_cast<const char*>(v->to_string().str())) : std::string("<none>");
}

std::string PartsTree::childText(const char* child, const char* name) const
{
    Item* item = character ? character->find(child, 0) : nullptr;
    VREF v = item ? item->getVar(name) : VREF();
    return v ? std::string(static_cast<const char*>(v->to_string().str())) : std::string("<none>");
}

long PartsTree::var(const char* name) const
{
    // Reads the character directly, so makeCharacter must have run; -1 means that the variable
    // does not exist.
    VREF v = character->getVar(name);
    return v ? v->to_long() : -1;
}

script::CFUNRESULT PartsTree::call(const char* method, script::ARGS args)
{
    return parts->fun(script::idOf(method), args);
}
} // namespace partsfixture
