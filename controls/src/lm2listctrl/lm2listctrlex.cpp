// The slot list: rows kept by position, a page of slots on a grid of display
// rows, paging, and database changes followed by position.
#include "lm2listctrlex.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "common/scriptcalls.h"
#include "lm2listshared.h"

using lm2list::DisplayRow;
using lm2list::ItemRef;
using lm2list::ListShared;
using lm2list::RunPrc;
using qfx_singlebyte::XString;
using script::MemberArgs;
using script::Ret;

// Shows a page of a long list whose rows have fixed positions, read from one of their own fields.
// m_rowsByPos holds the rows by position and m_posByKey leads from a database row's key to its
// position; the page runs from m_pageStart up to, but not including, m_pageEnd, and slot vr shows
// position m_pageStart + vr. The position field and the row count have to be set before rows
// arrive, since a row without a position is dropped and one without a slot is stored but not
// drawn. Database notices change the maps first and then redraw the slot concerned, while paging
// refills the slots from the maps.
LM2ListCtrlEx::LM2ListCtrlEx(const LM2ListCtrlEx& other) : Item()
{
    copyMembers(other);
}

LM2ListCtrlEx& LM2ListCtrlEx::operator=(const LM2ListCtrlEx& other)
{
    if (this != &other)
        copyMembers(other);
    return *this;
}

// As both the copy constructor and the assignment rely on this, a new member needs its line here
// or in CopyCommon.
void LM2ListCtrlEx::copyMembers(const LM2ListCtrlEx& o)
{
    ListShared::CopyCommon(*this, o);
    m_rowsByPos = o.m_rowsByPos;
    m_posByKey = o.m_posByKey;
    m_pageStart = o.m_pageStart;
    m_pageEnd = o.m_pageEnd;
    m_rowsPerPage = o.m_rowsPerPage;
    m_total = o.m_total;
    m_posField = o.m_posField;
}

LM2ListCtrlEx::~LM2ListCtrlEx()
{
    releaseMembers();
}

// Both maps are emptied together, so that no key is left leading to a row that is gone.
void LM2ListCtrlEx::releaseMembers()
{
    ListShared::ReleaseCommon(*this);
    m_rowsByPos.clear();
    m_posByKey.clear();
}

Item* LM2ListCtrlEx::newChild(Item* parent, const char* className)
{
    return ListShared::NewChild(*this, parent, className);
}

void LM2ListCtrlEx::OnCreat()
{
    ItemSystem::OnCreat();
    ListShared::MakeParts(*this);
}

void LM2ListCtrlEx::OnCreated()
{
    Item::OnCreated();
    ListShared::MakeSelectArea(*this);
}

bool LM2ListCtrlEx::OnDelete()
{
    // A refused deletion leaves the list in use, so nothing may be released before this test.
    if (!ItemActive::OnDelete())
        return false;
    releaseMembers();
    return true;
}

void LM2ListCtrlEx::SetColumnClass(int column, const char* className)
{
    ListShared::SetColumnClass(*this, column, className);
}

void LM2ListCtrlEx::SetSelectAreaClass(const char* className)
{
    ListShared::SetSelectAreaClass(*this, className);
}

int LM2ListCtrlEx::SetTypesetter(const char* className)
{
    return ListShared::SetTypesetter(*this, className);
}

const char* LM2ListCtrlEx::GetColumnClassStr(int column)
{
    return ListShared::GetColumnClassStr(*this, column);
}

void LM2ListCtrlEx::GetColumnStartPos(int column, int& x, int& y)
{
    ListShared::GetColumnStartPos(*this, column, x, y);
}

bool LM2ListCtrlEx::IsInColFilterExcp(int column, int& position)
{
    return ListShared::IsInColFilterExcp(*this, column, position);
}

// Returns the cell if it exists and otherwise makes it. A display row outside the grid adds one
// row at the end, whatever number was asked: with three rows, asking for row 7 makes row 3. A new
// cell goes to the end of its row, so the columns must be asked for in order.
Item* LM2ListCtrlEx::GetSlotItem(int column, int displayRow)
{
    if (displayRow < 0 || size_t(displayRow) >= m_display.size())
    {
        m_display.emplace_back();
        displayRow = int(m_display.size()) - 1;
    }
    if (column >= 0 && size_t(column) < m_display[displayRow].size())
        return m_display[displayRow][column].get();
    Item* item = newChild(this, GetColumnClassStr(column));
    if (item)
        m_display[displayRow].emplace_back(item);
    return item;
}

