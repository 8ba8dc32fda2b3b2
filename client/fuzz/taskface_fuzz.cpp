// The server's task list on arbitrary text, over a TaskUI table of game.mdb
// in a small database of the fuzzer's own holding the rows of tasks 0 to 9.
//
// Checks: each row ends as the last entry naming its task with at least two
// ':' parts set it (column 9 a, column 4 c or 0, column 2 true), worked out
// here on its own; a task no such entry names keeps its row as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzzcheck.h"
#include "gamestatic/gamestatic3d.h"
#include "tbdatafixture.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
constexpr int kTasks = 10;

struct Values
{
    bool filled;
    int32_t a, c;
};

struct World
{
    TBDATA::CDBRow rows[kTasks];

    World()
    {
        ixprobe::getInstance()->setTraceLevel(1000);
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        std::vector<tbdatafixture::FieldSpec> fields;
        static const char* names[] = {"id", "c1", "filled", "c3", "c", "c5", "c6", "c7", "c8", "a"};
        for (int i = 0; i < 10; ++i)
            fields.push_back(i == 2 ? tbdatafixture::FieldSpec{names[i], DBTYPE_BOOLEAN, 2, true}
                                    : tbdatafixture::FieldSpec{names[i], DBTYPE_INTEGER, 4, true});
        std::vector<tbdatafixture::TestTable> tables;
        tables.push_back({"TaskUI", tbdatafixture::TableBuilder(fields), 0});
        check(tbdatafixture::addTestDatabase("game.mdb", std::move(tables)));
        for (int32_t id = 0; id < kTasks; ++id)
        {
            rows[id].Open("game.mdb", "TaskUI", 0, &id, 1);
            check(rows[id].IsValid());
        }
    }
    void reset()
    {
        for (TBDATA::CDBRow& r : rows)
        {
            r.SetBOOL(2, false);
            r.SetInt(4, -7);
            r.SetInt(9, -7);
        }
    }
};

std::vector<std::string> split(const std::string& text, char separator, bool dropEmpty)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;)
    {
        const size_t at = text.find(separator, start);
        const std::string piece = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!dropEmpty || !piece.empty())
            out.push_back(piece);
        if (at == std::string::npos)
            return out;
        start = at + 1;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World;
    world->reset();
    // The text ends at its first NUL, as a C string from the script does.
    const std::string text =
        size ? std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size))
             : std::string();

    SetTaskFaceInfo(text.c_str());

    std::map<int, Values> want;
    for (const std::string& entry : split(text, ';', true))
    {
        const int id = std::atoi(entry.c_str());
        const std::vector<std::string> parts = split(entry, ':', false);
        if (id < 0 || id >= kTasks || parts.size() < 2)
            continue;
        want[id] = Values{true, std::atoi(parts[1].c_str()), parts.size() >= 4 ? std::atoi(parts[3].c_str()) : 0};
    }
    for (int id = 0; id < kTasks; ++id)
    {
        const auto it = want.find(id);
        const Values v = it != want.end() ? it->second : Values{false, -7, -7};
        const TBDATA::CDBRow& r = world->rows[id];
        check(r.GetBOOL(2) == v.filled);
        check(r.GetInt(9) == v.a);
        check(r.GetInt(4) == v.c);
    }
    return 0;
}
