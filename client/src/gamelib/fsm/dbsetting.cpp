/*
 * Collects database definitions from scripts, refuses those that clash with earlier ones or name
 * something undeclared, and replays the collected set onto databases named later. Script calls
 * enter through the member table, whose entries check the argument count and hand over to the
 * DbSetting methods that check and store. ApplyMdb then walks the stored lists for each database
 * and sends them through DbSetOperations::Current(), which reaches the TBDATA interface or a
 * replacement. Row keys have to be declared before the relations that use their tables, and
 * relations before the groups that name them. The database folder alone bypasses the lists and
 * goes out at once.
 */
#include "gamelib/fsm/dbsetting.h"

#include <algorithm>

#include "dbsetinterface.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "tbdata.h"

namespace
{
using script::MemberArgs;
using script::Ret;

DbSetOperations g_forward;
// Null means no replacement is installed, so Current() falls back to g_forward. The pointer is not
// owned: whoever installs an object keeps it alive until it is replaced.
DbSetOperations* g_current = nullptr;

// Asked for anew on each call instead of being cached. Each forwarding method tests the result and
// drops its call silently when there is no interface.
CDBSetInterface* setInterface()
{
    return TBDATA::GetDBSetInterface();
}

// Shared by SetRelateGroup and ApplyMdb, so relation lists and database lists follow the same
// splitting rule.
std::vector<std::string> membersOf(const std::string& list)
{
    std::vector<std::string> out;
    SplitQuotedStd(list.c_str(), ',', out, true);
    return out;
}
} // namespace

void DbSetOperations::SetAdoDbPath(const char* path)
{
    if (CDBSetInterface* s = setInterface())
        s->SetAdoDbPath(path);
}

void DbSetOperations::SetRowKey(const char* db, const char* table, int field, uint8_t kind)
{
    // The interface takes a 16-bit field index, so only 0 to 65535 arrives unchanged.
    if (CDBSetInterface* s = setInterface())
        s->SetRowKey(db, table, static_cast<uint16_t>(field), kind);
}

void DbSetOperations::SetDBDriver(const char* source, const char* db, const char* kind, const char* user,
                                  const char* password)
{
    if (CDBSetInterface* s = setInterface())
        s->SetDBDriver(source, db, kind, user, password);
}

void DbSetOperations::SetRelation(const char* name, const char* sourceDb, const char* sourceTable, int sourceField,
                                  const char* dimensionDb, const char* dimensionTable, int dimensionField)
{
    if (CDBSetInterface* s = setInterface())
        s->SetRelation(name, sourceDb, sourceTable, sourceField, dimensionDb, dimensionTable, dimensionField, true);
}

void DbSetOperations::SetRelateSum(const char* name, const char* members, const char* db)
{
    if (CDBSetInterface* s = setInterface())
        s->SetRelateSum(name, members, db);
}

void DbSetOperations::SetRelateLink(const char* name, const char* members, const char* db)
{
    if (CDBSetInterface* s = setInterface())
        s->SetRelateLink(name, members, db);
}

DbSetOperations& DbSetOperations::Current()
{
    return g_current ? *g_current : g_forward;
}

// Answers null when the forwarding operations were in use, and passing null restores them. A
// caller can therefore save the result and hand it to a second call to undo the first.
DbSetOperations* DbSetOperations::Replace(DbSetOperations* with)
{
    DbSetOperations* previous = g_current;
    g_current = with;
    return previous;
}

// Built once, on the first call, and shared afterwards. The entries test the argument count before
// they read an argument, and a refusal by the item becomes Ret::err() for the script.
const script::MemberTable& DbSetting::scriptMemberTable()
{
    using M = script::Members<DbSetting>;
    static const script::MemberTable t = script::MemberTable::make<DbSetting, Item>({
        M::method("SetRowKey",
                  [](DbSetting& d, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // Without a kind the table is declared with kind 0.
                      const uint8_t kind = a.count() >= 3 ? static_cast<uint8_t>(a.toLong(2)) : 0;
                      return d.SetRowKey(std::string(a.text(0)), static_cast<int>(a.toLong(1)), kind) ? Ret::ok()
                                                                                                       : Ret::err();
                  })
            .doc("(table, field index[, key kind]) the table's row key; once per table"),
        M::method("SetRelation",
                  [](DbSetting& d, MemberArgs& a)
                  {
                      if (a.count() < 5)
                          return Ret::err();
                      // The texts are copied into the definition's own strings, so it does not
                      // depend on the arguments once the call has returned.
                      DbRelationDef r;
                      r.name = a.text(0);
                      r.sourceTable = a.text(1);
                      r.sourceField = static_cast<int32_t>(a.toLong(2));
                      r.dimensionTable = a.text(3);
                      r.dimensionField = static_cast<int32_t>(a.toLong(4));
                      return d.SetRelation(r) ? Ret::ok() : Ret::err();
                  })
            .doc("(name, source table, source field, dimension table, dimension field) a plain relation; both "
                 "tables need their row keys"),
        M::method("SetRelateLink",
                  [](DbSetting& d, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The last argument picks the list: true stores a chain in m_links, false a
                      // combined set in m_sums. The checks are the same for both.
                      return d.SetRelateGroup(std::string(a.text(0)), std::string(a.text(1)), true) ? Ret::ok()
                                                                                                    : Ret::err();
                  })
            .doc("(name, members) a chain of relations declared before, names separated by commas (quotes keep "
                 "commas)"),
        M::method("SetRelateSum",
                  [](DbSetting& d, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      return d.SetRelateGroup(std::string(a.text(0)), std::string(a.text(1)), false) ? Ret::ok()
                                                                                                     : Ret::err();
                  })
            .doc("(name, members) a combined set of relations declared before"),
        M::method("SetAdoDbPath",
                  [](DbSetting&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Takes effect immediately and is not stored, so ApplyMdb does not repeat
                      // it.
                      DbSetOperations::Current().SetAdoDbPath(a.cstr(0));
                      return Ret::ok();
                  })
            .doc("(folder) the folder the databases are read from"),
        M::method("SetDBWorkSpaceCount", [](DbSetting&, MemberArgs&) { return Ret::ok(); })
            .doc("accepted for old scripts; no effect"),
        M::method("ApplyMdb",
                  [](DbSetting& d, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // ApplyMdb reports nothing back, so the script gets the OK answer whenever
                      // an argument is present.
                      d.ApplyMdb(std::string(a.text(0)));
                      return Ret::ok();
                  })
            .doc("(databases) applies every definition to each database of the comma-separated list, in order"),
    });
    return t;
}

