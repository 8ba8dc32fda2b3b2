// Role data from the network on arbitrary bytes: the three share-record
// readers and the packed field records, over the seven role tables of
// k_g_server.mdb (and role_pos_rote) in a small database of the fuzzer's
// own, defined as the unit tests define them. The first byte picks the reader (and, for the full record, the
// map type); the rest is the record, copied to a buffer of exactly its size.
//
// Checks: a record is refused exactly when its fields do not fit (worked
// out here on their own), and a refused one leaves every row as it was; an
// accepted share fills the rows it names, the extension answers the bytes
// it used; packed records are refused whole unless the size is a multiple
// of 8, rows no record names stay as they were, and no row's key changes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzcheck.h"
#include "gamecolumns.h"
#include "gamestatic/gamestatic.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xmem.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
struct World
{
    ShareDt dt;
    TBDATA::CDBRow pos;

    World()
    {
        // The trace service beside the program prints every level: the
        // rules' traces (below 1000) would only slow the runs down.
        ixprobe::getInstance()->setTraceLevel(1000);
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        const std::vector<gamecolumns::RoleTable> roleTables = gamecolumns::roleTables();
        std::vector<tbdatafixture::TestTable> tables;
        for (const gamecolumns::RoleTable& t : roleTables)
            tables.push_back({t.name, tbdatafixture::TableBuilder(t.fields), 0});
        check(tbdatafixture::addTestDatabase(CGameStatic::kServerDb, std::move(tables)));
        // A role whose rows are open before the first record (the tables
        // come in slot order).
        const int32_t user = 1, role = 2;
        for (int i = 0; i < ShareDt::kSlots; ++i)
        {
            dt.Slot(i).Open(CGameStatic::kServerDb, roleTables[size_t(i)].name, 0, i < 3 ? &user : &role, 1);
            check(dt.Slot(i).IsValid());
            dt.Slot(i).SetInt(4, 40 + i);
        }
        pos.Open(CGameStatic::kServerDb, "role_pos_rote", 0, &role, 1);
        pos.SetFloat(1, 1.5f);
    }

    // Every row as its bytes, the position row last.
    std::vector<std::string> images()
    {
        std::vector<std::string> out;
        for (int i = 0; i <= ShareDt::kSlots; ++i)
        {
            TBDATA::CDBRow& row = i < ShareDt::kSlots ? dt.Slot(i) : pos;
            xmem bytes(__FILE__, __LINE__, "image", 256, 256);
            if (row.IsValid())
                row.GetRowDataBuf(&bytes);
            out.emplace_back(row.IsValid() ? std::string(bytes.getBuf(), bytes.size()) : std::string("-"));
        }
        return out;
    }
};

// What the record's fields take, worked out on their own: the fixed parts
// and the texts, each up to its zero; 0 when they do not fit.
struct Layout
{
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool ok = true;

    void fixed(size_t bytes)
    {
        if (ok && n - at >= bytes)
            at += bytes;
        else
            ok = false;
    }
    void text()
    {
        if (!ok || at >= n)
        {
            ok = false;
            return;
        }
        const void* zero = std::memchr(p + at, 0, n - at);
        if (zero)
            at = size_t(static_cast<const uint8_t*>(zero) - p) + 1;
        else
            ok = false;
    }
    size_t used() const { return ok ? at : 0; }
};

