// State entry of the character state machine.
//
// BM_EnterState: 1,000 player machines, each entering the next of 16 states
// in turn (classes 1, 2, 3, 4 and 9), through KsFsm::EnterState: the
// statedef row by its key, its relation set and its four input rows read
// through TableCache (the role database whole in memory, as the game keeps
// it), the state object made, initialised, given its row and entered; the
// state it replaces is deleted. The peer does the same keyed reads through
// SQLite prepared statements on an in-memory copy of the same database
// (every column of the statedef row, the input rows by an index on their
// state column) and a plain new of the same state class, deleting the one
// before. Reports enter_ns and sqlite_ns per entry and enter_over_sqlite
// (the target asks at most 1).
//
// The machine traces each entry and its input rows, as in the game; the
// trace goes where the launcher sends it, to a file through the core's
// buffer, while the entries are timed. The level traces are off, as a
// player's client runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "dataset.h"
#include "item.h"
#include "ixprobe.h"
#include "ksfsm.h"
#include "ksstatebase.h"
#include "qfxtrace.h"
#include "tbdata.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
constexpr int kMachines = 1000;
constexpr int kStates = 16;
constexpr int kInputsPerState = 4;
constexpr int kClasses[] = {1, 2, 3, 4, 9};
const char kDb[] = "fsmbench.mdb";

int classOf(int index)
{
    return kClasses[(index - 1) % 5];
}

