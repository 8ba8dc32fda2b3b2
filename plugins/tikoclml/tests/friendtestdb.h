#pragma once
// The database of the friend table tests: the local friend, message,
// war-team and family tables of k_g_server.mdb and GameUI.mdb, built in
// memory for TableCache, a listener that counts whole-row notices per key,
// and an owner item whose script functions write down what ran.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "friendtables.h"
#include "item.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace friendtestdb
{
using tbdatafixture::FieldSpec;
using tbdatafixture::TableBuilder;

inline FieldSpec intField(const char* name)
{
    return {name, DBTYPE_INTEGER, 4, true};
}
inline FieldSpec textField(const char* name)
{
    return {name, DBTYPE_VARCHAR, 32, false};
}

// Columns named c0, c1, ...: integers unless kinds says otherwise at that
// place ('s' text, 'b' 64-bit, 'f' single, 'd' double, 'i' integer).
inline TableBuilder table(const std::string& kinds)
{
    static std::vector<std::string> names;
    if (names.empty())
        for (int i = 0; i < 40; ++i)
            names.push_back("c" + std::to_string(i));
    std::vector<FieldSpec> fields;
    for (size_t i = 0; i < kinds.size(); ++i)
    {
        const char* name = names[i].c_str();
        switch (kinds[i])
        {
        case 's':
            fields.push_back(textField(name));
            break;
        case 'b':
            fields.push_back({name, DBTYPE_BIGINT, 8, true});
            break;
        case 'f':
            fields.push_back({name, DBTYPE_SINGLE, 4, true});
            break;
        case 'd':
            fields.push_back({name, DBTYPE_DOUBLE, 8, true});
            break;
        default:
            fields.push_back(intField(name));
            break;
        }
    }
    return TableBuilder(fields);
}

// References that keep rows in their tables: the database lets a row go
// with the last reference to it.
inline std::vector<xref<TBDATA::CDBRow>>& kept()
{
    static std::vector<xref<TBDATA::CDBRow>> rows;
    return rows;
}

// Every table gets one row keyed 999 (or "seed"), so none starts empty; the
// rows built here are kept for the whole run.
inline void define()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
    ASSERT_NE(store, nullptr);
    struct Spec
    {
        const char* db;
        const char* table;
        std::string kinds;
        std::vector<int> intKeys;
    };
    const std::string server = friendtables::kServerDb;
    const std::string ui = friendtables::kUiDb;
    const Spec specs[] = {
        {friendtables::kServerDb, "chatReceive", "iiisisss", {999}},
        {friendtables::kUiDb, "MsgChatReceive", "issis", {1, 2, 3}},
        {friendtables::kUiDb, "MsgRequestNew", "isssis", {2}},
        {friendtables::kUiDb, "FriendGroupName", "issss", {}},
        // jiveWarTeam: column 17 holds 64-bit numbers.
        {friendtables::kServerDb, "jiveWarTeam", "iisiiiiiiiiiiiiiib", {999}},
        // jiveWarTeamINI: a single (7), a double (8) and a 64-bit (15) column.
        {friendtables::kServerDb, "jiveWarTeamINI", "iisiiiifdiiiiiib", {999}},
        {friendtables::kServerDb, "jiveConsortia", "isiiiiiiiiiiiiii", {999}},
        {friendtables::kServerDb, "jiveConsortiaINI", "iisiiiiiiiiiiiiiiiiiiiiiiiiiiiii", {}},
        {friendtables::kServerDb, "jiveConsortiaApply", "isiiiii", {999}},
    };
    for (const Spec& s : specs)
    {
        TableBuilder t = table(s.kinds);
        for (int key : s.intKeys)
            t.row().set(0, int32_t(key));
        if (std::string(s.table) == "FriendGroupName")
            t.row().set(0, int32_t(1)).text(1, "g1").text(2, "g2").text(3, "g3").text(4, "g4");
        if (std::string(s.table) == "jiveConsortiaINI")
            for (int32_t key : {5, 6})
                t.row().set(0, key).set(30, int32_t(7)).set(31, int32_t(8));
        store->tables.emplace(std::make_pair(std::string(s.db), std::string(s.table)), t);
    }
    // FriendDT: text key; "blocked" has relation 2, "gone" relation 2 and
    // delete 1.
    TableBuilder friends = table("siiiisiiiii");
    friends.row().text(0, "seed").set(8, int32_t(999));
    friends.row().text(0, "blocked").set(7, int32_t(2)).set(8, int32_t(501));
    friends.row().text(0, "gone").set(7, int32_t(2)).set(8, int32_t(502)).set(10, int32_t(1));
    store->tables.emplace(std::make_pair(server, std::string("FriendDT")), friends);

    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    set->SetDBDriver("", friendtables::kServerDb, "Access", "", "");
    set->SetDBDriver("", friendtables::kUiDb, "Access", "", "");
    for (const Spec& s : specs)
        set->SetRowKey(s.db, s.table, 0, DBUSETYPE_NORMAL);
    set->SetRowKey(friendtables::kServerDb, "FriendDT", 0, DBUSETYPE_NORMAL);
    for (const Spec& s : specs)
    {
        std::vector<int> keys = s.intKeys;
        if (std::string(s.table) == "FriendGroupName")
            keys = {1};
        if (std::string(s.table) == "jiveConsortiaINI")
            keys = {5, 6};
        for (int key : keys)
        {
            kept().push_back(friendtables::OpenKeyRow(s.db, s.table, key, false));
            EXPECT_TRUE(kept().back()->IsValid()) << s.table << " " << key;
        }
    }
    for (const char* name : {"seed", "blocked", "gone"})
    {
        kept().push_back(friendtables::OpenFriendByName(name, false));
        EXPECT_TRUE(kept().back()->IsValid()) << name;
    }
}

inline xref<TBDATA::CDBRow> row(const char* db, const char* table, int32_t key)
{
    return friendtables::OpenKeyRow(db, table, key, false);
}
inline xref<TBDATA::CDBRow> serverRow(const char* table, int32_t key)
{
    return row(friendtables::kServerDb, table, key);
}

// Counts the whole-row notices (change kind -1) of a table, by key.
class Notices : public TBDATA::CDBEvent
{
public:
    Notices(const char* db, const char* table) : m_table(new TBDATA::CDBTable(db, table, false))
    {
        m_table->AddEvent(this, __FILE__, __LINE__);
    }
    ~Notices() override { m_table->DelEvent(this); }
    void OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int kind) override
    {
        if (kind == -1 && row)
            ++updates[row->GetInt(0)];
    }
    std::map<int, int> updates;

private:
    xref<TBDATA::CDBTable> m_table;
};

// An item whose script functions append "Name(args);" to its variable calls.
inline script::VREFT<Item> recordingOwner()
{
    script::VREFT<Item> owner(new Item());
    owner->lml("calls = \"\";"
               "void NoWarTeam() { calls = calls + \"NoWarTeam;\"; }"
               "void HaveWarTeam() { calls = calls + \"HaveWarTeam;\"; }"
               "void NoFamily() { calls = calls + \"NoFamily;\"; }"
               "void HaveFamily(f) { calls = calls + \"HaveFamily(\" + f + \");\"; }"
               "void ApplyCome() { calls = calls + \"ApplyCome;\"; }"
               "void AddMap(n, i) { calls = calls + \"AddMap(\" + n + \",\" + i + \");\"; }");
    return owner;
}
inline std::string calls(Item* owner)
{
    VREF v = owner->lml("return calls;");
    return v ? std::string(v->to_string()) : std::string("<none>");
}
} // namespace friendtestdb
