// The list control's display: column prototypes, cell items, layout,
// selection, paging and the select area.
#include "lm2listctrl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "lm2listshared.h"

using lm2list::DisplayRow;
using lm2list::ItemRef;
using lm2list::ListShared;
using qfx_singlebyte::XString;

// Turns rows of text into rows of cell items and keeps the two in step. m_rows holds the data and
// m_display the items; a new row must already be in m_rows when PushBackRowData runs, since that
// method reads the row's number from the row count. In the plain mode display row r belongs to
// data row r, while in the simple show mode m_rowsPerView display rows are refilled from
// m_viewOffset on. Texts reach the cells through setSrc and OnDataExchange, and these scripts may
// change the list, so rows are copied and bounds tested again around them.
LM2ListCtrl::LM2ListCtrl(const LM2ListCtrl& other) : Item()
{
    copyMembers(other);
}

LM2ListCtrl& LM2ListCtrl::operator=(const LM2ListCtrl& other)
{
    if (this != &other)
        copyMembers(other);
    return *this;
}

// The copy constructor fills the new list through this method alone, so a member added to the
// class has to be copied here or in CopyCommon; otherwise a copy keeps its default.
void LM2ListCtrl::copyMembers(const LM2ListCtrl& o)
{
    ListShared::CopyCommon(*this, o);
    m_rows = o.m_rows;
    m_viewOffset = o.m_viewOffset;
    m_rowsPerView = o.m_rowsPerView;
    m_simpleShow = o.m_simpleShow;
    m_needSelectOnChange = o.m_needSelectOnChange;
    m_autoSetSize = o.m_autoSetSize;
    m_repeatSelection = o.m_repeatSelection;
    m_canSelectNull = o.m_canSelectNull;
}

LM2ListCtrl::~LM2ListCtrl()
{
    releaseMembers();
}

// Runs from OnDelete and again from the destructor, so it must stand a second call.
void LM2ListCtrl::releaseMembers()
{
    ListShared::ReleaseCommon(*this);
    m_rows.clear();
}

Item* LM2ListCtrl::newChild(Item* parent, const char* className)
{
    return ListShared::NewChild(*this, parent, className);
}

void LM2ListCtrl::OnCreat()
{
    ItemSystem::OnCreat();
    ListShared::MakeParts(*this);
}

void LM2ListCtrl::OnCreated()
{
    Item::OnCreated();
    ListShared::MakeSelectArea(*this);
}

bool LM2ListCtrl::OnDelete()
{
    // When the base refuses the deletion the list lives on and must keep its rows and items.
    if (!ItemActive::OnDelete())
        return false;
    // The cell items are children: the tree deletes them.
    releaseMembers();
    return true;
}

void LM2ListCtrl::SetColumnClass(int column, const char* className)
{
    ListShared::SetColumnClass(*this, column, className);
}

void LM2ListCtrl::SetSelectAreaClass(const char* className)
{
    ListShared::SetSelectAreaClass(*this, className);
}

int LM2ListCtrl::SetTypesetter(const char* className)
{
    return ListShared::SetTypesetter(*this, className);
}

const char* LM2ListCtrl::GetColumnClassStr(int column)
{
    return ListShared::GetColumnClassStr(*this, column);
}

void LM2ListCtrl::GetColumnStartPos(int column, int& x, int& y)
{
    ListShared::GetColumnStartPos(*this, column, x, y);
}

bool LM2ListCtrl::IsInColFilterExcp(int column, int& position)
{
    return ListShared::IsInColFilterExcp(*this, column, position);
}

// Builds the smallest rectangle around the row's items: 0,0-50,20 and 50,0-90,30 give 0,0-90,30.
// The first item replaces rect instead of growing it, as a zeroed rect would pull the corner to
// 0,0. With no items rect stays untouched, so callers pass it in zeroed.
void LM2ListCtrl::CountRowRect(const DisplayRow& items, RECT& rect)
{
    bool first = true;
    for (const ItemRef& item : items)
    {
        if (!item)
            continue;
        RECT r{};
        item->getItemRect(r);
        if (first)
        {
            rect = r;
            first = false;
            continue;
        }
        rect.left = std::min(rect.left, r.left);
        rect.top = std::min(rect.top, r.top);
        rect.right = std::max(rect.right, r.right);
        rect.bottom = std::max(rect.bottom, r.bottom);
    }
}

