// The data list and its data set (listui.h).
#include "listui.h"

#include <cmath>

#include "ixprobe.h"
#include "scriptvalue.h"

// ---- UIListUI ----

UIListUI::~UIListUI()
{
    // The bar keeps a plain pointer to its listener, which would dangle if something else still
    // held the bar. After OnDelete has run there is no bar left here to unhook.
    if (UIScrollBar* bar = get_ScrollBar())
        bar->SetScrollListener(nullptr);
}

// A bar that was deleted elsewhere counts as none, though m_scrollBar goes on holding it until
// Refill drops the reference.
UIScrollBar* UIListUI::get_ScrollBar() const
{
    if (!m_scrollBar || m_scrollBar->isDestroyed())
        return nullptr;
    return dynamic_cast<UIScrollBar*>(m_scrollBar.get());
}

bool UIListUI::OnSize(int& width, int& height)
{
    const bool r = Item::OnSize(width, height);
    m_width = width;
    m_height = height;
    ixprobe::getInstance()->trace("OnSize: %d,%d\n", width, height);
    // The extra row covers a partial one at the bottom: a height of 270 with rows of 26 gives 10 +
    // 1, the last showing 10 of its pixels.
    const int n = height / m_rowHeight + 1;
    if (n != static_cast<int>(m_rows.size()))
    {
        BuildRows(n);
        m_refresh = -1;
    }
    return r;
}

void UIListUI::SetFieldHeight(int h)
{
    if (h <= 0)
    {
        ixprobe::getInstance()->trace("DataList: row height %d refused\n", h);
        return;
    }
    m_rowHeight = h;
}

void UIListUI::AddFields(const std::vector<ListFieldInfo>& fields)
{
    m_fields.insert(m_fields.end(), fields.begin(), fields.end());
    // m_height is 0 until the first OnSize, so fields named before that build no rows here, and
    // OnSize makes them.
    const int n = m_height / m_rowHeight;
    if (n != static_cast<int>(m_rows.size()))
    {
        BuildRows(n);
        m_refresh = -1;
    }
}

// Adds or removes rows at the bottom only, so the rows that stay keep their cells. Without fields
// nothing is built, and m_rows keeps its size.
void UIListUI::BuildRows(int n)
{
    if (m_fields.empty())
        return;
    if (n < 0)
        n = 0;
    while (static_cast<int>(m_rows.size()) < n)
    {
        const int r = static_cast<int>(m_rows.size());
        ListRow row;
        row.index = r;
        const int y = r * m_rowHeight + m_rowTop;
        int x = 0;
        for (const ListFieldInfo& f : m_fields)
        {
            script::VREFT<Item> cell(__NEW(__FILE__, __LINE__, f.cellClass.c_str(), this, true));
            if (cell)
            {
                cell->setSize(f.width, m_rowHeight);
                cell->setPos(x, y);
            }
            // A cell that could not be made is stored all the same and still takes up its width,
            // because Refill pairs cell j with m_fields[j].
            row.cells.push_back(cell);
            x += f.width;
        }
        m_rows.push_back(std::move(row));
    }
    while (static_cast<int>(m_rows.size()) > n)
    {
        for (script::VREFT<Item>& cell : m_rows.back().cells)
            if (cell && !cell->isDestroyed())
                cell->del();
        m_rows.pop_back();
    }
}

// The listener is taken off first, so that no report can reach the list while the bar is being
// deleted. A bar already deleted is only let go.
void UIListUI::DropScrollBar()
{
    if (m_scrollBar && !m_scrollBar->isDestroyed())
    {
        if (auto* bar = dynamic_cast<UIScrollBar*>(m_scrollBar.get()))
            bar->SetScrollListener(nullptr);
        m_scrollBar->del();
    }
    m_scrollBar = nullptr;
}

