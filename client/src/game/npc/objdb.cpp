/*
 * Loads an NPC's definition by object id and hands out its values. SetObjIDNew opens the npcdeftb
 * row and follows its relations to the logic, status and show rows, which the object then keeps.
 * GetVar reads the logic row by name, and the script members lead to these two, so a script has to
 * set the object id before it asks for values. The typed field getters read a separate row,
 * m_ExtraRow, and return a fixed default while it is null.
 */
#include "game/npc/objdb.h"

#include <cstring>

#include "ixprobe.h"
#include "scriptvalue.h"

namespace
{
using script::MemberArgs;
using script::Ret;
using M = script::Members<ObjDB>;

// Row 0 of the named relation, or null when it has no rows.
xref<TBDATA::CDBRow> firstRow(TBDATA::CRelateTable* relate, const char* name)
{
    // The relation has to be selected before the row count is asked for, since the count and
    // GetDbRow refer to the selected relation.
    if (!relate || !relate->SelectRelate(name) || relate->GetRowCount() <= 0)
        return xref<TBDATA::CDBRow>();
    return relate->GetDbRow(0);
}

script::ScriptObject* textValue(const char* text)
{
    // A null column becomes an empty string object, so a script gets a string for every text value
    // of a loaded definition.
    return new script::StringObject(text ? text : "");
}
} // namespace

const script::MemberTable& ObjDB::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<ObjDB, Item>({
        M::method("SetObjID",
                  [](ObjDB& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      o.SetObjIDNew(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(object id) loads the NPC definition of the object id from npcdef.mdb"),
        M::method("GetDBVar",
                  [](ObjDB& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string name(a.text(0));
                      script::ScriptObject* value = o.GetVar(name.c_str());
                      // An unknown name, or a call before a logic row is loaded, is no script
                      // error: the call succeeds without a value.
                      return value ? Ret::object(value) : Ret::ok();
                  })
            .doc("(name) a definition value: HitBoxFile, Radius, GroupID, DBName, AIScript, PassiveState, "
                 "Imass, "
                 "HasAI, ShadowSize; no value for any other name or before a definition is loaded"),
    });
    return t;
}

ObjDB::ObjDB() = default;

ObjDB::~ObjDB() = default;

void ObjDB::update()
{
    xprobescope scope(__FILE__, __LINE__, "ObjDB::update");
    Item::update();
}

void ObjDB::SetObjIDNew(int32_t objectId)
{
    // The first call creates the row object; later calls open the new key in the same one.
    if (!m_DefRow)
        m_DefRow = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kNpcDb, "npcdeftb", 0, &objectId, 0));
    else
        m_DefRow->Open(kNpcDb, "npcdeftb", 0, &objectId, 0);
    if (!m_DefRow->IsValid())
    {
        // Rows of an earlier definition stay: a kind missing from the table
        // keeps what the NPC had.
        alert("NpcDef表中没有找到记录%d", objectId);
        return;
    }
    xref<TBDATA::CRelateTable> relate = m_DefRow->GetRelateTable();
    // The kept row is replaced only when the relation has a row; otherwise the logic row of the
    // previous definition stays. The status row below follows the same rule.
    if (xref<TBDATA::CDBRow> logic = firstRow(relate.get(), "logicdef"))
        m_LogicRow = logic;
    if (xref<TBDATA::CDBRow> status = firstRow(relate.get(), "statusdef"))
        m_StatusRow = status;
    if (relate && relate->SelectRelate("showdef"))
    {
        // The list is cleared once the relation is found, so a definition whose showdef has no
        // rows ends with an empty list, while one without the relation keeps the old list. Null
        // rows are skipped, so the list can be shorter than count.
        m_ShowRows.clear();
        const int count = relate->GetRowCount();
        for (int i = 0; i < count; ++i)
            if (xref<TBDATA::CDBRow> row = relate->GetDbRow(i))
                m_ShowRows.push_back(row);
    }
    // These checks concern kinds whose AI flag, column 8, is set. They only report null columns;
    // the loaded rows stay in use.
    if (m_LogicRow && m_LogicRow->GetBOOL(8))
    {
        if (!m_LogicRow->GetString(1))
            alert("npc 数据库不对：objid=%d, 允许AI但是没有在 [%s]指定AI脚本", objectId, "aiscript");
        if (!m_LogicRow->GetString(3))
            alert("npc 数据库不对：objid=%d, 没有在[%s]指定数据库文件", objectId, "mdbname");
        if (!m_LogicRow->GetString(9))
            ixprobe::getInstance()->trace("npc 数据库不对：objid=%d, 没有在[%s]指定hitbox文件", objectId,
                                          "HitBoxFile");
    }
}

int32_t ObjDB::GetFieldIndex(const char* name)
{
    // Without the extra row the index is -1, while the getters below give 0 or null, which a
    // caller cannot tell from a stored 0 or null.
    return m_ExtraRow ? m_ExtraRow->GetFieldIndex(name) : -1;
}

int32_t ObjDB::GetIntField(int column)
{
    return m_ExtraRow ? m_ExtraRow->GetInt(column) : 0;
}

float ObjDB::GetFloatField(int column)
{
    return m_ExtraRow ? m_ExtraRow->GetFloat(column) : 0.0f;
}

double ObjDB::GetDoubleField(int column)
{
    return m_ExtraRow ? m_ExtraRow->GetDouble(column) : 0.0;
}

const char* ObjDB::GetStringField(int column)
{
    return m_ExtraRow ? m_ExtraRow->GetString(column) : nullptr;
}

script::ScriptObject* ObjDB::GetVar(const char* name)
{
    // Every value comes from the logic row, so nothing can be answered until SetObjIDNew has found
    // one. Names are compared exactly, including case, and each hit returns a newly created
    // object.
    if (!name || !m_LogicRow)
        return nullptr;
    const TBDATA::CDBRow& row = *m_LogicRow;
    if (!std::strcmp(name, "HitBoxFile"))
        return textValue(row.GetString(9));
    if (!std::strcmp(name, "Radius"))
        return new script::DoubleObject(double(row.GetFloat(6)));
    if (!std::strcmp(name, "GroupID"))
        return new script::LongObject(long(row.GetInt(11)));
    if (!std::strcmp(name, "DBName"))
        return textValue(row.GetString(3));
    if (!std::strcmp(name, "AIScript"))
        return textValue(row.GetString(1));
    if (!std::strcmp(name, "PassiveState"))
        return textValue(row.GetString(10));
    if (!std::strcmp(name, "Imass"))
        return new script::DoubleObject(double(row.GetFloat(13)));
    if (!std::strcmp(name, "HasAI"))
        return new script::LongObject(row.GetBOOL(8) ? 1L : 0L);
    if (!std::strcmp(name, "ShadowSize"))
        return new script::DoubleObject(double(row.GetFloat(15)));
    return nullptr;
}
