// The plug-in's start: where the message texts come from, what the shipped
// file holds, the seed from the runtime's clock and the registration list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "aiswitches.h"
#include "kitlog.h"
#include "npcmindstart.h"
#include "npcrand.h"
#include "qfxmodule.h"
#include "scrivoobject.h"
#include "system.h"

namespace
{
namespace fs = std::filesystem;

// Names in the order RecordAdd received them. It grows over the whole process, so a test clears it
// before the start whose list it checks.
std::vector<std::string> g_added;
// Every class of the list, in list order.
const std::vector<std::string> kBuilt = {
    "AI",       "AIProxy",   "AIWorldInfo", "AIMapInfo", "AIEvent",  "AIConfig",         "EditorData",
    "DataDesc", "AIE_Event", "AIE_World",   "FlockUnit", "FlockMgr", "ScriptDataDefine", "ItemData",
    "CSVDB",    "MDBDB",     "DbgStrList",  "AITest"};
// Passed to NpcMindStart as its registration callback, so a test can compare the names and their
// order without an engine.
void RecordAdd(const char* name, script::ScrivoObject* prototype)
{
    g_added.push_back(name);
    // Held as the engine holds its prototypes.
    static std::vector<script::VREFT<script::ScrivoObject>> kept;
    // The vector is static, so prototypes from every start in this process stay in it until exit,
    // and clearing g_added doesn't release them.
    kept.emplace_back(prototype);
}

int64_t g_fakeNow = 0;
int64_t FakeClock()
{
    return g_fakeNow;
}

// A program folder of its own, removed at the end.
struct ProgramFolder
{
    fs::path root;
    ProgramFolder()
    {
        // mkdtemp replaces the six X's in place, so the name has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/npcmind_startXXXXXX";
        root = mkdtemp(name);
    }
    ~ProgramFolder() { fs::remove_all(root); }
    // No file called "game" is ever created; only the folder part of the path matters to the
    // lookup.
    std::string Program() const { return (root / "game").string(); }
    void WriteTexts(const std::string& bytes) const
    {
        fs::create_directories(root / "StringRes");
        // Binary mode keeps the caller's "\r\n" line ends as given on any platform.
        std::ofstream(root / "StringRes" / "NpcMind.txt", std::ios::binary) << bytes;
    }
};

TEST(NpcMindStart, MessageFileIsBesideTheProgram)
{
    // Everything up to and including the last slash or backslash is kept and
    // "StringRes/NpcMind.txt" is appended, so the Windows row ends up with both kinds of
    // separator. The last two rows fix the length limit: 255 characters still give a folder, while
    // 256 fall back to the relative path, as an empty program does.
    struct Case
    {
        std::string program, want;
    } cases[] = {
        {"/opt/game/bin/client", "/opt/game/bin/StringRes/NpcMind.txt"},
        {"C:\\game\\client.exe", "C:\\game\\StringRes/NpcMind.txt"},
        {"client", "StringRes/NpcMind.txt"},
        {"", "StringRes/NpcMind.txt"},
        {"/" + std::string(254, 'a'), "/StringRes/NpcMind.txt"},
        {"/" + std::string(255, 'a'), "StringRes/NpcMind.txt"}, // 256 characters: too long
    };
    for (const Case& c : cases)
        EXPECT_EQ(NpcMindStringsPath(c.program), c.want) << c.program;
}

TEST(NpcMindStart, TextsLoadFromTheProgramFolderOrStayEmpty)
{
    ProgramFolder folder;
    folder.WriteTexts("3 第三条 %s\r\n17 动作 %d 无法开始\r\n");
    g_added.clear();
    NpcMindStart(folder.Program(), &RecordAdd);
    // The expected text has no trailing "\r", so the loader must drop the whole line end. Number 4
    // isn't in the file and reads as an empty string, not null.
    EXPECT_STREQ(NpcMindText(3), "第三条 %s");
    EXPECT_STREQ(NpcMindText(17), "动作 %d 无法开始");
    EXPECT_STREQ(NpcMindText(4), "");

    EXPECT_EQ(g_added, kBuilt);
}

TEST(NpcMindStart, WithoutTheFileEveryTextIsEmptyAndTheStartGoesOn)
{
    ProgramFolder empty;
    // A separate dictionary also keeps out texts that an earlier test's NpcMindStart loaded.
    StringResMgr fresh; // as the plug-in's dictionary is at its load
    std::vector<std::string> lines;
    SetKitLogHook([&lines](std::string_view line) { lines.emplace_back(line); });
    NpcMindLoadTexts(fresh, empty.Program());
    // The hook captures lines by reference, so it has to come off before that vector goes out of
    // scope.
    SetKitLogHook(nullptr);
    for (int id = 0; id <= 25; ++id)
        EXPECT_STREQ(fresh.GetStringRes(id), "") << id;
    ASSERT_EQ(lines.size(), 1u);
    // Program() ends in "game"; cutting those 4 characters leaves the folder with its trailing
    // slash, as in "/tmp/npcmind_startAb12Cd/".
    EXPECT_NE(lines[0].find("no message texts in " + empty.Program().substr(0, empty.Program().size() - 4)),
              std::string::npos)
        << lines[0];

    g_added.clear();
    NpcMindStart(empty.Program(), &RecordAdd);
    EXPECT_EQ(g_added, kBuilt) << "the classes still register";
}

// The conversions of a printf format, in order ("%%" is none).
std::string Conversions(const char* format)
{
    // Only the character right after '%' is taken: "%d: %s %%" gives "ds", but "%5d" would give
    // "5". A lone '%' at the end is skipped.
    std::string kinds;
    for (const char* p = format; *p; ++p)
        if (*p == '%' && p[1])
        {
            // Stepping onto the second character here keeps "%%d" from being read as a '%'
            // followed by "%d".
            ++p;
            if (*p != '%')
                kinds.push_back(*p);
        }
    return kinds;
}

TEST(NpcMindStart, TheShippedTextsHoldEveryNumberWithItsArguments)
{
    // Built beside the test program, as beside the game's.
    NpcMindStart(qfxGetProgramPath(), &RecordAdd);
    // Message number to its conversions in argument order. A reordered or changed conversion in
    // the shipped file would no longer match the arguments its caller passes.
    const std::map<int, std::string> arguments = {
        {1, "ds"}, {2, "ss"}, {3, "ss"}, {4, "s"},  {5, "s"},  {6, ""},   {7, "ss"},  {8, "ssd"},
        {9, ""},   {10, ""},  {11, ""},  {12, ""},  {13, ""},  {14, ""},  {15, ""},   {16, "dsd"},
        {17, "d"}, {18, "s"}, {19, "s"}, {20, "s"}, {21, "s"}, {22, "s"}, {23, "ds"}, {24, "d"},
    };
    for (const auto& [id, kinds] : arguments)
    {
        const char* text = NpcMindText(id);
        // Catches a missing text, which reads as empty and would otherwise pass for the numbers
        // that take no arguments.
        EXPECT_GT(std::strlen(text), 4u) << id;
        EXPECT_EQ(Conversions(text), kinds) << id << ": " << text;
    }
    EXPECT_NE(std::string(NpcMindText(2)).find('\n'), std::string::npos)
        << "the escape is read as a line break";
}

TEST(NpcMindStart, TheGeneratorIsSeededFromTheRuntimesClock)
{
    g_fakeNow = 0x123456789ll; // the low 32 bits are the seed
    // The clock has to be replaced before the start, because the seed is taken during it; here
    // that seed is 0x23456789.
    xsetClockSource(&FakeClock);
    NpcMindStart("", &RecordAdd);
    xsetClockSource(nullptr);
    // These are the first ten draws after seeding, so any other call to Random between the start
    // and this loop would shift them.
    const int want[10] = {15473, 27011, 22647, 18764, 7467, 20521, 1616, 9637, 13496, 26874};
    for (int w : want)
        EXPECT_EQ(npcmind::Random(), w);
    npcmind::SeedRandom(1);
    EXPECT_EQ(npcmind::Random(), 41) << "the C runtime's first draw";
    for (int i = 0; i < 1000; ++i)
    {
        const int r = npcmind::Random();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, npcmind::kRandMax);
    }
}