void UIListUI::Refill()
{
    if (m_refresh == kShown)
        return;
    // Marked as shown before the cells are filled, not after: a change made by a cell's script
    // then sets the mark again, and the next OnUpdate refills once more.
    m_refresh = kShown;
    // A cell's script may change the data or delete the list.
    script::VREFT<Item> keep;
    if (GetRef() > 0)
        keep = this;
    int p = m_firstRecord;
    // The size and isDestroyed() are asked again for each row, since OnDelete empties m_rows and a
    // script may bring it about from inside SetVal.
    for (size_t r = 0; r < m_rows.size() && !isDestroyed(); ++r, ++p)
    {
        const ListRecord* record = m_data.At(p);
        m_rows[r].showsRecord = record != nullptr;
        // Copied: SetVal may add records and move the pool.
        std::vector<std::string> values;
        if (record)
            values = record->values;
        // Copied as well: if the list is deleted during SetVal, m_rows is emptied, but these
        // references keep the cells there for the check below.
        const std::vector<script::VREFT<Item>> cells = m_rows[r].cells;
        for (size_t j = 0; j < cells.size(); ++j)
        {
            const script::VREFT<Item>& cell = cells[j];
            if (!cell || cell->isDestroyed())
                continue;
            // Cells with no record or no matching value are called too; otherwise they would go on
            // showing the text of a former record.
            const char* text = "";
            if (record && j < m_fields.size())
            {
                const int d = m_fields[j].dataIndex;
                if (d >= 0 && static_cast<size_t>(d) < values.size())
                    text = values[static_cast<size_t>(d)].c_str();
            }
            script::ARGS args(text);
            cell->scriptprc("SetVal", args);
        }
    }
    if (isDestroyed())
        return;

    if (m_scrollBar && m_scrollBar->isDestroyed())
        m_scrollBar = nullptr;
    const int count = m_data.Count(), rows = static_cast<int>(m_rows.size());
    if (count > rows)
    {
        if (!m_scrollBar && !m_scrollClass.empty())
        {
            script::VREFT<Item> made(__NEW(__FILE__, __LINE__, m_scrollClass.c_str(), this, true));
            if (made && !dynamic_cast<UIScrollBar*>(made.get()))
            {
                // The list drives the bar through the scroll bar's own
                // operations: another class cannot stand in.
                ixprobe::getInstance()->trace("DataList: \"%s\" is no scroll bar\n", m_scrollClass.c_str());
                made->del();
                made = nullptr;
            }
            if (made)
            {
                auto* bar = static_cast<UIScrollBar*>(made.get());
                const int b = bar->GetBarWidth();
                bar->setPos(m_width - b, 2);
                bar->setSize(b, m_height - 3);
                bar->SetScrollListener(this);
                m_scrollBar = made;
            }
        }
        // With 12 records and 9 rows the range is 0 to 3: at value 3 the rows show records 3 to
        // 11, the last one at the bottom.
        if (UIScrollBar* bar = get_ScrollBar())
            bar->SetRange(0.0f, static_cast<float>(count - rows));
    }
    else if (count < rows && m_scrollBar)
    {
        // The bar is dropped first, so that an override of OnScrollBarRemoved finds
        // get_ScrollBar() null.
        DropScrollBar();
        OnScrollBarRemoved(m_width, m_height);
    }
}

void UIListUI::OnUpdate(unsigned long updateCount)
{
    (void)updateCount;
    Refill();
}

// Unlike BuildRows, this lets the references go without deleting the cells itself. Emptying m_rows
// also ends the row loop of a Refill still under way.
bool UIListUI::OnDelete()
{
    if (UIScrollBar* bar = get_ScrollBar())
        bar->SetScrollListener(nullptr);
    m_scrollBar = nullptr;
    m_rows.clear();
    return Item::OnDelete();
}

void UIListUI::OnDataChanged(int position)
{
    (void)position;
    // The position is not needed because Refill rewrites each row; any mark but kShown will do.
    // Filling the cells here would run their scripts in the middle of ListDataSet::Delete, which
    // tells its listener before the positions are put right.
    m_refresh = -1;
}

