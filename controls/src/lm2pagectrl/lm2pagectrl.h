#pragma once
// A page control: pages another item of the same page (as a rule a list
// bound to a database table), shows "current/count" between two buttons,
// tells the target which row to show first and reports every page change
// to the page's script. The row count comes from the database manager's
// change calls for a registered table, or the page count from the target.
#include "item.h"
#include "lumo2ctrl_api.h"
#include "qfxstring.h"
#include "scrivomembers.h"

class LUMO2CTRL_API LM2PageCtrl : public Item
{
    LUMO_SCRIPT_CLASS(LM2PageCtrl, "LM2PageCtrl", Item, Item)
    SCRIVO_MEMBER_TABLE(LM2PageCtrl, Item)

public:
    LM2PageCtrl() = default;
    // A copy shares the children; items themselves are not copied, so the
    // item part is a fresh item.
    LM2PageCtrl(const LM2PageCtrl& other);
    LM2PageCtrl& operator=(const LM2PageCtrl& other);
    ~LM2PageCtrl() override;

    virtual void DefaultView(int style);
    // Both answer the number of pages actually moved.
    virtual int PageUp(int n);
    virtual int PageDown(int n);
    virtual void SetCountPerPage(int n);
    virtual void SetCountPage(int n);
    virtual void GetCountPage();
    virtual void SetPCType(int type);
    virtual void SetTargetName(const char* name);
    virtual void SetPageTo(int page);

    void OnCreat() override;
    void OnCreated() override;
    bool OnDelete() override;

    int getCurPage() const { return m_curPage; }
    int getPageCount() const { return m_pageCount; }
    int getRowCount() const { return m_rowCount; }
    int getCountPerPage() const { return m_perPage; }
    Item* getFirstButton() const { return m_ltBtn.get(); }
    Item* getSecondButton() const { return m_rbBtn.get(); }
    Item* getNumberText() const { return m_text.get(); }

private:
    // The page count from the row count.
    void CountPageNum();
    // Redraws the number, raises "OnPageExchange", updates the buttons and
    // scrolls the target.
    void ShowPageNum();
    // The paged item among the parent's children; null when absent.
    Item* findTarget();
    // The three database calls: a table handle whose row count is taken.
    void takeRowCount(long tableHandle);

    script::VREFT<Item> m_ltBtn;
    script::VREFT<Item> m_rbBtn;
    script::VREFT<Item> m_text;
    int m_pcType = 0;
    int m_perPage = 1;
    int m_rowCount = 0;
    int m_curPage = 1;
    int m_pageCount = 1;
    qfx_singlebyte::XString m_targetName;
    unsigned char m_circular = 0;
    int m_pageStop = 0;
};
