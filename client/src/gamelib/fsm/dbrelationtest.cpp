/*
 * Gives page scripts two items for looking into the game databases. The first locates a source
 * row, changes its fields, follows its relations and reports through alerts; its steps share one
 * row and one relation table, so a row must be located before a field is changed or a relation
 * selected, and a relation selected before its rows are shown. It also checks an attack against a
 * target state and writes a download script from a state table. The second item stores a query
 * first and later runs it over several databases, handing each text found to the page.
 */
#include "gamelib/fsm/dbrelationtest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "itablecachefactory.h"
#include "kscutil.h"
#include "qfxdiskname.h"
#include "scriptvalue.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// Turns a step's result into the script's return. The steps that pass through here have already
// shown an alert when they return false, so the error carries no text.
Ret answer(bool ok)
{
    return ok ? Ret::ok() : Ret::err();
}
} // namespace

// ---- DbRelationTest ----

const script::MemberTable& DbRelationTest::scriptMemberTable()
{
    using M = script::Members<DbRelationTest>;
    // Built on the first call and shared by all instances afterwards. The lambdas capture nothing;
    // the object comes in as their first parameter.
    static const script::MemberTable t = script::MemberTable::make<DbRelationTest, Item>({
        M::method("Hit_Result",
                  [](DbRelationTest& d, MemberArgs& a)
                  {
                      // Too few arguments end the call before any is read. The other methods guard
                      // their argument counts in the same way.
                      if (a.count() < 4)
                          return Ret::err();
                      // Copied into local strings so that the c_str() pointers stay valid for the
                      // whole call.
                      const std::string attacker(a.text(0)), target(a.text(2));
                      return answer(d.HitResult(attacker.c_str(), static_cast<int32_t>(a.toLong(1)), target.c_str(),
                                                static_cast<int32_t>(a.toLong(3))));
                  })
            .doc("(attacker database, attacker key, target database, target state) alerts the hit results the "
                 "attack's conditions meet"),
        M::method("SetstateOrigDbrow",
                  [](DbRelationTest& d, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const std::string db(a.text(0));
                      // A shorthand for SetOrigDbrow with the table and key column fixed: (db, 5)
                      // here locates the same row as (db, "statedef", 0, 5) there.
                      return answer(d.Locate(db.c_str(), "statedef", 0, static_cast<int32_t>(a.toLong(1))));
                  })
            .doc("(database, state index) locates the statedef row as source row"),
        M::method("SetOrigDbrow",
                  [](DbRelationTest& d, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      const std::string db(a.text(0)), table(a.text(1));
                      return answer(d.Locate(db.c_str(), table.c_str(), static_cast<int>(a.toLong(2)),
                                             static_cast<int32_t>(a.toLong(3))));
                  })
            .doc("(database, table, key column, key) locates any row as source row"),
        M::method("ChgOrigDbrowDt",
                  [](DbRelationTest& d, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // The whole argument list is passed on because the value, argument 2, is
                      // read as a number or as text depending on the type.
                      return answer(d.ChangeField(static_cast<int>(a.toLong(0)), static_cast<int>(a.toLong(1)), a));
                  })
            .doc("(column, type 0 integer / 1 text, value) changes a field of the source row"),
        M::method("SetRelation",
                  [](DbRelationTest& d, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string name(a.text(0));
                      return answer(d.SelectRelation(name.c_str()));
                  })
            .doc("(relation) selects a relation of the source row and counts its rows"),
        M::method("ShowRelatedRows",
                  [](DbRelationTest& d, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      return answer(d.ShowRelatedRows(static_cast<int>(a.toLong(0)), static_cast<int>(a.toLong(1))));
                  })
            .doc("(row index, column) shows one field of a related row in FieldnameText and FielddataText"),
        M::method("TraversalDBTable",
                  [](DbRelationTest& d, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Tells a failure apart from an empty script: a database without matching
                      // fields returns empty text and still succeeds.
                      bool ok = false;
                      const std::string lines = d.TraversalDBTable(std::string(a.text(0)), ok);
                      if (!ok)
                          return Ret::err();
                      return Ret::text(lines);
                  })
            .doc("(database file) writes the act download script of the role database"),
    });
    return t;
}