int32_t int32At(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World;
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    std::vector<char> record(data + 1, data + size);
    const char* bytes = record.empty() ? nullptr : record.data();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    const size_t n = record.size();
    ShareDt& dt = world->dt;
    const std::vector<std::string> before = world->images();

    switch (pick % 4)
    {
    case 0:
    {
        const uint8_t mapType = uint8_t(pick / 4 % 9);
        const bool battle = CGameStatic::IsBattleMap(mapType) != 0;
        Layout l{p, n};
        l.fixed(4);
        l.text();
        l.text();
        l.fixed(4 + 28 + (battle ? 8 : 0) + 1 + 16 + 100);
        const int result = CGameStatic::SetShareDt(bytes, n, dt, world->pos, mapType);
        check(result == (l.used() ? 1 : 0));
        if (!result)
            break;
        check(dt.IsReady() && world->pos.IsValid() && dt.role_show.IsValid());
        check(dt.usersvp.GetInt(0) == int32At(p));
        check(dt.rolescp.GetInt(21) == mapType);
        // The looks are the last 100 bytes the record's fields took.
        static const int kLooks[25] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 16,
                                       17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29};
        for (int i = 0; i < 25; ++i)
            check(dt.role_show.GetInt(kLooks[i]) == int32At(p + l.used() - 100 + size_t(i) * 4));
        return 0;
    }
    case 1:
    {
        const bool result = CGameStatic::SetShareVlg(bytes, n, dt, world->pos);
        check(result == (n >= 14));
        if (!result)
            break;
        check(dt.IsReady() && dt.usersvp.GetInt(0) == int32At(p) && dt.rolesvp.GetInt(0) == int32At(p + 4));
        check(dt.rolescp.GetInt(21) == 2);
        return 0;
    }
    case 2:
    {
        Layout l{p, n};
        l.text();
        l.text();
        l.fixed(28 + 1 + 2 + 100);
        l.text();
        const int result = CGameStatic::SetVlgShareExt(bytes, n, dt, world->pos);
        check(size_t(result) == l.used());
        if (!result)
            break;
        if (std::strlen(bytes) < 60) // the column holds 64 bytes
            check(dt.rolesvp.GetString(3) && std::strcmp(dt.rolesvp.GetString(3), bytes) == 0);
        return 0;
    }
    default:
    {
        int32_t keys[ShareDt::kSlots];
        for (int s = 0; s < ShareDt::kSlots; ++s)
            keys[s] = dt.Slot(s).GetInt(0);
        const int result = CGameStatic::PackToRows(bytes, n, &dt);
        if (n % 8 != 0)
        {
            check(result == -1);
            break;
        }
        check(result == int(n / 8));
        // Rows no record names keep their bytes; a whole-number column that
        // a record names holds the last value written to it.
        auto rowOf = [&](size_t at)
        {
            char name[9];
            std::memcpy(name, p[at] == 'u' ? "userx" : "roles", 5);
            name[5] = char(p[at + 1]);
            std::memcpy(name + 6, "xx", 3);
            return CGameStatic::GetDbRow(&dt, name);
        };
        bool named[ShareDt::kSlots] = {};
        for (size_t i = 0; i + 8 <= n; i += 8)
            for (int s = 0; s < ShareDt::kSlots; ++s)
                named[s] = named[s] || rowOf(i) == &dt.Slot(s);
        const std::vector<std::string> after = world->images();
        for (int s = 0; s < ShareDt::kSlots; ++s)
            check(named[s] || after[size_t(s)] == before[size_t(s)]);
        check(after[ShareDt::kSlots] == before[ShareDt::kSlots]);
        for (size_t i = 0; i + 8 <= n; i += 8)
        {
            TBDATA::CDBRow* row = rowOf(i);
            const int column = p[i + 2];
            bool last = true;
            for (size_t j = i + 8; j + 8 <= n; j += 8)
                last = last && !(rowOf(j) == row && p[j + 2] == column);
            if (last && row && row->IsValid() && column > 0 && column < row->GetFieldCount() &&
                row->GetFieldType(column) == DBTYPE_INTEGER)
                check(row->GetInt(column) == int32At(p + i + 4));
        }
        // The key column is not the server's to change: a role's rows keep
        // their keys.
        for (int s = 0; s < ShareDt::kSlots; ++s)
            check(dt.Slot(s).GetInt(0) == keys[s]);
        return 0;
    }
    }
    // Refused: nothing changed.
    check(world->images() == before);
    return 0;
}
