// The brain's row lookups against Access stand-in files made from the SQL
// texts in tests/fixtures, read through TableCache and DocStore.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "airows.h"
#include "kitlog.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace
{
// The fixtures copied into a data folder of the test's own, once.
void UseFixtures()
{
    // The lambda runs on the first call only; later tests in the process reuse its result and the
    // same copied files.
    static const bool ready = []
    {
        // The path ends in a slash because the file names are appended to it directly.
        const std::string data =
            (std::filesystem::temp_directory_path() / ("npcmind-rows-" + std::to_string(getpid()))).string() +
            "/";
        // Files left by an earlier process with the same id would make copy_file fail, so the
        // folder starts empty.
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        for (const char* db : {"AIPack.mdb", "npcdef.mdb", "k_g_server.mdb"})
            std::filesystem::copy_file(std::string(NPCMIND_FIXTURES) + db, data + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        // An ASSERT cannot be used in a lambda that returns a value, so the null case is reported
        // by EXPECT and left by hand.
        if (!set)
            return false;
        set->SetAdoDbPath(data.c_str());
        for (const char* db : {"AIPack.mdb", "npcdef.mdb", "k_g_server.mdb"})
            tbdatafixture::defineDatabase(db);
        const std::pair<const char*, const char*> tables[] = {
            {"AIPack.mdb", "AIEEventData"}, {"AIPack.mdb", "GameRunInfo"},     {"npcdef.mdb", "npcdeftb"},
            {"npcdef.mdb", "npclogicdef"},  {"k_g_server.mdb", "NpcInstInfo"}, {"k_g_server.mdb", "rolescp"},
            {"k_g_server.mdb", "rolessvp"},
        };
        for (const auto& [db, table] : tables)
            set->SetRowKey(db, table, 0, DBUSETYPE_BUF);
        // A static object removes the folder when the process ends, not after a test, because all
        // tests share it. It keeps its own copy of the path.
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{data};
        return true;
    }();
    ASSERT_TRUE(ready);
}

struct LogLines
{
    std::vector<std::string> lines;
    LogLines()
    {
        // The hook holds the address of this object, so the destructor must take it out again
        // before the lines are gone.
        SetKitLogHook([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogLines() { SetKitLogHook(nullptr); }
    bool Has(const char* part) const
    {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
};

TEST(AIRows, EngineEventOfTheAreaThenOfEveryMap)
{
    UseFixtures();
    struct Case
    {
        // An area code is the map times ten plus the area, so 32 is map 3, area 2. In the last
        // case both lookups fail, and the logged query is the second one, for every map.
        int32_t areaCode, creatorType, creatorId;
        bool found;
        int32_t id;
        const char* logged;
    } cases[] = {
        {32, 1, 500, true, 101, nullptr}, // map 3, area 2
        {31, 1, 500, true, 102, nullptr}, // another area: the every-map row
        {57, 2, 77, true, 103, nullptr},
        {41, 3, 9, true, 104, "得到多条记录"}, // two rows: the first
        {32, 1, 501, false, -5,
         "查询数据失败 SELECT * FROM  AIEEventData WHERE  mapid=-1 AND CreatorType=1 AND CreateID=501 "},
    };
    for (const Case& c : cases)
    {
        // A fresh log for each case keeps lines of an earlier case from matching.
        LogLines log;
        // The start value -5 is what the failing case expects back, which shows that a miss leaves
        // the result untouched.
        int32_t id = -5;
        EXPECT_EQ(FindAIEEventId(c.areaCode, c.creatorType, c.creatorId, id), c.found) << c.areaCode;
        EXPECT_EQ(id, c.id) << c.areaCode;
        if (c.logged)
            EXPECT_TRUE(log.Has(c.logged)) << c.areaCode;
        else
            EXPECT_TRUE(log.lines.empty()) << c.areaCode << ": " << (log.lines.empty() ? "" : log.lines[0]);
    }
}

TEST(AIRows, LogicFileOfAnNpcDefinition)
{
    UseFixtures();
    std::string file = "kept";
    EXPECT_TRUE(FindNpcLogicFile(10001, file));
    EXPECT_EQ(file, "guard.gml");
    file = "kept";
    EXPECT_FALSE(FindNpcLogicFile(10002, file)) << "its logic has no row";
    EXPECT_EQ(file, "kept");
    // The two misses fail at different steps: 10002 has a definition that leads to no logic row,
    // while 4 has no definition at all.
    EXPECT_FALSE(FindNpcLogicFile(4, file)) << "no definition";
    EXPECT_EQ(file, "kept");
}

TEST(AIRows, TheServerAndRunTablesOfLaterBrainsAreThere)
{
    UseFixtures();
    // The row constructor takes its key by address, so the ids must be variables and not literals.
    const int32_t uid = 500, zero = 0;
    TBDATA::CDBRow inst("k_g_server.mdb", "NpcInstInfo", 0, &uid, 0);
    ASSERT_TRUE(inst.IsValid());
    EXPECT_EQ(inst.GetInt(2), 32);
    TBDATA::CDBRow role("k_g_server.mdb", "rolessvp", 0, &uid, 0);
    ASSERT_TRUE(role.IsValid());
    EXPECT_EQ(role.GetInt(1), 800);
    TBDATA::CDBRow run("AIPack.mdb", "GameRunInfo", 0, &zero, 0);
    ASSERT_TRUE(run.IsValid());
    EXPECT_EQ(run.GetInt(1), 1);
}
} // namespace