// Compares the distance of the two positions with half the summed sizes: widths 40 and 60 overlap
// below a distance of 50. Items that just touch do not count.
bool LM2ListCtrl::IsItemIntersectant(Item* a, Item* b)
{
    if (!a || !b)
        return false;
    return std::abs(a->getX() - b->getX()) < (a->getWidth() + b->getWidth()) / 2 &&
           std::abs(a->getY() - b->getY()) < (a->getHeight() + b->getHeight()) / 2;
}

// With displayRow 0 or more this only looks up an existing cell. A negative one builds a new cell
// at the end: for the third data row m_display still has two rows, so the first column opens a
// third, and the next columns, finding the sizes equal, join it.
Item* LM2ListCtrl::GetSimpleShowRowItem(int column, int displayRow)
{
    if (displayRow >= 0)
    {
        if (displayRow >= m_rowsPerView || size_t(displayRow) >= m_display.size() || column < 0 ||
            size_t(column) >= m_display[displayRow].size())
            return nullptr;
        return m_display[displayRow][column].get();
    }
    if (m_rows.size() > size_t(std::max(m_rowsPerView, 0)))
        return nullptr; // the window is full
    if (m_display.size() < m_rows.size())
        m_display.emplace_back();
    Item* item = newChild(this, GetColumnClassStr(column));
    if (item)
        m_display.back().emplace_back(item);
    return item;
}

// The answer is 1 on every path, also when nothing was drawn. In the plain mode an empty display
// row is added first, to be filled below or taken away again.
unsigned char LM2ListCtrl::PushBackRowData(std::vector<XString>& given)
{
    // Scripts run below may change the rows: work on a copy of the texts.
    const std::vector<XString> cells = given;
    const size_t shown = m_display.size();
    const size_t count = m_rows.size();
    if (!m_simpleShow)
        m_display.emplace_back();
    if (count == 0)
        return 1;
    // True while the display has fewer rows than the data needs: with four display rows, offset 0
    // and a fifth data row, 4 < 5 and new cells are made.
    if (shown + size_t(std::max(m_viewOffset, 0)) < count)
    {
        for (size_t i = 0; i < cells.size(); ++i)
        {
            int position = -1;
            if (!IsInColFilterExcp(int(i), position))
                continue;
            ItemRef item;
            if (m_simpleShow)
                item = GetSimpleShowRowItem(int(i), -1);
            else
            {
                const char* cls = GetColumnClassStr(int(i));
                const bool text = lm2list::IsTextClass(cls);
                item = newChild(this, cls);
                if (item)
                {
                    // Creating items and running cell scripts can change m_display, so the place
                    // is tested again for every cell.
                    if (shown < m_display.size())
                        m_display[shown].push_back(item);
                    if (text)
                        item->setSrc(cells[i]);
                }
            }
            if (item)
                lm2list::RunPrc(item.get(), "OnDataExchange", long(shown), cells[i]);
        }
        return 1;
    }
    // The row falls on a display row that exists already.
    if (!m_simpleShow)
    {
        // The rows were cleared and the display kept: display row N - 1
        // shows the new row again, so display row r stays data row r.
        m_display.pop_back();
        const size_t vr = count - 1;
        size_t k = 0;
        for (size_t i = 0; i < cells.size(); ++i)
        {
            int position = -1;
            // k counts shown columns only, while i counts all data columns. Both bounds are read
            // anew in each round because the script of the cell before may have shortened the
            // display.
            if (vr >= m_display.size() || k >= m_display[vr].size())
                break;
            if (!IsInColFilterExcp(int(i), position))
                continue;
            ItemRef item = m_display[vr][k++];
            if (!item)
                continue;
            if (lm2list::IsTextClass(GetColumnClassStr(int(i))))
                item->setSrc(cells[i]);
            lm2list::RunPrc(item.get(), "OnDataExchange", long(vr), cells[i]);
            item->setVisible(true);
        }
        return 1;
    }
    // Guards the remainder below against a division by zero.
    if (m_rowsPerView <= 0)
        return 1;
    // The display rows are used in turn: with five of them, offset 5 and seven data rows, row 6
    // lands on display row 6 % 5 = 1, the second of the page that starts at row 5.
    ListShared::ShowFiltered(*this, (count - 1) % size_t(m_rowsPerView), long(count - 1), cells);
    return 1;
}

unsigned char LM2ListCtrl::InsertRowData(int, std::vector<XString>)
{
    return 0;
}

void LM2ListCtrl::runOnRow(size_t displayRow, const char* name, size_t most)
{
    ListShared::RunOnRow(*this, displayRow, name, most);
}

void LM2ListCtrl::runOnAll(const char* name)
{
    ListShared::RunOnAll(*this, name);
}

