#pragma once
// UIListUI ("DataList"): shows the records of its own keyed data set as a
// column of rows, each row a line of cells side by side, one per display
// field. The list draws no text: each cell is an item of the class the
// page names for its field, handed its text through its script procedure
// "SetVal". While the records outnumber the rows the list keeps a scroll
// bar of the class named by "SetScrollCls" at its right edge and shows the
// records from the bar's value on.
//
// Data changes and scrolls only mark the list; the next OnUpdate refills
// the rows once. A row height of 0 or below is refused (the row count
// divides by it), and a field whose data index lies outside a record's
// values shows the empty text. Cells and the bar are children of the list,
// held by counted reference and passed over once deleted. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "Ui/listdataset.h"
#include "Ui/scrollbar.h"
#include "item.h"

struct ListFieldInfo
{
    std::string name;
    std::string cellClass;
    int32_t width = 0;
    int32_t dataIndex = 0;
};

struct ListRow
{
    // One per display field that existed when the row was built; empty
    // where a cell could not be made.
    std::vector<script::VREFT<Item>> cells;
    int32_t index = 0;
    bool showsRecord = false;
    bool second = true;
};

class UIListUI : public Item, public IDataChgListener, public IScrollEventListener
{
    LUMO_SCRIPT_CLASS(UIListUI, "UIListUI", Item, Item)
    SCRIVO_MEMBER_TABLE(UIListUI, Item)

public:
    static constexpr int kShown = -2;

    UIListUI() : m_data(this) {}
    UIListUI(const UIListUI&) = delete;
    UIListUI& operator=(const UIListUI&) = delete;
    // Leaves the bar, if it outlives the list, without a listener.
    ~UIListUI() override;

    // ---- the item ----
    void OnCreated() override { Item::OnCreated(); }
    // h / row height + 1 rows.
    bool OnSize(int& width, int& height) override;
    // The refill, when one is due.
    void OnUpdate(unsigned long updateCount) override;
    // Lets the cells and the bar go: each holds the list as its parent.
    bool OnDelete() override;

    // ---- added operation ----
    // The bar has gone; nothing in the list.
    virtual void OnScrollBarRemoved(int width, int height)
    {
        (void)width;
        (void)height;
    }

    // ---- IDataChgListener, IScrollEventListener ----
    void OnDataChanged(int position) override;
    void OnScroll(float value) override;

    // ---- used by other code ----
    void AddData(int key, const std::vector<std::string>& values) { m_data.Add(key, values); }
    void DelData(int key) { m_data.Delete(key); }
    void ClearData() { m_data.Clear(); }

    // Refuses 0 and below.
    void SetFieldHeight(int h);
    // Appends the fields, then rebuilds the rows to height / row height.
    void AddFields(const std::vector<ListFieldInfo>& fields);
    void SetScrollClass(const char* name) { m_scrollClass = name ? name : ""; }
    void Refill();

    ListDataSet& get_Data() { return m_data; }
    const std::vector<ListFieldInfo>& get_Fields() const { return m_fields; }
    const std::vector<ListRow>& get_Rows() const { return m_rows; }
    int get_RowHeight() const { return m_rowHeight; }
    int get_FirstRecord() const { return m_firstRecord; }
    int get_RefreshMark() const { return m_refresh; }
    UIScrollBar* get_ScrollBar() const;
    const std::string& get_ScrollClass() const { return m_scrollClass; }

private:
    void BuildRows(int n);
    void DropScrollBar();

    int32_t m_refresh = kShown;
    int32_t m_firstRecord = 0;
    int32_t m_rowHeight = 26;
    ListDataSet m_data;
    std::vector<ListFieldInfo> m_fields;
    std::vector<ListRow> m_rows;
    int32_t m_width = 0, m_height = 0;
    int32_t m_rowTop = 0;
    std::string m_scrollClass;
    script::VREFT<Item> m_scrollBar;
};
