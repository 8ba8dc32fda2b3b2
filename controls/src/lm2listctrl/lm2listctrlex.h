#pragma once
// LM2ListCtrlEx: the slot list. Every data row names, in its position field,
// the slot it occupies; the control keeps rows by position, shows one page
// of slots on a grid of display rows built in advance ("setrowcount"), pages
// with "rowviewoff" and follows database changes by position: a row that
// moves leaves its old slot ("OnUnDataExchange") and fills its new one.
// Not exported; the plug-in registers it by name.
#include <map>
#include <vector>

#include "item.h"
#include "lm2listrow.h"

class LM2ListCtrlEx : public Item
{
    LUMO_SCRIPT_CLASS(LM2ListCtrlEx, "LM2ListCtrlEx", Item, Item)
    SCRIVO_MEMBER_TABLE(LM2ListCtrlEx, Item)

public:
    LM2ListCtrlEx() = default;
    // A copy gets an item part of its own, then every member of the source.
    LM2ListCtrlEx(const LM2ListCtrlEx& other);
    LM2ListCtrlEx& operator=(const LM2ListCtrlEx& other);
    ~LM2ListCtrlEx() override;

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
    virtual unsigned char UpdateRowData(int position, std::vector<qfx_singlebyte::XString> cells);
    virtual void DefaultView(int value);
    virtual void SetSelectType(int type);
    virtual void SetRowViewOff(int start);
    virtual void SetColFilter(std::vector<int> columns);
    virtual unsigned char GetFieldStr(int position, int column, char* buffer, int size);

    void SetRowCount(int rowsPerPage, int total, bool keepPage);
    Item* GetSlotItem(int column, int displayRow);
    void Typeset();
    void CheckSelect(int type, int x, int y);
    bool IsInColFilterExcp(int column, int& position);
    const char* GetColumnClassStr(int column);
    void GetColumnStartPos(int column, int& x, int& y);
    void PsuhBackByTable(TBDATA::CDBTable* table);
    void DeleteAllField();

    script::Ret fnSetPosField(script::MemberArgs& a);
    script::Ret fnSetRowCount(script::MemberArgs& a);
    script::Ret fnGetCountPage(script::MemberArgs& a);
    script::Ret fnDbTableChang(script::MemberArgs& a);
    script::Ret fnSelectEnd(script::MemberArgs& a);

    static constexpr int kNoPoint = 0x7FFFFFFF;

private:
    // The behaviour it shares with the other list (lm2listshared.h).
    friend struct lm2list::ListShared;

    void copyMembers(const LM2ListCtrlEx& other);
    void releaseMembers();
    size_t storedRowCount() const { return m_rowsByPos.size(); }
    Item* newChild(Item* parent, const char* className);
    // The position a row's texts name, or false when the position field is
    // not set or past the texts.
    bool positionOf(const std::vector<qfx_singlebyte::XString>& cells, int& position) const;
    // Stores a database row at the position its texts name and shows it.
    void storeDbRow(const TBDATA::CDBRow* row, int key, int mappedPosition);
    void runOnRow(size_t displayRow, const char* name);

    lm2list::ItemRef m_template;
    std::vector<lm2list::ItemRef> m_columns;
    std::map<int, LM2ListRow> m_rowsByPos;
    std::map<int, int> m_posByKey;
    lm2list::ItemRef m_typesetter;
    std::vector<lm2list::DisplayRow> m_display;
    lm2list::ItemRef m_selectArea;
    int m_pressX = 0, m_pressY = 0;
    int m_dragX = 0, m_dragY = 0;
    int m_selectType = 0;
    int m_defaultView = -1;
    int m_curSelect = -1;
    std::vector<int> m_colFilter;
    int m_pageStart = 0;
    int m_pageEnd = 0;
    int m_rowsPerPage = 0;
    int m_total = 0;
    int m_posField = -1;
    bool m_pendingClear = false;
    bool m_checkData = false;
    int m_checkColumn = -1;
    bool m_needReport = false;
};