DbRelationTest::DbRelationTest() = default;

DbRelationTest::~DbRelationTest() = default;

bool DbRelationTest::hasSource()
{
    return m_sourceRow.IsReady();
}

bool DbRelationTest::Locate(const char* db, const char* table, int keyColumn, int32_t key)
{
    m_sourceRow.Open(db, table, keyColumn, &key, 0);
    // The relations belong to the previous row, so they are dropped before the check. A failed
    // locate then leaves neither a ready row nor an old relation table behind.
    m_relations = xref<TBDATA::CRelateTable>();
    if (!m_sourceRow.IsReady())
    {
        alert("找不到指定的记录!");
        return false;
    }
    alert("源记录定位成功!");
    m_relations = m_sourceRow.GetRelateTable();
    return true;
}

bool DbRelationTest::ChangeField(int column, int type, MemberArgs& a)
{
    if (!hasSource())
    {
        alert("重新定位源记录");
        return false;
    }
    const char* name = m_sourceRow.GetFieldName(column);
    if (type == 0)
    {
        const int32_t value = static_cast<int32_t>(a.toLong(2));
        m_sourceRow.SetInt(column, value);
        alert("将第%d个字段 %s  修改为%d", column, name ? name : "", value);
    }
    else if (type == 1)
    {
        const std::string value(a.text(2));
        m_sourceRow.SetString(column, value.c_str());
        alert("将第%d个字段  %s 修改为%s", column, name ? name : "", value.c_str());
    }
    // Runs after the field has been set, so the reset works on the changed row.
    m_sourceRow.ReSetRelate("usershowdef");
    return true;
}

bool DbRelationTest::SelectRelation(const char* name)
{
    if (!hasSource())
    {
        alert("重新定位源记录");
        return false;
    }
    // A ready row can still come without a relation table, so this is a separate case from a
    // missing source row and has its own message.
    if (!m_relations)
    {
        alert("没有初始化关联,检查数据库脚本设定或重新指定源记录");
        return false;
    }
    // Kept in a member because the caller's string ends with the script call. The pointer given to
    // SelectRelate stays valid until the next selection.
    m_relationName = name ? name : "";
    m_relations->SelectRelate(m_relationName.c_str());
    const int count = m_relations->GetRowCount();
    if (count < 1)
    {
        alert("根据指定的关系在目标表中找不到关联的记录");
        return false;
    }
    alert("根据关联找到%d条相应的记录", count);
    return true;
}

bool DbRelationTest::ShowRelatedRows(int index, int column)
{
    if (!hasSource())
    {
        alert("重新定位源记录");
        return false;
    }
    if (!m_relations)
    {
        alert("没有初始化关联,检查数据库脚本设定或重新指定源记录");
        return false;
    }
    m_relations->CollectRows(m_relatedRows);
    const int count = static_cast<int>(m_relatedRows.size());
    if (count < 1)
    {
        alert("根据指定的关系在目标表中找不到关联的记录或没有指定关联");
        return false;
    }
    // Valid indexes run from 0 to count - 1: with 3 related rows, 2 is the last one accepted and 3
    // is refused.
    if (index < 0 || index >= count)
    {
        alert("指定的序号越界!");
        return false;
    }
    const xref<TBDATA::CDBRow>& row = m_relatedRows[static_cast<size_t>(index)];
    // An index in range can still stand for an empty or unready row, so the entry is checked
    // before its fields are read.
    if (!row || !row->IsReady())
    {
        alert("指定的序号对应的记录空");
        return false;
    }
    const char* name = row->GetFieldName(column);
    char value[1025];
    row->GetDataToString(column, value, 1024);
    // The buffer has one byte more than the limit passed above, so this end mark closes the text
    // even if all 1024 bytes were filled.
    value[1024] = '\0';
    if (Item* parent = getParent())
    {
        // The two fields are looked up under this item's parent, and each is filled only if the
        // page has it.
        if (Item* t = parent->find("FieldnameText", 0))
            t->setSrc(name ? name : "");
        if (Item* t = parent->find("FielddataText", 0))
            t->setSrc(value);
    }
    alert("刷新完毕!");
    return true;
}

