// Decision logs: their lines, the logs the manager keeps, and log files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "fakenpc.h"

namespace
{
namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
struct LogFiles : ::testing::Test
{
    // The process id and the test name make the path unique, so tests running in parallel
    // processes do not share a folder. The folder is emptied first in case an earlier run with the
    // same id left files behind.
    LogFiles()
    {
        dir = fs::temp_directory_path() /
              ("mindcore_log_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~LogFiles() override
    {
        // The limit is static and outlives the test, so a test that lowers it would otherwise
        // affect those that run after it.
        AINpcLog::SetLogFileLimit(limit);
        fs::remove_all(dir);
    }
    std::string Name(const char* leaf) const { return (dir / leaf).string(); }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
    // Read when the fixture is built, before a test body can change the limit; the destructor puts
    // this value back.
    size_t limit = AINpcLog::GetLogFileLimit();
};

TEST(AINpcLog, ALineShowsTheTermsOfItsScore)
{
    AINpcLog log(3);
    // The arguments are kind, id, NPC value, event value, distance, angle, weight and score. The
    // score is stored as passed: the printed terms would give (50 + 30 + 40) * 2 = 240, not 45.
    ASSERT_TRUE(log.AddLogInfo(4, 12, 50, 30, 100, 1.0f, 2, 45));
    LogInfo top;
    ASSERT_TRUE(log.FindMaxNpcLog(top));
    EXPECT_EQ(top.kind, 4);
    EXPECT_EQ(top.id, 12);
    EXPECT_EQ(top.score, 45.0f);
    // The printed distance term takes in the angle: (1000 - (100 + 1 * 100)) * 0.05.
    EXPECT_EQ(top.text, "[饥饿] [事件ID=12] [( 50.000000 + 30.000000 + ( 40.000000=(100.000000,1.000000 ) * "
                        "2.000000 = 45.000000]\n");
    // Six bytes are two brackets around two characters of two bytes each. In UTF-8 the same label
    // would take eight.
    EXPECT_EQ(top.text.substr(0, 6), "[\xBC\xA2\xB6\xF6]") << "GBK";

    const char* labels[] = {"[无聊]", "[好奇]", "[荣誉]", "[安全]", "[饥饿]", "[口渴]", "[虚弱]", "[仇恨]"};
    for (int kind = 0; kind < 8; ++kind)
    {
        // Lines are keyed by score, so each kind gets a score of its own, 100 to 107, to keep its
        // line apart from the others.
        log.AddLogInfo(kind, 1, 0, 0, 0, 0, 0, 100.0f + kind);
        EXPECT_EQ(log.lines[100.0f + kind].text.rfind(labels[kind], 0), 0u) << kind;
    }
    log.AddLogInfo(8, 1, 0, 0, 0, 0, 0, -1);
    EXPECT_EQ(log.lines[-1].text, "") << "no format for kind 8";
}

TEST(AINpcLog, EqualScoresLeaveOneLineAndHugeValuesAreCut)
{
    AINpcLog log;
    EXPECT_EQ(log.npcId, -1);
    EXPECT_FALSE(log.FindMaxNpcLog(*std::make_unique<LogInfo>()));
    // Both lines score 7 and share one key, so the later one, with id 2, replaces the first.
    log.AddLogInfo(1, 1, 0, 0, 0, 0, 0, 7);
    log.AddLogInfo(2, 2, 0, 0, 0, 0, 0, 7);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[7].id, 2);

    // 3e38 is close to the largest float and prints with 39 digits before the point, so several of
    // them overrun the line size.
    log.AddLogInfo(3, 1, 3e38f, 3e38f, 3e38f, 0, 3e38f, 3e38f);
    const std::string& text = log.lines[3e38f].text;
    EXPECT_EQ(text.size(), AINpcLog::kLineBytes);
    EXPECT_EQ(text.rfind("[安全]", 0), 0u);
    EXPECT_EQ(text.back(), '\n') << "a cut line still ends its line";
    // The score 2e38 makes a third key next to 7 and 3e38. Three line ends in the whole text show
    // that no cut line runs into its neighbour.
    log.AddLogInfo(4, 1, 3e38f, 3e38f, 3e38f, 0, 3e38f, 2e38f);
    const std::string all = log.FormatText();
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3) << all;
    log.ClearMap();
    EXPECT_TRUE(log.lines.empty());
}

TEST(AILogManager, KeepsOneLogPerNpc)
{
    AILogManager logs;
    EXPECT_FALSE(logs.AddNpcLog(nullptr));
    // A log built without an id has npcId -1 and is refused, as null is.
    AIRefPtr<AINpcLog> anonymous(new AINpcLog);
    EXPECT_FALSE(logs.AddNpcLog(anonymous.get()));
    AIRefPtr<AINpcLog> a(new AINpcLog(4));
    AIRefPtr<AINpcLog> b(new AINpcLog(4));
    EXPECT_TRUE(logs.AddNpcLog(a.get()));
    // Same id as a, so b takes its place. The manager lets go of a, whose count falls back to the
    // 1 held by this test.
    EXPECT_TRUE(logs.AddNpcLog(b.get()));
    EXPECT_EQ(logs.FindNpcLog(4), b.get());
    EXPECT_EQ(a->refCount, 1);
    EXPECT_TRUE(logs.RemoveNpcLog(4));
    EXPECT_FALSE(logs.RemoveNpcLog(4));
    EXPECT_EQ(logs.FindNpcLog(4), nullptr);
    logs.AddNpcLog(a.get());
    logs.ClearNpcLog();
    EXPECT_TRUE(logs.logs.empty());
}

// The manager's logging: an NPC, food, and a hated player.
struct LoggedWorld : ::testing::Test
{
    LoggedWorld() : npc(1, 1000), player(50, 1, AIVector3(0, 0, 20))
    {
        npc.info.drives = AIAttr(0, 0, 100, 50, 100, 100, 12);
        npc.info.priority = AIPriority(1, 1, 1, 1, 1, 1, 2);
        npc.info.currentKind = 4;
        npc.info.AddDynamicHate(50, 6);
        // Set after AddDynamicHate so that the drive is exactly 12, whatever that call left in it.
        npc.info.drives.hate = 12;
        // Must come before the NPC is registered, because its static hate is copied from the table
        // at that moment.
        world.AddHateToTable(1000, 1, 5);
        // Must also come before registration: a record added while this is off gets no log.
        world.logEnabled = true;
        world.AddAINpcInfo(&player.info);
        world.AddAINpcInfo(&npc.info);
        auto food = MakeEvent(3, AIVector3(100, 0, 0), AIAttr(0, 0, 0, 30, 0, 0, 0));
        food->effectRadius = 10;
        world.AddAIEvent(food.get());
        npc.npc.dir = 0.5f;
    }
    AIManager world;
    TestNpc npc;
    TestNpc player;
};

TEST_F(LoggedWorld, EachTickRewritesTheLinesOfEveryCandidate)
{
    ASSERT_TRUE(npc.info.log);
    EXPECT_EQ(world.logs->FindNpcLog(1), npc.info.log.get());
    EXPECT_TRUE(player.info.log) << "every record registered while logging gets one";
    world.UpdateAI(1);

    std::map<float, LogInfo> lines;
    // Fetching the map moves the lines out of the log, so a second fetch needs another tick to
    // fill it again.
    ASSERT_TRUE(npc.info.GetAILogMap(lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(npc.info.log->lines.empty()) << "the lines were handed over";

    // The map is ordered by score, so the food with 125 comes first and the hated player with 144
    // last.
    const LogInfo& food = lines.begin()->second;
    EXPECT_EQ(food.kind, 4);
    EXPECT_EQ(food.id, 3);
    // (1000 - 100) * 0.05 = 45, plus 50 and 30, times weight 1. The angle of 0.5 is logged but has
    // no part in the score.
    EXPECT_EQ(food.score, 125.0f);
    EXPECT_EQ(food.npcValue, 50.0f);
    EXPECT_EQ(food.eventValue, 30.0f);
    EXPECT_EQ(food.distance, 100.0f);
    EXPECT_FLOAT_EQ(food.angle, 0.5f) << "facing 0.5 rad off the event's direction";
    EXPECT_EQ(food.weight, 1.0f);

    const LogInfo& hate = lines.rbegin()->second;
    EXPECT_EQ(hate.kind, 7);
    EXPECT_EQ(hate.id, 50);
    EXPECT_EQ(hate.npcValue, 12.0f) << "the NPC's hate drive";
    EXPECT_EQ(hate.eventValue, 11.0f) << "static 5 plus dynamic 6";
    EXPECT_EQ(hate.distance, 20.0f);
    EXPECT_EQ(hate.angle, 0.0f);
    EXPECT_EQ(hate.weight, 2.0f);
    // 49 + 11 + 12 = 72, doubled by the weight to 144.
    EXPECT_EQ(hate.score, ((1000.0f - 20) * 0.05f + 11 + 12) * 2);

    world.UpdateAI(1);
    // The entry already present must survive, as the texts are appended behind it.
    std::vector<std::string> texts{"before"};
    ASSERT_TRUE(npc.info.GetAILogVector(texts));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].rfind("[仇恨] [事件ID=50]", 0), 0u) << "highest score first";
    EXPECT_EQ(texts[2].rfind("[饥饿] [事件ID=3]", 0), 0u);
}

TEST_F(LoggedWorld, NpcsRegisteredWhileLoggingIsOffHaveNoLog)
{
    // The NPC of the fixture was registered earlier and keeps its log, which must stay empty; the
    // one added from here on gets none.
    world.logEnabled = false;
    TestNpc quiet(2);
    world.AddAINpcInfo(&quiet.info);
    world.UpdateAI(1);
    std::vector<std::string> texts;
    EXPECT_FALSE(quiet.info.GetAILogVector(texts));
    EXPECT_EQ(world.logs->FindNpcLog(2), nullptr);
    EXPECT_TRUE(npc.info.log->lines.empty()) << "nothing is logged while the switch is off";
}

TEST_F(LoggedWorld, AnNpcThatLeavesTakesItsLogAlong)
{
    world.UpdateAI(1);
    AINpcLog* log = npc.info.log.get();
    EXPECT_TRUE(world.RemoveAINpcInfo(1));
    EXPECT_EQ(world.logs->FindNpcLog(1), nullptr);
    EXPECT_EQ(npc.info.log.get(), log);
    // The manager has dropped its reference and the record is the one holder left, so the two
    // lines can still be read after the NPC is gone.
    EXPECT_EQ(log->refCount, 1);
    EXPECT_EQ(log->lines.size(), 2u);
    world.AddAINpcInfo(&player.info);
    EXPECT_TRUE(world.ClearAINpcInfo());
    EXPECT_TRUE(world.logs->logs.empty());
}

TEST_F(LogFiles, LinesAreAppendedLowestScoreFirst)
{
    AINpcLog log(1);
    // Score 20 is added before 10, yet the file starts with 10, since the order comes from the
    // map. Writing does not clear the log, so the second call appends the same block again.
    log.AddLogInfo(5, 2, 0, 0, 0, 0, 0, 20);
    log.AddLogInfo(4, 1, 0, 0, 0, 0, 0, 10);
    const std::string name = Name("ai.log");
    log.PrintfLogToDisk(name.c_str());
    log.PrintfLogToDisk(name.c_str());
    const std::string once = log.lines[10].text + log.lines[20].text;
    EXPECT_EQ(Read(name), once + once);
}

TEST_F(LogFiles, AManagerWritesEveryNpcIntoOneFileInIdOrder)
{
    AILogManager logs;
    for (int id : {9, 3})
    {
        // No AIRefPtr holds the log here; the manager's reference keeps it alive after AddNpcLog.
        AINpcLog* log = new AINpcLog(id);
        log->AddLogInfo(1, id, 0, 0, 0, 0, 0, 1);
        logs.AddNpcLog(log);
    }
    // A GBK name is written under its UTF-8 form.
    const std::string name = (dir.string() + "/") + "决策.log";
    logs.PrintfLogToDisk(name.c_str());
    EXPECT_EQ(Read(dir / fs::path(u8"决策.log")),
              logs.FindNpcLog(3)->lines[1].text + logs.FindNpcLog(9)->lines[1].text);
}

TEST_F(LogFiles, AFileThatCannotBeOpenedIsSkipped)
{
    AINpcLog log(1);
    log.AddLogInfo(1, 1, 0, 0, 0, 0, 0, 1);
    // The calls just have to return, and a missing parent folder must not be created along the
    // way.
    log.PrintfLogToDisk(Name("missing/ai.log").c_str());
    log.PrintfLogToDisk(dir.string().c_str()); // a folder
    log.PrintfLogToDisk(nullptr);
    log.PrintfLogToDisk("");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(LogFiles, AFileAtItsLimitGrowsNoFurther)
{
    AINpcLog log(1);
    log.AddLogInfo(1, 1, 0, 0, 0, 0, 0, 1);
    const size_t lineBytes = log.FormatText().size();
    // Room for two blocks of one line each. The third call would reach three and must write
    // nothing.
    AINpcLog::SetLogFileLimit(lineBytes * 2);
    const std::string name = Name("ai.log");
    log.PrintfLogToDisk(name.c_str());
    log.PrintfLogToDisk(name.c_str());
    log.PrintfLogToDisk(name.c_str());
    EXPECT_EQ(fs::file_size(name), lineBytes * 2) << "whole blocks only, up to the limit";
}

// A write the system cuts short (here: the process's file size limit) takes
// back what it added, so the file keeps only whole blocks.
TEST_F(LogFiles, AFailedWriteLeavesTheFileAsItWas)
{
    AINpcLog log(1);
    // Distinct scores keep ten separate lines, which makes a block longer than the 100 bytes
    // allowed below.
    for (int i = 0; i < 10; ++i)
        log.AddLogInfo(1, i, 0, 0, 0, 0, 0, float(i));
    const std::string name = Name("ai.log");
    log.PrintfLogToDisk(name.c_str());
    const std::string before = Read(name);

    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets write fail with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    // The second block can start but not finish: 100 bytes fit, then the write fails. Lowering
    // just the soft limit lets the process raise it again afterwards.
    tight.rlim_cur = before.size() + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    log.PrintfLogToDisk(name.c_str());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(Read(name), before);
}
} // namespace
