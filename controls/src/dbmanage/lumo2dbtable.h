#pragma once
// Lumo2DBTable: a whole table, or the result of a select, of the in-memory
// database as a script object. Rows are delivered to a script procedure one
// call per row (from a read cursor on, or a range), with chosen fields as
// texts; the object counts and sums, writes a field in every row, can keep
// references to rows, and runs "OnAddData" when a whole row of its view is
// announced as changed. It draws nothing and does no per-frame work.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dbobjects.h"
#include "item.h"

class LUMO2CTRL_API Lumo2DBTable : public Item, public TBDATA::CDBEvent
{
    LUMO_SCRIPT_CLASS(Lumo2DBTable, "Lumo2DBTable", Item, Item)
    SCRIVO_MEMBER_TABLE(Lumo2DBTable, Item)

public:
    Lumo2DBTable();
    // Copies share the bound view and the kept rows; a copy holds no
    // registration with the view of its own.
    Lumo2DBTable(const Lumo2DBTable& other);
    Lumo2DBTable& operator=(const Lumo2DBTable& other);
    ~Lumo2DBTable() override;

    void getLmlstring(const char* name, qfx_singlebyte::XString& out) override;
    void update() override {}
    bool OnDelete() override;
    void OnTableDataChang(TBDATA::CDBTable* table, TBDATA::CDBRow* row, int value) override;

    // All rows of the table; a bound view selects the table again.
    void Init(const char* db, const char* table);
    // The rows the statement selects; the cursor goes back to 0.
    void Select(const char* db, const char* statement);
    // Rows from the cursor to the end; a field list (decimal field indices,
    // comma separated) replaces the stored one.
    void ReadData(const char* procedure, const char* fieldList);
    // Rows first .. first + count - 1 of the view, the listed fields.
    void ReadData2(const char* procedure, const char* fieldList, int first, int count);
    // Keeps a reference to the row under its row id, unless one is kept.
    void SaveRow(TBDATA::CDBRow* row);

    TBDATA::CDBTable* GetTable() const { return m_pCDBTable.get(); }
    int GetReadPos() const { return m_nReadPos; }
    int GetRowCount() const { return m_nRowCount; }
    const std::vector<std::string>& GetFieldList() const { return m_vFieldList; }
    size_t GetSavedRowCount() const { return m_mapSaveRow.size(); }

    static script::Ret init(Lumo2DBTable& self, script::MemberArgs& a);
    static script::Ret select(Lumo2DBTable& self, script::MemberArgs& a);
    static script::Ret readData(Lumo2DBTable& self, script::MemberArgs& a);
    static script::Ret readSeek(Lumo2DBTable& self, script::MemberArgs& a);

private:
    // Makes the view and registers with it, once per view.
    void makeView(bool wholeTable, const char* db, const char* table);
    // Lets go of the view (and of the registration it holds).
    void dropView();
    // The texts of the row's fields: the listed ones, or fields 0 .. n - 1.
    static std::vector<std::string> rowTexts(const TBDATA::CDBRow* row, const std::vector<std::string>& list,
                                             int fieldCount, size_t bufSize);

    xref<TBDATA::CDBTable> m_pCDBTable;
    std::vector<std::string> m_vFieldList;
    int32_t m_nReadPos = 0;
    int32_t m_nRowCount = 0;
    std::map<int32_t, xref<TBDATA::CDBRow>> m_mapSaveRow;
    bool m_bSaveDBRow = false;

    // Whether this object is registered with m_pCDBTable.
    bool m_bRegistered = false;
    dbobjects::RetiredViews m_retired;
};