void UIListUI::OnScroll(float value)
{
    ixprobe::getInstance()->trace("CURF=%f\n", static_cast<double>(value));
    // The bar's value is a number; one far outside any list is held at
    // the integer range.
    if (!std::isfinite(value))
        return;
    if (value > 1.0e9f)
        value = 1.0e9f;
    if (value < -1.0e9f)
        value = -1.0e9f;
    // The cast drops the fraction, so 2.9 shows the records from 2 on. The bounds above keep it
    // within int32_t, with room for Refill to count rows up from it. Rows at a negative place find
    // no record.
    m_firstRecord = static_cast<int32_t>(value);
    m_refresh = -1;
}

const script::MemberTable& UIListUI::scriptMemberTable()
{
    using M = script::Members<UIListUI>;
    // Members that need arguments do nothing without them.
    static const script::MemberTable t = script::MemberTable::make<UIListUI, Item>({
        M::method("AddData",
                  [](UIListUI& l, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                      {
                          std::vector<std::string> values;
                          // The values start at the second argument: AddData(7, "a", "b") stores
                          // "a" at data index 0 and "b" at 1. A key alone adds a record with no
                          // values.
                          for (int i = 1; i < a.count(); ++i)
                              values.emplace_back(a.text(i));
                          l.AddData(static_cast<int>(a.toLong(0)), values);
                      }
                      return script::Ret::ok();
                  })
            .doc("(key, text, ...) adds a record with those texts at the end; a key given again names the "
                 "newer record, the older one staying shown"),
        M::method("DelData",
                  [](UIListUI& l, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                          l.DelData(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  })
            .doc("(key) removes the record of that key; the records after it move up. An unknown key "
                 "does nothing"),
        M::method("SetUIFieldH",
                  [](UIListUI& l, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                          l.SetFieldHeight(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  })
            .doc("(height) pixels per row (26); 0 and below are refused. Rows already built keep their "
                 "cells' sizes and places"),
        M::method("SetUIFieldInfo",
                  [](UIListUI& l, script::MemberArgs& a) -> script::Ret
                  {
                      std::vector<ListFieldInfo> fields;
                      // Only whole groups of four count: nine arguments give two fields, the ninth
                      // being ignored.
                      for (int i = 0; i + 3 < a.count(); i += 4)
                      {
                          ListFieldInfo f;
                          f.name = std::string(a.text(i));
                          f.cellClass = std::string(a.text(i + 1));
                          f.width = static_cast<int32_t>(a.toLong(i + 2));
                          f.dataIndex = static_cast<int32_t>(a.toLong(i + 3));
                          fields.push_back(std::move(f));
                      }
                      l.AddFields(fields);
                      return script::Ret::ok();
                  })
            .doc("(name, cell class, width, data index, ...) appends display fields, four arguments each: "
                 "the column's cells are items of the class, given the record's text at the data index "
                 "through their procedure SetVal(text). Only rows built afterwards get the new columns"),
        M::method("SetDtFieldInfo",
                  [](UIListUI& l, script::MemberArgs& a) -> script::Ret
                  {
                      std::vector<std::string> names;
                      for (int i = 0; i < a.count(); ++i)
                          names.emplace_back(a.text(i));
                      l.get_Data().SetFieldNames(std::move(names));
                      return script::Ret::ok();
                  })
            .doc("(name, ...) names the records' values; kept, not shown"),
        M::method("SetScrollCls",
                  [](UIListUI& l, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                      {
                          // The name is used when Refill next makes a bar; one already there stays
                          // as it is.
                          const std::string name(a.text(0));
                          l.SetScrollClass(name.c_str());
                      }
                      return script::Ret::ok();
                  })
            .doc("(class) the scroll bar made while records outnumber rows: \"MyScrollBar\" or a class "
                 "derived from it"),
    });
    return t;
}