bool DbRelationTest::HitResult(const char* attackerDb, int32_t attackerKey, const char* targetDb, int32_t targetKey)
{
    m_sourceRow.Open(attackerDb, "attdef", 14, &attackerKey, 0);
    if (!m_sourceRow.IsReady())
    {
        alert("找不到攻击方指定的记录!");
        return false;
    }
    // The attacker's condition numbers are copied out first, because the same member row is opened
    // again for the target below.
    std::vector<int32_t> conditions;
    xref<TBDATA::CRelateTable> attack = m_sourceRow.GetRelateTable();
    if (attack && attack->SelectRelate("attcond"))
    {
        std::vector<xref<TBDATA::CDBRow>> rows;
        attack->CollectRows(rows);
        for (const auto& r : rows)
            if (r && r->IsReady())
                conditions.push_back(r->GetInt(1));
    }
    if (conditions.empty())
    {
        alert("攻击方根据指定的关系在目标表中找不到关联的记录");
        return false;
    }
    // Replaces the attacker's row. After a successful call the target's state row is the source
    // row, with "statehitcondition" selected, and a row located earlier is gone.
    m_sourceRow.Open(targetDb, "statedef", 0, &targetKey, 0);
    m_relations = xref<TBDATA::CRelateTable>();
    if (!m_sourceRow.IsReady())
    {
        alert("找不到被攻击方指定的记录!");
        return false;
    }
    m_relations = m_sourceRow.GetRelateTable();
    std::vector<xref<TBDATA::CDBRow>> hits;
    if (m_relations && m_relations->SelectRelate("statehitcondition"))
        m_relations->CollectRows(hits);
    if (hits.empty())
    {
        alert("被攻击方根据指定的关系在目标表中找不到关联的记录");
        return false;
    }
    for (const auto& h : hits)
    {
        if (!h || !h->IsReady())
            continue;
        // Compares each target row with each attack condition and alerts once per equal pair. With
        // conditions 3, 7, 7 and target rows 7 and 9, row 7 alerts twice and row 9 not at all. No
        // match at all gives no alert and still counts as success.
        for (int32_t c : conditions)
            if (c == h->GetInt(0))
            {
                const char* r1 = h->GetString(6);
                const char* r2 = h->GetString(7);
                alert("resultstr1=%s,resultstr2=%s", r1 ? r1 : "", r2 ? r2 : "");
            }
    }
    return true;
}

std::string DbRelationTest::ActFolder(const std::string& db)
{
    // Reads up to three characters after the first one as a number; atoi stops at the first
    // non-digit and gives 0 if there is none. "x12345.tab" gives 123 and the folder "x12345",
    // "x75.tab" gives 75 and "a01", "x07.tab" gives 7 and "a02". The name must not be empty, which
    // the caller's length check ensures.
    const int n = std::atoi(db.substr(1, 3).c_str());
    if (n > 99)
        return db.substr(0, 6);
    return n >= 50 ? "a01" : "a02";
}