// Without keepPage the grid starts over at position 0, and a first cell is made for every slot
// that lacks one. With keepPage only the slots between the old and the new total are touched, and
// m_rowsPerPage keeps its value.
void LM2ListCtrlEx::SetRowCount(int n, int t, bool keepPage)
{
    if (!keepPage)
    {
        m_pageStart = 0;
        m_total = t;
        m_rowsPerPage = n;
        // With ten slots and a total of four, the page ends at 4 and slots 4 to 9 are hidden.
        m_pageEnd = std::min(n, t);
        for (int vr = 0; vr < n; ++vr)
        {
            ItemRef item = GetSlotItem(0, vr);
            if (!item)
                continue;
            RunPrc(item.get(), "OnUnDataExchange", long(vr));
            item->setVisible(vr < m_pageEnd);
        }
        return;
    }
    if (t == m_total)
        return;
    // In 64 bits: the page start, sizes and totals are any int a script gives.
    const int64_t rows = t, slots = n;
    const int64_t delta = rows - m_total;
    auto toInt = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // Looks the slot up again on every call, because the scripts run between the calls may change
    // m_display. An empty or absent slot gives a null reference, which the loops skip.
    auto firstItem = [this](int64_t vr) -> ItemRef
    {
        if (vr < 0 || uint64_t(vr) >= m_display.size() || m_display[size_t(vr)].empty())
            return ItemRef();
        return m_display[size_t(vr)][0];
    };
    if (delta < 1)
    {
        if (m_pageStart < rows && rows <= int64_t(m_pageStart) + slots)
        {
            // These slots lost their position: with the page at 10, ten slots and a total going
            // from 18 to 15, slots 5, 6 and 7 are emptied and hidden.
            for (int64_t vr = rows - m_pageStart; vr < int64_t(m_total) - m_pageStart && vr < slots; ++vr)
                if (ItemRef item = firstItem(vr))
                {
                    RunPrc(item.get(), "OnUnDataExchange", long(vr));
                    item->setVisible(false);
                }
            m_pageEnd = toInt(int64_t(m_pageStart) + m_pageEnd + delta);
        }
        if (rows < m_pageStart && slots > 0)
            SetRowViewOff(toInt((rows + slots - 1) / slots * slots));
    }
    else if (m_pageStart < m_total && m_total < int64_t(m_pageStart) + slots)
    {
        // The total grew while its end lay on this page: from 15 to 17 with the page at 10, slots
        // 5 and 6 appear. They hold no data until rows arrive for them.
        for (int64_t vr = int64_t(m_total) - m_pageStart; vr < rows - m_pageStart && vr < slots; ++vr)
            if (ItemRef item = firstItem(vr))
            {
                RunPrc(item.get(), "OnUnDataExchange", long(vr));
                item->setVisible(true);
            }
        // The sum may overshoot and is cut down by the limits below: page start 10, old end 15 and
        // two more rows give 27, then 20 with ten rows a page, then the total of 17.
        m_pageEnd = toInt(int64_t(m_pageStart) + m_pageEnd + delta);
    }
    m_total = t;
    // The page never reaches past its own rows or past the last slot.
    m_pageEnd = int(std::min<int64_t>(m_pageEnd, int64_t(m_pageStart) + std::max(m_rowsPerPage, 0)));
    if (m_pageEnd > m_total)
        m_pageEnd = m_total;
}

// Reads a row's position out of its own cells. It answers false, leaving position as it was, when
// the position field is not among them.
bool LM2ListCtrlEx::positionOf(const std::vector<XString>& cells, int& position) const
{
    if (m_posField < 0 || size_t(m_posField) >= cells.size())
        return false;
    // Text that does not begin with a number gives 0, so such a row goes to position 0.
    position = std::atoi(static_cast<const char*>(cells[m_posField]));
    return true;
}

// Draws a row that is already stored and stores nothing itself; the cells passed in serve only to
// find the position. It answers 0 when the position has no stored row, lies off the page or has no
// slot.
unsigned char LM2ListCtrlEx::PushBackRowData(std::vector<XString>& cells)
{
    int p = 0;
    if (!positionOf(cells, p))
        return 0;
    auto stored = m_rowsByPos.find(p);
    if (stored == m_rowsByPos.end())
        return 0;
    if (p < m_pageStart || p >= m_pageEnd || size_t(p - m_pageStart) >= m_display.size())
        return 0;
    // The copy keeps the texts valid if the map changes while they are being shown.
    const LM2ListRow row = stored->second;
    // Position 23 on a page that starts at 20 goes to slot 3.
    ListShared::ShowFiltered(*this, size_t(p - m_pageStart), long(p), row.cells);
    return 1;
}

