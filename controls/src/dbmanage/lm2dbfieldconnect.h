#pragma once
// LM2DbFieldConnect: a non-visual item placed inside another item that binds
// one row of the in-memory database (by database, table, key field and key)
// and hands the value of one field, or of a list of fields, as text to
// script functions of its parent: once when the binding is made and again
// whenever the database reports a change of the field. A deferred binding
// first looks for the row through a view of its own and, when no such row
// exists yet, waits until the view reports one.
#include <cstdint>
#include <vector>

#include "dbobjects.h"
#include "item.h"

class LUMO2CTRL_API LM2DbFieldConnect : public Item, public TBDATA::CDBEvent
{
    LUMO_SCRIPT_CLASS(LM2DbFieldConnect, "LM2DbFieldConnect", Item, Item)
    SCRIVO_MEMBER_TABLE(LM2DbFieldConnect, Item)

public:
    // The kinds of key a binding takes, and a waiting binding compares.
    enum KeyKind
    {
        KEY_NONE = 0,
        KEY_TEXT = 1,
        KEY_INT = 2,
        KEY_BIGINT = 3,
    };

    LM2DbFieldConnect() = default;
    // Copies share the row and the waiting view; a copy holds no
    // registration with the database of its own.
    LM2DbFieldConnect(const LM2DbFieldConnect& other);
    LM2DbFieldConnect& operator=(const LM2DbFieldConnect& other);
    ~LM2DbFieldConnect() override;

    bool OnDelete() override;
    void OnUpdate(unsigned long) override {}
    void OnFieldDataChang(TBDATA::CDBRow* row, int field) override;
    void OnTableDataChang(TBDATA::CDBTable* table, TBDATA::CDBRow* row, int value) override;

    TBDATA::CDBRow* GetRow() const { return Row.get(); }
    TBDATA::CDBTable* GetWaitTable() const { return WaitTable.get(); }
    bool IsDeferred() const { return Deferred != 0; }
    int GetWaitKind() const { return WaitKind; }
    int GetFieldIndex() const { return FieldIndex; }
    const std::vector<int32_t>& GetIndexList() const { return IndexList; }

    // A binding call of the given key kind (the three "BindingBy" members).
    static script::Ret binding(LM2DbFieldConnect& self, script::MemberArgs& a, KeyKind kind);

private:
    const void* keyOf(int kind) const;
    TBDATA::CDBRow* openRow(int kind);
    void bindDirect(KeyKind kind);
    void bindDeferred(KeyKind kind);
    // Registers on Row (only a valid row keeps a registration) and reports
    // the bound fields.
    void registerAndReport();
    void unregisterRow();
    void unregisterWait();
    // Runs the parent's script function; nothing without a parent.
    void parentPrc(const char* name, const script::Argument& args);

    xref<TBDATA::CDBRow> Row;
    int32_t FieldIndex = -1;
    int32_t WaitKind = KEY_NONE;
    qfx_singlebyte::XString DbName;
    qfx_singlebyte::XString TableName;
    int32_t KeyFieldIndex = -1;
    qfx_singlebyte::XString KeyText;
    int32_t KeyInt = -1;
    int64_t KeyBigInt = 0;
    uint8_t Deferred = 0;
    xref<TBDATA::CDBTable> WaitTable;
    std::vector<int32_t> IndexList;
    uint8_t FullReport = 0;

    // Registrations this object holds: the database does not count them,
    // and none may outlive the object.
    int m_nRowEvents = 0;
    int m_nWaitEvents = 0;
    dbobjects::RetiredViews m_retired;
};