void LM2ListCtrl::hideAllCells()
{
    for (const DisplayRow& row : m_display)
        for (const ItemRef& item : row)
            if (item)
                item->setVisible(false);
}

// Takes away a display row and its items; the data row in m_rows is not removed here. The row
// leaves m_display before its items are deleted, and the local copy keeps them reachable until
// then.
unsigned char LM2ListCtrl::DeleteRowData(int row)
{
    if (row < 0 || size_t(row) >= m_display.size())
        return 0;
    const DisplayRow removed = m_display[row];
    m_display.erase(m_display.begin() + row);
    for (const ItemRef& item : removed)
        if (item)
            item->del();
    // Picks the row that takes over the selection: the one that moved up into the gap, or the new
    // last row. Deleting row 1 of four gives target 1, deleting row 3 gives target 2.
    const size_t left = m_display.size();
    const size_t n = removed.size();
    size_t target;
    if (size_t(row) >= left)
    {
        if (left < 1)
        {
            lm2list::RunPrc(this, "NoData");
            return 1;
        }
        target = left - 1;
    }
    else
        target = size_t(row);
    if (m_needSelectOnChange)
    {
        runOnRow(target, "OnSelect", n);
        m_curSelect = int(target);
        if (target < m_rows.size())
            m_rows[target].selected = true;
    }
    return 1;
}

unsigned char LM2ListCtrl::UpdateRowData(int row, std::vector<XString> cells)
{
    if (!m_simpleShow)
    {
        if (row < 0 || size_t(row) >= m_display.size())
            return 0;
        size_t k = 0;
        for (size_t i = 0; i < cells.size(); ++i)
        {
            if (size_t(row) >= m_display.size() || k >= m_display[row].size())
                break;
            int position = -1;
            if (!IsInColFilterExcp(int(i), position))
                continue;
            ItemRef item = m_display[row][k];
            if (!item)
                continue;
            if (lm2list::IsTextClass(GetColumnClassStr(int(i))))
                item->setSrc(cells[i]);
            lm2list::RunPrc(item.get(), "OnDataExchange", long(row), cells[i]);
            ++k;
        }
        return 1;
    }
    // Wide: the offset and the window size are any int a script gives.
    if (row < m_viewOffset || int64_t(row) >= int64_t(m_viewOffset) + m_rowsPerView)
        return 1;
    // With offset 20, data row 23 is drawn on display row 3, but its cells are still told 23.
    ListShared::ShowFiltered(*this, size_t(row - m_viewOffset), long(row), cells);
    return 1;
}

void LM2ListCtrl::DefaultView(int value)
{
    m_defaultView = value;
}

void LM2ListCtrl::SetSelectType(int type)
{
    m_selectType = type;
}

// Only stores the mode; display rows that exist already are not rebuilt.
void LM2ListCtrl::SetSimpleShowMode(bool on, int rowsPerView)
{
    m_simpleShow = on;
    m_rowsPerView = rowsPerView;
}

void LM2ListCtrl::DeleteAllField()
{
    ListShared::DeleteAllField(*this);
}

// The filter decides how many cells a display row has, so the rows are built again rather than
// refilled. Each row is copied first because the scripts run while it is shown may change m_rows.
void LM2ListCtrl::SetColFilter(std::vector<int> columns)
{
    m_colFilter = std::move(columns);
    if (m_rows.empty())
        return;
    DeleteAllField();
    for (size_t i = 0; i < m_rows.size(); ++i)
    {
        std::vector<XString> cells = m_rows[i].cells;
        PushBackRowData(cells);
    }
    Typeset();
}