unsigned char LM2ListCtrlEx::InsertRowData(int, std::vector<XString>)
{
    return 0;
}

// Redraws a slot with the given cells and leaves the stored row alone. A position off the page
// answers 1, as there is nothing to draw; one on the page without a slot answers 0.
unsigned char LM2ListCtrlEx::UpdateRowData(int p, std::vector<XString> cells)
{
    if (p < m_pageStart || p >= m_pageEnd)
        return 1;
    const size_t vr = size_t(p - m_pageStart);
    if (vr >= m_display.size())
        return 0;
    ListShared::ShowFiltered(*this, vr, long(p), cells);
    return 1;
}

// Here row is a slot number, not a position. The maps and the page bounds stay as they are, and
// the slots after the removed one move up by one.
unsigned char LM2ListCtrlEx::DeleteRowData(int row)
{
    if (row < 0 || size_t(row) >= m_display.size())
        return 0;
    const DisplayRow removed = m_display[row];
    m_display.erase(m_display.begin() + row);
    for (const ItemRef& item : removed)
        if (item)
            item->del();
    if (m_display.empty())
        RunPrc(this, "NoData");
    return 1;
}

void LM2ListCtrlEx::DefaultView(int value)
{
    m_defaultView = value;
}

void LM2ListCtrlEx::SetSelectType(int type)
{
    m_selectType = type;
}

void LM2ListCtrlEx::DeleteAllField()
{
    ListShared::DeleteAllField(*this);
}

void LM2ListCtrlEx::SetColFilter(std::vector<int> columns)
{
    m_colFilter = std::move(columns);
    if (m_rowsByPos.empty())
        return;
    DeleteAllField();
    // Walks a copy, so that a change to the map while a row is drawn cannot upset the loop.
    const std::map<int, LM2ListRow> rows = m_rowsByPos;
    for (const auto& [position, row] : rows)
    {
        std::vector<XString> cells = row.cells;
        PushBackRowData(cells);
    }
    Typeset();
}

// Pages in two passes: the first tells all cells that their data left and settles which slots are
// visible, the second fills the slots for which a row is stored. A start equal to the current one
// does nothing, so PageviewEnd is not run then.
void LM2ListCtrlEx::SetRowViewOff(int s)
{
    if (s < 0 || s == m_pageStart)
        return;
    m_pageStart = s;
    // In 64 bits: the start, page size and total are any int a script gives.
    m_pageEnd = int(std::min(int64_t(s) + m_rowsPerPage, int64_t(m_total)));
    // Slots inside the new page stay shown, those past its end are hidden.
    const int64_t length = int64_t(m_pageEnd) - m_pageStart;
    bool show = true;
    for (size_t vr = 0; vr < m_display.size(); ++vr)
    {
        if (int64_t(vr) >= length)
            show = false;
        // The references are copied because a script run on one cell may change the display row
        // being walked.
        const DisplayRow items = m_display[vr];
        for (const ItemRef& item : items)
        {
            if (!item)
                continue;
            RunPrc(item.get(), "OnUnDataExchange", long(s) + long(vr));
            item->setVisible(show);
        }
    }
    for (size_t vr = 0; vr < m_display.size() && int64_t(s) + int64_t(vr) < m_pageEnd; ++vr)
    {
        auto found = m_rowsByPos.find(s + int(vr));
        const bool stored = found != m_rowsByPos.end();
        // Copied for the same reason; text below points into this copy and stays valid through the
        // scripts.
        const LM2ListRow row = stored ? found->second : LM2ListRow();
        const size_t count = m_display[vr].size();
        for (size_t c = 0; c < count; ++c)
        {
            int k = -1;
            if (!IsInColFilterExcp(int(c), k) || k < 0 || vr >= m_display.size() ||
                size_t(k) >= m_display[vr].size())
                continue;
            ItemRef item = m_display[vr][k];
            if (!item)
                continue;
            // A position on the page with no stored row keeps its empty slot in view, so the gap
            // shows.
            item->setVisible(true);
            if (!stored)
                continue;
            // A row with fewer cells than the slot shows empty text in the rest.
            const char* text = c < row.cells.size() ? static_cast<const char*>(row.cells[c]) : "";
            if (lm2list::IsTextClass(GetColumnClassStr(int(c))))
                item->setSrc(text);
            RunPrc(item.get(), "OnDataExchange", long(s) + long(vr), text);
            // One of the two is run in either case, since the cell may still look like the row it
            // showed before.
            RunPrc(item.get(), row.selected ? "OnSelect" : "OnUnSelect");
        }
    }
    // Placing the cells first lets the PageviewEnd script see the finished page.
    Typeset();
    RunPrc(this, "PageviewEnd");
}

