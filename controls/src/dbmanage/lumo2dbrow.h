#pragma once
// Lumo2DBRow: one row of the in-memory database as a script object. A script
// binds it by database, table, key field and key, reads fields as typed
// values, writes them with typed setters, and may name a procedure of its
// own that runs whenever one of a chosen set of fields changes, whoever
// wrote it. It draws nothing and does no per-frame work.
#include <cstdint>
#include <utility>
#include <vector>

#include "dbobjects.h"
#include "item.h"

class LUMO2CTRL_API Lumo2DBRow : public Item, public TBDATA::CDBEvent
{
    LUMO_SCRIPT_CLASS(Lumo2DBRow, "Lumo2DBRow", Item, Item)
    SCRIVO_MEMBER_TABLE(Lumo2DBRow, Item)

public:
    Lumo2DBRow();
    // Copies share the bound row wrapper, the procedure name and the watched
    // fields; a copy holds no registration with the database of its own.
    Lumo2DBRow(const Lumo2DBRow& other);
    Lumo2DBRow& operator=(const Lumo2DBRow& other);
    ~Lumo2DBRow() override;

    void getLmlstring(const char* name, qfx_singlebyte::XString& out) override;
    void update() override {}
    bool OnDelete() override;
    void OnFieldDataChang(TBDATA::CDBRow* row, int field) override;

    // Binds to the row whose key field holds the key (a 32-bit integer, a
    // 64-bit integer or a text, as the key field is); stops listening.
    void Init(const char* db, const char* table, int keyField, const void* key, bool create);

    TBDATA::CDBRow* GetRow() const { return m_pCDBRow.get(); }
    const qfx_singlebyte::XString& GetEventFun() const { return m_strDBEventFun; }
    const std::vector<int32_t>& GetEventFields() const { return m_vDBEventField; }
    // The number SetInt2 writes: this object's own, never its address.
    int32_t GetObjectHandle() const { return m_nHandle; }

    // The script members (the member table's rows call these).
    static script::Ret initByInt(Lumo2DBRow& self, script::MemberArgs& a);
    static script::Ret initByBigInt(Lumo2DBRow& self, script::MemberArgs& a);
    static script::Ret initByString(Lumo2DBRow& self, script::MemberArgs& a);
    static script::Ret getData(Lumo2DBRow& self, script::MemberArgs& a);
    static script::Ret addDBEvent(Lumo2DBRow& self, script::MemberArgs& a);

private:
    // Removes every registration this object holds on the bound row.
    void unregisterAll();
    // Registrations left on rows let go by Release; removed at deletion.
    void unregisterDetached();

    xref<TBDATA::CDBRow> m_pCDBRow;
    qfx_singlebyte::XString m_strDBEventFun;
    std::vector<int32_t> m_vDBEventField;

    // How many times AddDBEvent registered with the bound row: the database
    // does not count listeners, and none may outlive this object.
    int m_nRowEvents = 0;
    // Rows let go by Release while still registered, with their counts.
    std::vector<std::pair<xref<TBDATA::CDBRow>, int>> m_vDetached;
    int32_t m_nHandle;
};
