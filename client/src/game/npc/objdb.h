#pragma once
// ObjDB ("ObjDB"): the definition of one NPC kind in npcdef.mdb: its
// npcdeftb row and the first rows of the relations "logicdef" (behaviour and
// physics) and "statusdef" (status values), and every row of "showdef"
// (display parts). An NPC group holds one; its character loads the NPC's
// object id here and reads these rows when it fills the NPC's table rows.
// Scripts read single definition values by name ("GetDBVar").
//
// The extra row is kept for the column readers, which the game never
// points at a row: they answer -1, 0, 0.0, 0.0 and null. Main thread only.
#include <cstdint>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class ObjDB : public Item
{
    LUMO_SCRIPT_CLASS(ObjDB, "ObjDB", Item, Item)
    SCRIVO_MEMBER_TABLE(ObjDB, Item)

public:
    static constexpr const char* kNpcDb = "npcdef.mdb";

    ObjDB();
    ObjDB(const ObjDB&) = delete;
    ObjDB& operator=(const ObjDB&) = delete;
    ~ObjDB() override;

    void update() override;

    // ---- the operations after the item's ----
    virtual void SetObjID(int32_t objectId) { (void)objectId; }
    // Opens the definition of the object id and refreshes the relation rows.
    virtual void SetObjIDNew(int32_t objectId);
    virtual bool IsReady() { return true; }
    virtual int32_t GetFieldIndex(const char* name);
    virtual int32_t GetIntField(int column);
    virtual float GetFloatField(int column);
    virtual double GetDoubleField(int column);
    virtual const char* GetStringField(int column);
    // A new value of the logic row by name (case-sensitive); null for an
    // unknown name or without a logic row.
    virtual script::ScriptObject* GetVar(const char* name);

    // ---- the rows (null until a load found them) ----
    TBDATA::CDBRow* LogicRow() const { return m_LogicRow.get(); }
    TBDATA::CDBRow* StatusRow() const { return m_StatusRow.get(); }
    TBDATA::CDBRow* DefRow() const { return m_DefRow && m_DefRow->IsValid() ? m_DefRow.get() : nullptr; }
    const std::vector<xref<TBDATA::CDBRow>>& ShowRows() const { return m_ShowRows; }

private:
    xref<TBDATA::CDBRow> m_LogicRow;
    std::vector<xref<TBDATA::CDBRow>> m_ShowRows;
    xref<TBDATA::CDBRow> m_StatusRow;
    xref<TBDATA::CDBRow> m_DefRow;
    xref<TBDATA::CDBRow> m_ExtraRow;
};