// Looks the row up by position, so rows off the page can be read too; a position without a row
// answers 0.
unsigned char LM2ListCtrlEx::GetFieldStr(int position, int column, char* buffer, int size)
{
    auto found = m_rowsByPos.find(position);
    if (found == m_rowsByPos.end() || column < 0 || size_t(column) >= found->second.cells.size() || !buffer ||
        size <= 0)
        return 0;
    return ListShared::CopyCell(found->second.cells[column], buffer, size);
}

void LM2ListCtrlEx::Typeset()
{
    // No auto size here: the grid keeps the size the page gives it.
    Item* last = nullptr;
    int lastX = 0, lastY = 0;
    ListShared::Typeset(*this, last, lastX, lastY);
}

void LM2ListCtrlEx::runOnRow(size_t displayRow, const char* name)
{
    ListShared::RunOnRow(*this, displayRow, name);
}

// Clears the old selection, then marks the pressed slot's row. OnUnSelect is run on all cells and
// not just on the old row's, as the slots are shared by whichever rows the page shows.
void LM2ListCtrlEx::CheckSelect(int type, int x, int y)
{
    int hit = -1;
    if (!ListShared::PressedRow(*this, type, x, y, hit))
        return;
    // Settled before the OnUnSelect scripts run, as they may alter the display.
    const bool counts = ListShared::RowShown(*this, hit);
    for (size_t i = 0; i < m_rowsByPos.size(); ++i)
    {
        auto found = m_rowsByPos.find(m_pageStart + int(i));
        if (found != m_rowsByPos.end() && found->second.selected)
        {
            found->second.selected = false;
            break;
        }
    }
    ListShared::RunOnAll(*this, "OnUnSelect");
    m_curSelect = -1;
    if (!counts)
        return;
    // Holds the slot, not the position: pressing slot 3 on the page that starts at 20 stores 3,
    // while the row marked as selected is the one at 23.
    m_curSelect = hit;
    auto found = m_rowsByPos.find(m_pageStart + hit);
    // A slot without a stored row still becomes the current one, but nothing is marked and
    // OnSelect is not run.
    if (found != m_rowsByPos.end())
    {
        found->second.selected = true;
        runOnRow(size_t(hit), "OnSelect");
    }
}

bool LM2ListCtrlEx::OnMouseDownL(MouseEvent* e, int x, int y)
{
    ListShared::Press(*this, x, y);
    return ItemEvent::OnMouseDownL(e, x, y);
}

bool LM2ListCtrlEx::OnDrag(int dx, int dy)
{
    return ListShared::Drag(*this, dx, dy);
}

void LM2ListCtrlEx::OnDraged()
{
    // The area stays where the drag left it.
    if (m_selectArea)
        m_selectArea->setVisible(true);
}

// Stores a database row under the position in its cells and draws it if it is on the page. A
// negative mappedPosition means that the key leads to that same position; otherwise the key is
// mapped to the number given.
void LM2ListCtrlEx::storeDbRow(const TBDATA::CDBRow* row, int key, int mappedPosition)
{
    std::vector<XString> cells;
    lm2list::GetRowVecStr(row, cells);
    int p = 0;
    if (!positionOf(cells, p))
        return;
    LM2ListRow& stored = m_rowsByPos[p];
    // Whatever row held this position before is replaced as a whole, including its selected mark.
    // The key of that earlier row is not taken out of m_posByKey.
    stored = LM2ListRow();
    stored.cells = cells;
    stored.rowKey = key;
    m_posByKey[key] = mappedPosition < 0 ? p : mappedPosition;
    // Has to come after the storing, because PushBackRowData looks the row up in the map.
    PushBackRowData(cells);
}

// Adds the table's rows to those already held. NoData is run only if the list is empty at the end,
// for example when CheckDataKeeps turned every row down.
void LM2ListCtrlEx::PsuhBackByTable(TBDATA::CDBTable* table)
{
    if (!table)
        return;
    for (int i = 0; i < table->GetRowCount(); ++i)
    {
        // The reference is held for the whole round, while the row is checked, read and drawn.
        xref<TBDATA::CDBRow> row = table->GetRow(i);
        // A missing row ends the fill without the empty-list report.
        if (!row)
            return;
        if (!ListShared::CheckDataKeeps(*this, row.get()))
            continue;
        storeDbRow(row.get(), row->GetRowId(), -1);
    }
    if (m_rowsByPos.empty())
        RunPrc(this, "NoData");
}

