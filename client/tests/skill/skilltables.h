#pragma once
// The skill tests' tables, built in memory once for the program:
// k_g_server.mdb's rolesvp (c2 the database-name flag, c39 the skill binary
// up to the column's 64 KiB) and rolescp (c5 the class, c6 the class
// database's name); the class databases a007user.mdb (flag 1) and
// a057user.mdb (flag 0, class 7) with SkillDef (c9 cooldown seconds, c13 use
// kind as text) and SkillLev (c5 cost, c11 check script).
//
// Class 7's skills: index 1 (10 s, kind 1), index 2 (5 s, kind 0), index 5
// (no cooldown, kind empty) whose level 2 has the check script "allow;"
// (the own body's variable decides). SkillDef rows are in the order 1, 2, 5.
// a057user.mdb has index 1 only, with a cooldown of 30 s, so a test sees
// which database was read.
#include <mutex>
#include <string>

#include "gamecolumns.h"
#include "tbdatafixture.h"

namespace skilltables
{
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kClassDb[] = "a007user.mdb";
inline constexpr char kOtherDb[] = "a057user.mdb";

struct DefRow
{
    int32_t index;
    int32_t seconds;
    const char* kind;
};
inline const DefRow kDefRows[] = {{1, 10, "1"}, {2, 5, "0"}, {5, 0, ""}};

struct LevRow
{
    int32_t code;
    int32_t cost;
    const char* check;
};
inline const LevRow kLevRows[] = {
    {700101, 2, ""}, {700102, 3, ""},       {700103, 4, ""},   {700201, 1, ""},
    {700501, 1, ""}, {700502, 2, "allow;"}, {700503, 3, "ab"},
};

inline bool define()
{
    static bool ok = false;
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            using gamecolumns::columns;
            using gamecolumns::kText;
            using tbdatafixture::TableBuilder;
            tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
            CDBSetInterface* set = TBDATA::GetDBSetInterface();
            if (!store || !set)
                return;
            std::vector<tbdatafixture::FieldSpec> svp =
                columns(40, {{39, {"", DBTYPE_VARBINARY, 0xFFFF, false}}});
            if (!tbdatafixture::addTestDatabase(kServerDb,
                                                {{"rolesvp", TableBuilder(svp), 0},
                                                 {"rolescp", TableBuilder(columns(7, {{6, kText}})), 0}}))
                return;
            for (const char* db : {kClassDb, kOtherDb})
            {
                const bool main = std::string(db) == kClassDb;
                TableBuilder def(columns(14, {{13, kText}}));
                for (const DefRow& r : kDefRows)
                {
                    if (!main && r.index != 1)
                        continue;
                    def.row().set(0, r.index).set(9, main ? r.seconds : int32_t(30)).text(13, r.kind);
                }
                TableBuilder lev(columns(12, {{11, kText}}));
                for (const LevRow& r : kLevRows)
                    lev.row().set(0, r.code).set(5, r.cost).text(11, r.check);
                store->tables.emplace(std::make_pair(std::string(db), std::string("SkillDef")), def);
                store->tables.emplace(std::make_pair(std::string(db), std::string("SkillLev")), lev);
                tbdatafixture::defineDatabase(db);
                set->SetRowKey(db, "SkillDef", 0, DBUSETYPE_BUF);
                set->SetRowKey(db, "SkillLev", 0, DBUSETYPE_BUF);
            }
            ok = true;
        });
    return ok;
}
} // namespace skilltables