std::string DbRelationTest::TraversalDBTable(const std::string& db, bool& ok)
{
    ok = false;
    // The name becomes a file name of the current folder: no folders in it.
    if (db.size() < 5 || db.find('.', 1) == std::string::npos || db.find_first_of("/\\") != std::string::npos ||
        db.find("..") != std::string::npos)
    {
        alert("数据库名输入错误");
        return {};
    }
    iTableCacheFactory* factory = iTableCacheFactory::getInstance();
    xref<CDBTableInterface> made = factory ? factory->CreateDBTable() : xref<CDBTableInterface>();
    // Without a factory or a table the call ends with ok still false and, unlike the name check,
    // without an alert.
    if (!made)
        return {};
    TBDATA::CDBTable table(made.get());
    table.Select(db.c_str(), "SELECT * FROM statedef", nullptr, true);
    const std::string folder = ActFolder(db);
    std::string lines;
    int count = 0;
    const int rows = table.GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        if (!row)
            continue;
        for (int column : {11, 16})
        {
            const char* text = row->GetString(column);
            // Texts of three characters or fewer are passed over, as is a null field; four
            // characters are the shortest that make a line.
            if (text && std::strlen(text) > 3)
            {
                // Folder and text are joined with nothing between them, so a separator has to come
                // from the field's own text.
                lines += "loadbythread(\"$$/user/" + folder + text + "\", \"OnDownLoadEnd\");\n";
                // Counts the lines written, not the rows: one row adds two when both columns
                // qualify.
                ++count;
            }
        }
    }
    scriptprc("SetNum", script::ARGS(count));
    // The file name is the part before the first 'u': "a75user.tab" gives "a75.gml". Without a 'u'
    // the whole name is kept and ".gml" added.
    const std::string file = db.substr(0, db.find('u')) + ".gml";
    // "w+" empties an existing file. If the file cannot be opened the writing is skipped, and the
    // lines are still returned as a success.
    if (FILE* out = qfx::disk::FOpen(file.c_str(), "w+"))
    {
        std::fprintf(out, "needdowncount += %d\n", count);
        std::fwrite(lines.data(), 1, lines.size(), out);
        std::fclose(out);
    }
    ok = true;
    return lines;
}

// ---- DbFill ----

const script::MemberTable& DbFill::scriptMemberTable()
{
    using M = script::Members<DbFill>;
    static const script::MemberTable t = script::MemberTable::make<DbFill, Item>({
        M::method("LoadUserArray",
                  [](DbFill& f, MemberArgs& a)
                  {
                      if (a.count() < 5)
                          return Ret::err();
                      f.LoadUserArray(std::string(a.text(0)), std::string(a.text(1)), static_cast<int>(a.toLong(2)),
                                      static_cast<int32_t>(a.toLong(3)), static_cast<int>(a.toLong(4)));
                      return Ret::ok();
                  })
            .doc("(databases, table, key column, key, value column) the row and field ShowValue reads; databases "
                 "separated by commas"),
        M::method("ShowValue",
                  [](DbFill& f, MemberArgs&)
                  {
                      f.ShowDbValue();
                      return Ret::ok();
                  })
            .doc("calls the page's SetValue(text, database) for each database whose row has the text, then "
                 "SetValueEnd()"),
    });
    return t;
}

DbFill::DbFill() = default;

DbFill::~DbFill() = default;

void DbFill::LoadUserArray(const std::string& databases, const std::string& table, int keyColumn, int32_t key,
                           int valueColumn)
{
    // Only stores the query; no database is opened until ShowValue. The old list is cleared first,
    // so a list shorter than two characters leaves no databases instead of the previous ones.
    m_databases.clear();
    if (databases.size() > 1)
        m_databases = SplitString(databases, ",", 0);
    m_table = table;
    m_keyColumn = keyColumn;
    m_key = key;
    m_valueColumn = valueColumn;
}

void DbFill::ShowDbValue()
{
    // Works on a copy because SetValue runs page script inside the loop. If that script calls
    // LoadUserArray, the list being walked stays intact, while the table, key and columns are read
    // anew for each database.
    const std::vector<std::string> databases = m_databases;
    for (const std::string& db : databases)
    {
        // A fresh copy for each database, as the row takes the key by address and m_key itself is
        // not handed out.
        int32_t key = m_key;
        TBDATA::CDBRow row(db.c_str(), m_table.c_str(), m_keyColumn, &key, 0);
        // A database without the row, or with a null field, is skipped without a SetValue call; an
        // empty text is still passed on.
        if (!row.IsReady())
            continue;
        const char* text = row.GetString(m_valueColumn);
        if (!text)
            continue;
        script::ARGS args(text);
        // The page gets the name up to its first dot, "a75" for "a75.tab", or the whole name if it
        // has no dot.
        args.add(db.substr(0, db.find('.')).c_str());
        scriptprc("SetValue", args);
    }
    // Called once after the loop even when no database gave a value, so the page can rely on it as
    // the end of the results.
    scriptprc("SetValueEnd");
}
