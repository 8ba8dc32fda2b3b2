#pragma once
// LM2ListCtrl: a list of data rows, each shown as a row of cell items (one per
// shown column) laid out by a typesetter item. Cells get their data through
// the script procedure "OnDataExchange", so any item class can be a cell.
// Rows come from scripts, from database tables and from the change calls
// DbManage delivers; a press selects a row, a drag shows a select area, a
// column filter picks and orders the shown columns, and the simple show mode
// reuses a fixed number of display rows as a window over a longer list.
#include <vector>

#include "item.h"
#include "lumo2ctrl_api.h"
#include "lm2listrow.h"

class LUMO2CTRL_API LM2ListCtrl : public Item
{
    LUMO_SCRIPT_CLASS(LM2ListCtrl, "LM2ListCtrl", Item, Item)
    SCRIVO_MEMBER_TABLE(LM2ListCtrl, Item)

public:
    LM2ListCtrl() = default;
    // The item part cannot be shared: a copy gets an item part of its own,
    // then every member of the source (references to the same items).
    LM2ListCtrl(const LM2ListCtrl& other);
    LM2ListCtrl& operator=(const LM2ListCtrl& other);
    ~LM2ListCtrl() override;

    void OnCreat() override;
    void OnCreated() override;
    bool OnDelete() override;
    bool OnMouseDownL(MouseEvent* e, int x, int y) override;
    bool OnDrag(int x, int y) override;
    void OnDraged() override;

    virtual void SetColumnClass(int column, const char* className);
    virtual void SetSelectAreaClass(const char* className);
    virtual int SetTypesetter(const char* className);
    virtual unsigned char PushBackRowData(std::vector<qfx_singlebyte::XString>& cells);
    virtual unsigned char InsertRowData(int row, std::vector<qfx_singlebyte::XString> cells);
    virtual unsigned char DeleteRowData(int row);
    virtual unsigned char UpdateRowData(int row, std::vector<qfx_singlebyte::XString> cells);
    virtual void DefaultView(int value);
    virtual void SetSelectType(int type);
    virtual void SetRowViewOff(int row);
    virtual void SetColFilter(std::vector<int> columns);
    virtual unsigned char GetFieldStr(int row, int column, char* buffer, int size);
    virtual void SetSimpleShowMode(bool on, int rowsPerView);

    // Read-only views for hosts and tests.
    const std::vector<LM2ListRow>& rows() const { return m_rows; }
    const std::vector<lm2list::DisplayRow>& displayItems() const { return m_display; }
    const std::vector<int>& colFilter() const { return m_colFilter; }
    Item* typesetter() const { return m_typesetter.get(); }
    Item* selectArea() const { return m_selectArea.get(); }
    Item* templateItem() const { return m_template.get(); }
    int columnPrototypeCount() const { return int(m_columns.size()); }
    int currentSelection() const { return m_curSelect; }
    int viewOffset() const { return m_viewOffset; }
    int selectType() const { return m_selectType; }
    int defaultView() const { return m_defaultView; }
    bool autoSetSize() const { return m_autoSetSize; }
    bool pendingClear() const { return m_pendingClear; }

    // The script members (lm2listctrlscript.cpp).
    script::Ret fnCanSelectNull(script::MemberArgs& a);
    script::Ret fnSetNeedSelectOnChange(script::MemberArgs& a);
    script::Ret fnSimpleShowMode(script::MemberArgs& a);
    script::Ret fnDbTableChang(script::MemberArgs& a);
    script::Ret fnSelectEnd(script::MemberArgs& a);
    script::Ret fnSpecialDelAll(script::MemberArgs& a);
    script::Ret fnSpecialDelAll2(script::MemberArgs& a);
    script::Ret fnSetCheckData(script::MemberArgs& a);
    script::Ret fnAutoSetSize(script::MemberArgs& a);
    script::Ret fnRepeatSelection(script::MemberArgs& a);

    const char* GetColumnClassStr(int column);
    void GetColumnStartPos(int column, int& x, int& y);
    static bool IsItemIntersectant(Item* a, Item* b);
    void Typeset();
    void CheckSelect(int type, int x, int y);
    static void CountRowRect(const lm2list::DisplayRow& items, RECT& rect);
    bool IsInColFilterExcp(int column, int& position);
    void PsuhBackByTable(TBDATA::CDBTable* table);
    void DeleteAllField();
    static void GetRowVecStr(const TBDATA::CDBRow* row, std::vector<qfx_singlebyte::XString>& cells)
    {
        lm2list::GetRowVecStr(row, cells);
    }
    Item* GetSimpleShowRowItem(int column, int displayRow);

    // The press point when none is given.
    static constexpr int kNoPoint = 0x7FFFFFFF;

private:
    // The behaviour it shares with the other list (lm2listshared.h).
    friend struct lm2list::ListShared;

    void copyMembers(const LM2ListCtrl& other);
    void releaseMembers();
    size_t storedRowCount() const { return m_rows.size(); }
    Item* newChild(Item* parent, const char* className);
    // Appends a database row and shows it.
    void appendDbRow(const TBDATA::CDBRow* row);
    void hideAllCells();
    void runOnRow(size_t displayRow, const char* name, size_t most = size_t(-1));
    void runOnAll(const char* name);

    lm2list::ItemRef m_template;
    std::vector<lm2list::ItemRef> m_columns;
    std::vector<LM2ListRow> m_rows;
    lm2list::ItemRef m_typesetter;
    std::vector<lm2list::DisplayRow> m_display;
    lm2list::ItemRef m_selectArea;
    int m_pressX = 0, m_pressY = 0;
    int m_dragX = 0, m_dragY = 0;
    int m_selectType = 0;
    int m_defaultView = -1;
    int m_curSelect = -1;
    std::vector<int> m_colFilter;
    int m_viewOffset = 0;
    int m_rowsPerView = 0;
    bool m_simpleShow = false;
    bool m_pendingClear = false;
    bool m_checkData = false;
    int m_checkColumn = -1;
    bool m_needReport = false;
    bool m_needSelectOnChange = true;
    bool m_autoSetSize = false;
    // Off until a script turns it on: a second press on the selected row
    // leaves it as it is.
    bool m_repeatSelection = false;
    bool m_canSelectNull = true;
};