void LM2ListCtrl::SetRowViewOff(int row)
{
    if (row < 0)
        return;
    if (!m_simpleShow)
    {
        RECT r{};
        if (size_t(row) < m_display.size())
        {
            CountRowRect(m_display[row], r);
            // All rows exist in this mode, so paging just scrolls: a row whose top is at 300 needs
            // the view at -300.
            moveViewTo(-r.left, -r.top);
        }
        else if (!m_display.empty())
        {
            CountRowRect(m_display.back(), r);
            // Past the end the last row is set against the lower edge: height 200 and bottom 900
            // give -700.
            moveViewTo(0, getHeight() - r.bottom);
        }
        lm2list::RunPrc(this, "PageviewEnd");
        return;
    }
    if (row == m_viewOffset)
        return;
    // Hiding everything first leaves the display rows past the end of the data hidden: with 23
    // rows and offset 20 only three come back.
    hideAllCells();
    m_viewOffset = row;
    for (int vr = 0; vr < m_rowsPerView && size_t(row) + size_t(vr) < m_rows.size(); ++vr)
    {
        const LM2ListRow data = m_rows[size_t(row) + size_t(vr)];
        for (size_t c = 0; c < data.cells.size(); ++c)
        {
            int p = -1;
            if (!IsInColFilterExcp(int(c), p))
                continue;
            if (p < 0 || size_t(vr) >= m_display.size() || size_t(p) >= m_display[vr].size())
                continue;
            ItemRef item = m_display[vr][p];
            if (!item)
                continue;
            item->setVisible(true);
            if (lm2list::IsTextClass(GetColumnClassStr(int(c))))
                item->setSrc(data.cells[c]);
            lm2list::RunPrc(item.get(), "OnDataExchange", long(row + vr), data.cells[c]);
            // The cells are reused for other data rows, so the unselected look has to be set as
            // well, or a cell would keep the look of the row it showed before.
            lm2list::RunPrc(item.get(), data.selected ? "OnSelect" : "OnUnSelect");
        }
    }
    // The layout comes before PageviewEnd so that its script finds the cells in their new places.
    Typeset();
    lm2list::RunPrc(this, "PageviewEnd");
}

unsigned char LM2ListCtrl::GetFieldStr(int row, int column, char* buffer, int size)
{
    if (row < 0 || size_t(row) >= m_rows.size() || column < 0 || size_t(column) >= m_rows[row].cells.size() ||
        !buffer || size <= 0)
        return 0;
    return ListShared::CopyCell(m_rows[row].cells[column], buffer, size);
}

void LM2ListCtrl::Typeset()
{
    Item* last = nullptr;
    int lastX = 0, lastY = 0;
    if (!ListShared::Typeset(*this, last, lastX, lastY) || !m_autoSetSize)
        return;
    // The size is taken from the item handed back alone: at 120,80 and 60 by 20 it gives 180 by
    // 100.
    if (last)
        setSize(lastX + last->getWidth(), lastY + last->getHeight());
    else
        setSize(0, 0);
}

// Moves the selection to the pressed row, clearing the old mark before setting the new one. The
// simple show mode takes its own path below and consults neither m_canSelectNull nor
// m_repeatSelection.
void LM2ListCtrl::CheckSelect(int type, int x, int y)
{
    int hit = -1;
    if (!ListShared::PressedRow(*this, type, x, y, hit))
        return;
    if (!m_simpleShow)
    {
        int previous = -1;
        for (size_t r = 0; r < m_rows.size(); ++r)
            if (m_rows[r].selected)
            {
                previous = int(r);
                break;
            }
        if (hit < 0 && !m_canSelectNull)
            return;
        // This also covers a press on no row while none is selected, where both are -1.
        if (hit == previous && !m_repeatSelection)
            return;
        if (previous >= 0)
        {
            m_rows[previous].selected = false;
            runOnRow(size_t(previous), "OnUnSelect");
        }
        m_curSelect = -1;
        if (hit >= 0)
        {
            m_curSelect = hit;
            // Tested here because the OnUnSelect scripts may have changed the rows.
            if (size_t(hit) < m_rows.size())
                m_rows[hit].selected = true;
            runOnRow(size_t(hit), "OnSelect");
        }
        return;
    }
    const bool counts = ListShared::RowShown(*this, hit);
    for (LM2ListRow& row : m_rows)
        if (row.selected)
        {
            row.selected = false;
            break;
        }
    runOnAll("OnUnSelect");
    m_curSelect = -1;
    if (!counts)
        return;
    // From display row to data row: offset 40 and hit 3 select row 43. The sum is made in 64 bits
    // and held to the int range.
    m_curSelect = int(std::min<int64_t>(int64_t(m_viewOffset) + hit, std::numeric_limits<int>::max()));
    if (size_t(m_curSelect) < m_rows.size())
    {
        m_rows[m_curSelect].selected = true;
        // Takes the display row, not the data row kept in m_curSelect.
        runOnRow(size_t(hit), "OnSelect");
    }
}

bool LM2ListCtrl::OnMouseDownL(MouseEvent* e, int x, int y)
{
    ListShared::Press(*this, x, y);
    return ItemEvent::OnMouseDownL(e, x, y);
}

bool LM2ListCtrl::OnDrag(int dx, int dy)
{
    return ListShared::Drag(*this, dx, dy);
}

void LM2ListCtrl::OnDraged()
{
    if (m_selectArea)
        m_selectArea->setVisible(false);
}