// Script members.

namespace
{
// (The names shared with the list and the page control are interned in
// common/membernames.)
const bool g_interned = Lumo2CtrlInternNames({"setposfield", "setrowcount"});
} // namespace

// Set this before the rows come in: those already stored keep the position that the earlier field
// gave them.
Ret LM2ListCtrlEx::fnSetPosField(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    m_posField = int(a.toLong(0));
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnSetRowCount(MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const int n = int(a.toLong(0)), t = int(a.toLong(1));
    // The page is kept only when the third argument is exactly 1; without it, or with another
    // value, the list starts over.
    SetRowCount(n, t, a.count() >= 3 && a.toLong(2) == 1);
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnGetCountPage(MemberArgs&)
{
    // The second test also guards the division below.
    if (m_total == 0 || m_rowsPerPage == 0)
        return Ret::integer(0);
    // Rounds up, so a part page counts: 23 slots at ten a page give 32 / 10 = 3.
    return Ret::integer((long(m_total) + m_rowsPerPage - 1) / m_rowsPerPage);
}

Ret LM2ListCtrlEx::fnSelectEnd(MemberArgs& a)
{
    // The display items stay; there is no "OnChgSize1" here.
    return ListShared::TableNotice(
        *this, a,
        [this](TBDATA::CDBTable*)
        {
            m_pageStart = 0;
            // Rows and keys go together; a key left behind would lead a later change notice to the
            // wrong row.
            m_rowsByPos.clear();
            m_posByKey.clear();
        },
        [](TBDATA::CDBTable*) {});
}

// Follows a change to one database row: 0 stores it, -1 moves or redraws it, and another value
// removes it. The row is found by its key and not by its position, because the position itself may
// be what changed.
Ret LM2ListCtrlEx::fnDbTableChang(MemberArgs& a)
{
    xref<TBDATA::CDBRow> row;
    int value = 0;
    Ret answer = Ret::ok();
    int key = 0;
    int q = 0; // the row's new position, by its position field's kind
    // Handed to ChangeNotice to fill key and q. Just the two kinds below set q; with another kind
    // it stays 0.
    auto readPosition = [this, &key, &q](const TBDATA::CDBRow* r)
    {
        key = r->GetRowId();
        switch (r->GetFieldKind(m_posField))
        {
        case 1:
            q = r->GetInt(m_posField);
            break;
        case 6:
            q = r->GetSmallInt(m_posField);
            break;
        default:
            break;
        }
    };
    if (!ListShared::ChangeNotice(*this, a, row, value, answer, readPosition))
        return answer;
    // The search has to wait until here, as key is filled in by readPosition.
    auto mapped = m_posByKey.find(key);
    if (value == 0)
        storeDbRow(row.get(), key, q);
    else if (value == -1)
    {
        auto stored = mapped == m_posByKey.end() ? m_rowsByPos.end() : m_rowsByPos.find(mapped->second);
        // The key compare matters because storeDbRow can put another row at this position while
        // the old key still leads there. In that case this row is stored afresh.
        if (stored != m_rowsByPos.end() && stored->second.rowKey == key)
        {
            const int p = mapped->second;
            // A row that moves leaves an empty slot behind: going from 23 to 25 on the page 20 to
            // 30, slot 3 is told that its data left and slot 5 is drawn further down.
            if (q != p && p >= m_pageStart && p < m_pageEnd && size_t(p - m_pageStart) < m_display.size())
            {
                const DisplayRow items = m_display[p - m_pageStart];
                for (const ItemRef& item : items)
                    RunPrc(item.get(), "OnUnDataExchange", long(p));
            }
            // Erased by key, not through the iterators found earlier, since the scripts just run
            // may have changed the maps.
            m_posByKey.erase(key);
            m_rowsByPos.erase(p);
            LM2ListRow& moved = m_rowsByPos[q];
            lm2list::GetRowVecStr(row.get(), moved.cells);
            moved.rowKey = key;
            m_posByKey[key] = q;
            // The cells are passed by value, so drawing does not depend on the map entry. A new
            // position off the page draws nothing.
            UpdateRowData(q, moved.cells);
        }
        else
            storeDbRow(row.get(), key, q);
    }
    else if (mapped != m_posByKey.end())
    {
        const int p = mapped->second;
        auto stored = m_rowsByPos.find(p);
        if (p >= m_pageStart && p < m_pageEnd && stored != m_rowsByPos.end() &&
            size_t(p - m_pageStart) < m_display.size())
        {
            // The old texts are handed to the cells below, so they must outlive any change that a
            // script makes to the map.
            const LM2ListRow old = stored->second;
            const DisplayRow items = m_display[p - m_pageStart];
            for (size_t j = 0; j < m_colFilter.size() && j < items.size(); ++j)
            {
                // Cell j shows the column that the filter names at j: with the filter 2, 0 the
                // first cell gets the text of column 2.
                const int column = m_colFilter[j];
                const char* text = column >= 0 && size_t(column) < old.cells.size()
                                       ? static_cast<const char*>(old.cells[column])
                                       : "";
                RunPrc(items[j].get(), "OnUnDataExchange", long(p), text);
            }
        }
        // The other rows keep their positions, so the freed slot stays as a gap and nothing moves
        // up.
        m_posByKey.erase(key);
        m_rowsByPos.erase(p);
        if (m_rowsByPos.empty())
            RunPrc(this, "NoData");
    }
    return ListShared::ChangeDone(*this);
}

// The table is built at the first call and then serves all lists of this class. Several names
// appear twice, as a method and as a property, with the same function behind both, so a change to
// one of those functions alters both forms.
const script::MemberTable& LM2ListCtrlEx::scriptMemberTable()
{
    (void)g_interned;
    using Self = LM2ListCtrlEx;
    using M = script::Members<Self>;
    // Its own rows; those it shares with the other list follow them.
    static const script::MemberTable t = lm2list::MakeMemberTable<Self>({
        M::event("OnDataExchange",
                 "(slot, text) run on each cell item as a row fills its slot: the cell shows text"),
        M::event("OnUnDataExchange", "(slot) run on each cell item of a slot a row left"),
        M::event("OnSelect", "() run on the cells of the slot the player selected"),
        M::event("OnUnSelect", "() run on the cells of a slot no longer selected"),
        M::event("NoData", "() the list has no rows left to show"),
        M::event("PageviewEnd", "() the list paged to a new first slot"),
        M::event("OnChgSize", "(rows) the list was filled from its table: how many rows it holds"),
        M::event("CheckData", "(column, text) asked before a row is taken, while SetCheckData is on: answer "
                              "0 to leave the row out"),
        LM2LIST_METHOD("setposfield", LM2LIST_OWN(fnSetPosField))
            .doc("(field) the field whose value is each row's slot"),
        LM2LIST_METHOD("setrowcount", LM2LIST_OWN(fnSetRowCount))
            .doc("(rows, total, keep) builds rows display rows over a total of slots; keep 1 stays on the "
                 "page"),
        LM2LIST_METHOD("getcountpage", LM2LIST_OWN(fnGetCountPage)).doc("() how many pages the slots fill"),
        LM2LIST_METHOD("DbTableChang", LM2LIST_OWN(fnDbTableChang))
            .doc("(table, row, change) a row of the bound table changed (-1, 0: added or updated; else "
                 "removed); DbManage calls it"),
        LM2LIST_METHOD("SelectEnd", LM2LIST_OWN(fnSelectEnd))
            .doc("(table) the bound table was selected again: the list fills from it anew"),
        LM2LIST_METHOD("SpecialDelAll", LM2LIST_SHARED(fnSpecialDelAll))
            .doc("(on) the next row added first clears the list"),
        LM2LIST_METHOD("SetCheckData", LM2LIST_SHARED(fnSetCheckData))
            .doc("(on, column) asks the list's CheckData(column, text) before taking each row; a refused row "
                 "is left out"),

        LM2LIST_PROPERTY("setposfield", LM2LIST_OWN(fnSetPosField), "i").doc("as setposfield(field)"),
        LM2LIST_PROPERTY("setrowcount", LM2LIST_OWN(fnSetRowCount), "ii")
            .doc("\"rows,total\" as setrowcount"),
        LM2LIST_PROPERTY("DbTableChang", LM2LIST_OWN(fnDbTableChang), "ii")
            .doc("\"table,row,change\" as DbTableChang"),
        LM2LIST_PROPERTY("SelectEnd", LM2LIST_OWN(fnSelectEnd), "i").doc("as SelectEnd(table)"),
    });
    return t;
}