DbSetting::DbSetting() = default;

DbSetting::~DbSetting() = default;

void DbSetting::update()
{
    xprobescope scope(__FILE__, __LINE__, "DbSetting::update");
    Item::update();
}

// Compares names exactly, upper and lower case included. The entries are held by pointer, so the
// answer stays valid while further keys are added.
const DbRowKeyDef* DbSetting::rowKeyOf(const std::string& table) const
{
    for (const auto& k : m_rowKeys)
        if (k->table == table)
            return k.get();
    return nullptr;
}

// Plain relations, chains and combined sets share this one list of names, so a name can be used
// once across all three kinds.
bool DbSetting::nameTaken(const std::string& name) const
{
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

// The first definition stands. After ("a", 0), a second call with ("a", 2) is refused and the
// alert names field 0; an identical repeat is refused too.
bool DbSetting::SetRowKey(const std::string& table, int field, uint8_t kind)
{
    if (const DbRowKeyDef* earlier = rowKeyOf(table))
    {
        alert("表%s已经定义过主键,上次的定义为第%d个字段", table.c_str(), earlier->field);
        return false;
    }
    m_rowKeys.push_back(std::make_unique<DbRowKeyDef>(DbRowKeyDef{table, field, kind}));
    return true;
}

// All three checks come before the first push_back, so a refused relation leaves both lists as
// they were.
bool DbSetting::SetRelation(const DbRelationDef& relation)
{
    if (nameTaken(relation.name))
    {
        alert("已经定义过关系%s", relation.name.c_str());
        return false;
    }
    if (!rowKeyOf(relation.sourceTable))
    {
        alert("数据源表%s没有定义主键", relation.sourceTable.c_str());
        return false;
    }
    if (!rowKeyOf(relation.dimensionTable))
    {
        alert("维度表%s没有定义主键", relation.dimensionTable.c_str());
        return false;
    }
    // The definition and its name are added together, because nameTaken reads only m_names.
    m_relations.push_back(std::make_unique<DbRelationDef>(relation));
    m_names.push_back(relation.name);
    return true;
}

// The group's own name is registered last, so a group that lists itself is refused. With r1 and r2
// declared, group g of "r1,r2" is accepted, while "r1,g" fails at g.
bool DbSetting::SetRelateGroup(const std::string& name, const std::string& members, bool transitive)
{
    if (nameTaken(name))
    {
        alert("已经定义过关系%s", name.c_str());
        return false;
    }
    for (const std::string& member : membersOf(members))
        if (!nameTaken(member))
        {
            // Both texts take the group's name first and the member's second. The first undeclared
            // member ends the check.
            alert(transitive ? "传递关系 %s中的关系%s之前没有定义" : "组合关系 %s中的关系%s之前没有定义", name.c_str(),
                  member.c_str());
            return false;
        }
    (transitive ? m_links : m_sums).push_back(std::make_unique<DbRelationGroupDef>(DbRelationGroupDef{name, members}));
    // From here on a later group may list this one as a member.
    m_names.push_back(name);
    return true;
}

void DbSetting::ApplyMdb(const std::string& list)
{
    for (const std::string& db : membersOf(list))
        ApplyTo(db);
}

// Sends row keys before the relations that depend on them, and plain relations before the groups
// built from them. Keep this order when adding a kind of definition.
void DbSetting::ApplyTo(const std::string& db)
{
    DbSetOperations& ops = DbSetOperations::Current();
    const char* d = db.c_str();
    for (const auto& k : m_rowKeys)
        ops.SetRowKey(d, k->table.c_str(), k->field, k->kind);
    ops.SetDBDriver("", d, "Access", "", "");
    // The same database is passed for the source and the dimension side, so a stored relation
    // stays within one database.
    for (const auto& r : m_relations)
        ops.SetRelation(r->name.c_str(), d, r->sourceTable.c_str(), r->sourceField, d, r->dimensionTable.c_str(),
                        r->dimensionField);
    for (const auto& s : m_sums)
        ops.SetRelateSum(s->name.c_str(), s->members.c_str(), d);
    for (const auto& l : m_links)
        ops.SetRelateLink(l->name.c_str(), l->members.c_str(), d);
}