bool exec(sqlite3* db, const std::string& sql)
{
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The role database as the game's stand-in file: the statedef columns the
// machine and the states read, and the input rows of every state.
bool writeDatabase(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    bool ok = exec(db, "BEGIN") &&
              exec(db, "CREATE TABLE statedef (c0 INTEGER PRIMARY KEY, c1 INTEGER, c2 INTEGER, c3 INTEGER, "
                       "c4 SINGLE, c5 SINGLE, c6 TEXT(255), c7 TEXT(255), c8 INTEGER, c9 INTEGER, c10 SINGLE, "
                       "c11 INTEGER, c12 YESNO, c13 SINGLE, c14 SINGLE, c15 INTEGER, c16 TEXT(255), c17 INTEGER, "
                       "c18 INTEGER, c19 INTEGER, c20 INTEGER, c21 SINGLE, c22 SINGLE)") &&
              exec(db, "CREATE TABLE stateinputcondition (c0 INTEGER PRIMARY KEY, c1 INTEGER, c2 INTEGER, "
                       "c3 INTEGER, c4 INTEGER, c5 TEXT(255), c6 INTEGER, c7 INTEGER)") &&
              exec(db, "CREATE INDEX inputstate ON stateinputcondition (c6)");
    int id = 1;
    for (int s = 1; ok && s <= kStates; ++s)
    {
        ok = exec(db, "INSERT INTO statedef VALUES (" + std::to_string(s) + ", 0, 0, 1000, 0.1, 0.5, '', '', " +
                          std::to_string(classOf(s)) + ", 0, 0.2, 0, 0, 0.3, 0.6, " + std::to_string(s % 3) +
                          ", '', 0, 0, 0, 0, 0.1, 0.4)");
        for (int i = 0; ok && i < kInputsPerState; ++i, ++id)
            ok = exec(db, "INSERT INTO stateinputcondition VALUES (" + std::to_string(id) + ", " +
                              std::to_string(i) + ", " + std::to_string(i) + ", " +
                              std::to_string(s % kStates + 1) + ", 2, '', " + std::to_string(s) + ", 1)");
    }
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

struct World
{
    std::string folder;
    std::string file;
    script::VREFT<Item> root;
    std::vector<KsFsm*> machines;
    bool ready = false;
    // The database copy and the trace (tens of megabytes) go with the run.
    ~World()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
};

World& world()
{
    static World w = []
    {
        World made;
        made.folder =
            (std::filesystem::temp_directory_path() / ("ksc-fsm-bench-" + std::to_string(getpid()))).string() + "/";
        std::filesystem::remove_all(made.folder);
        std::filesystem::create_directories(made.folder);
        made.file = made.folder + kDb;
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        if (!set || !writeDatabase(made.file))
            return made;
        set->SetAdoDbPath(made.folder.c_str());
        set->SetDBDriver("", kDb, "Access", "", "");
        set->SetRowKey(kDb, "statedef", 0, DBUSETYPE_BUF);
        set->SetRowKey(kDb, "stateinputcondition", 0, DBUSETYPE_BUF);
        if (!set->SetRelation("stateinputcondition", kDb, "statedef", 0, kDb, "stateinputcondition", 6, true))
            return made;
        made.root = new Item();
        for (int i = 0; i < kMachines; ++i)
        {
            auto* body = new Item();
            body->setObjectType(1);
            body->setParent(made.root.get(), nullptr);
            auto* fsm = new KsFsm();
            fsm->setParent(body, nullptr);
            fsm->SetDatabase(kDb);
            fsm->SetRoleId(i + 1);
            fsm->SetStatePrint(0);
            made.machines.push_back(fsm);
        }
        made.ready = true;
        return made;
    }();
    return w;
}

struct Peer
{
    sqlite3* db = nullptr;
    sqlite3_stmt* row = nullptr;
    sqlite3_stmt* inputs = nullptr;
    std::vector<std::unique_ptr<KsStateBase>> states;
    ~Peer()
    {
        sqlite3_finalize(row);
        sqlite3_finalize(inputs);
        sqlite3_close(db);
    }
    bool open(const std::string& file)
    {
        states.resize(kMachines);
        sqlite3* disk = nullptr;
        bool copied = sqlite3_open_v2(file.c_str(), &disk, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                      sqlite3_open(":memory:", &db) == SQLITE_OK;
        if (copied)
        {
            sqlite3_backup* b = sqlite3_backup_init(db, "main", disk, "main");
            copied = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
            sqlite3_backup_finish(b);
        }
        sqlite3_close(disk);
        return copied &&
               sqlite3_prepare_v2(db, "SELECT * FROM statedef WHERE c0=?", -1, &row, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(db, "SELECT * FROM stateinputcondition WHERE c6=?", -1, &inputs, nullptr) ==
                   SQLITE_OK;
    }
    // The row's columns, its input rows, and the state made: what the
    // machine reads and makes for one entry. Answers a checksum.
    long enter(int machine, int index)
    {
        long sum = 0;
        sqlite3_bind_int(row, 1, index);
        int cls = 0;
        if (sqlite3_step(row) == SQLITE_ROW)
        {
            const int n = sqlite3_column_count(row);
            for (int c = 0; c < n; ++c)
            {
                if (sqlite3_column_type(row, c) == SQLITE_TEXT)
                    sum += sqlite3_column_bytes(row, c);
                else
                    sum += long(sqlite3_column_double(row, c));
            }
            cls = sqlite3_column_int(row, 8);
        }
        sqlite3_reset(row);
        sqlite3_bind_int(inputs, 1, index);
        while (sqlite3_step(inputs) == SQLITE_ROW)
            sum += sqlite3_column_int(inputs, 1) + sqlite3_column_int(inputs, 2) + sqlite3_column_int(inputs, 3) +
                   sqlite3_column_int(inputs, 4) + sqlite3_column_int(inputs, 7);
        sqlite3_reset(inputs);
        states[machine].reset();
        if (const KsFsm::StateCreator* creator = KsFsm::CreatorOf(cls))
            states[machine].reset(creator->create());
        return sum;
    }
};

void BM_EnterState(benchmark::State& state)
{
    World& w = world();
    Peer peer;
    if (!w.ready || !peer.open(w.file))
    {
        state.SkipWithError("the role database could not be made");
        return;
    }
    // The trace to a file, buffered, as the launcher runs the game.
    std::fflush(stdout);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int traceFile = ::open((w.folder + "trace.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(traceFile, STDOUT_FILENO);
    ::close(traceFile);
    _qfxSetTraceBuffered(1);
    ixprobe* probe = ixprobe::getInstance();
    const unsigned threshold = probe->getTraceLevel();
    probe->setTraceLevel(100000);
    using Clock = std::chrono::steady_clock;
    double oursNs = 0, peerNs = 0;
    long entries = 0, failed = 0, sum = 0;
    int next = 0;
    for (auto _ : state)
    {
        const int index = next % kStates + 1;
        ++next;
        const auto t0 = Clock::now();
        for (KsFsm* fsm : w.machines)
        {
            fsm->Queue().assign(1, index);
            if (!fsm->EnterState(index, 1.0f, 1.0f, 1.0f))
                ++failed;
            fsm->DeleteRetired();
        }
        const auto t1 = Clock::now();
        for (int m = 0; m < kMachines; ++m)
            sum += peer.enter(m, index);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(sum);
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        entries += kMachines;
    }
    probe->setTraceLevel(threshold);
    _qfxSetTraceBuffered(0);
    std::fflush(stdout);
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    if (failed)
        state.SkipWithError("a machine refused an entry");
    const double n = double(entries);
    state.counters["enter_ns"] = oursNs / n;
    state.counters["sqlite_ns"] = peerNs / n;
    state.counters["enter_over_sqlite"] = peerNs > 0 ? oursNs / peerNs : 0;
    state.counters["input_rows"] = double(w.machines[0]->InputRows().size());
}
BENCHMARK(BM_EnterState)->Unit(benchmark::kMillisecond);
} // namespace
BENCHMARK_MAIN();