TEST(NpcMindStart, TheRegistrationListHoldsTheEighteenNamesInOrder)
{
    const std::vector<std::string> want = {
        "AI",       "AIProxy",   "AIWorldInfo", "AIMapInfo", "AIEvent",  "AIConfig",         "EditorData",
        "DataDesc", "AIE_Event", "AIE_World",   "FlockUnit", "FlockMgr", "ScriptDataDefine", "ItemData",
        "CSVDB",    "MDBDB",     "DbgStrList",  "AITest",
    };
    std::vector<std::string> names;
    std::vector<std::string> built;
    // A row can carry a name without a make function. Such a row counts in names but not in built,
    // and the start must not register it.
    for (const NpcMindClassRow& row : NpcMindClassRows())
    {
        names.push_back(row.name);
        if (row.cls.make)
        {
            built.push_back(row.name);
            EXPECT_STREQ(row.cls.name, row.name);
        }
    }
    EXPECT_EQ(names, want);
    EXPECT_EQ(built, kBuilt);
    g_added.clear();
    NpcMindStart("", &RecordAdd);
    EXPECT_EQ(g_added, built) << "only the built classes, in list order";
}
} // namespace

namespace
{
TEST(NpcMindStart, TheProcessSwitchesHoldTheirDefaultsWithoutAnyAIConfig)
{
    // No test leaves the record changed, so it reads as at the start.
    const AIGlobalSwitches& s = AISwitches();
    // The idle range ends at 5999, directly below the area change sequence 6000, so changing one
    // of these numbers can make them overlap.
    EXPECT_TRUE(s.HasNet);
    EXPECT_TRUE(s.TargetSameArea);
    EXPECT_TRUE(s.RgnOffFromDB);
    EXPECT_EQ(s.IdleSeqBase, 5000);
    EXPECT_EQ(s.IdleSeqEnd, 5999);
    EXPECT_EQ(s.ChgAreaSeq, 6000);
    EXPECT_FALSE(s.DebugChgArea);
    EXPECT_FALSE(s.DebugPlan);
    EXPECT_FALSE(s.CheckDoAct);
    EXPECT_FALSE(s.LoadAIDirect);
    EXPECT_TRUE(s.FacePosCheckDynaTarget);
    EXPECT_TRUE(s.FacePosStopCurActIfComp);
}
} // namespace
