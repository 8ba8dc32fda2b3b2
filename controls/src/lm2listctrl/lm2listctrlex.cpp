// The slot list: rows kept by position, a page of slots on a grid of display
// rows, paging, and database changes followed by position.
#include "lm2listctrlex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lm2lctypesetter.h"
#include "lmlscript.h"
#include "scrivomembers.h"

using lm2list::DisplayRow;
using lm2list::ItemRef;
using lm2list::RunPrc;
using qfx_singlebyte::XString;
using script::MemberArgs;
using script::Ret;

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

void LM2ListCtrlEx::copyMembers(const LM2ListCtrlEx& o)
{
    m_template = o.m_template;
    m_columns = o.m_columns;
    m_rowsByPos = o.m_rowsByPos;
    m_posByKey = o.m_posByKey;
    m_typesetter = o.m_typesetter;
    m_display = o.m_display;
    m_selectArea = o.m_selectArea;
    m_pressX = o.m_pressX;
    m_pressY = o.m_pressY;
    m_dragX = o.m_dragX;
    m_dragY = o.m_dragY;
    m_selectType = o.m_selectType;
    m_defaultView = o.m_defaultView;
    m_curSelect = o.m_curSelect;
    m_colFilter = o.m_colFilter;
    m_pageStart = o.m_pageStart;
    m_pageEnd = o.m_pageEnd;
    m_rowsPerPage = o.m_rowsPerPage;
    m_total = o.m_total;
    m_posField = o.m_posField;
    m_pendingClear = o.m_pendingClear;
    m_checkData = o.m_checkData;
    m_checkColumn = o.m_checkColumn;
    m_needReport = o.m_needReport;
}

LM2ListCtrlEx::~LM2ListCtrlEx()
{
    releaseMembers();
}

void LM2ListCtrlEx::releaseMembers()
{
    m_template = nullptr;
    m_columns.clear();
    m_rowsByPos.clear();
    m_posByKey.clear();
    m_typesetter = nullptr;
    m_display.clear();
    m_selectArea = nullptr;
    m_colFilter.clear();
}

Item* LM2ListCtrlEx::newChild(Item* parent, const char* className)
{
    return parent ? __NEW(__FILE__, __LINE__, className, parent, true) : nullptr;
}

void LM2ListCtrlEx::OnCreat()
{
    ItemSystem::OnCreat();
    if (!m_typesetter)
        m_typesetter = newChild(this, "LM2LCTypesetter");
    if (!m_template)
    {
        m_template = newChild(this, "item");
        if (m_template)
            m_template->setVisible(false);
    }
}

void LM2ListCtrlEx::OnCreated()
{
    Item::OnCreated();
    if (m_selectArea)
        return;
    m_selectArea = newChild(this, "item");
    if (!m_selectArea)
        return;
    m_selectArea->setBorder(0x563412);
    m_selectArea->setBgcolor(0x785612);
    m_selectArea->setAlpha(50);
    m_selectArea->setZindex("top");
    m_selectArea->setVisible(false);
}

bool LM2ListCtrlEx::OnDelete()
{
    if (!ItemActive::OnDelete())
        return false;
    releaseMembers();
    return true;
}

void LM2ListCtrlEx::SetColumnClass(int column, const char* className)
{
    if (column < 0 || !className || !m_template)
        return;
    if (size_t(column) < m_columns.size())
    {
        if (m_columns[column])
            m_columns[column]->del();
        m_columns[column] = newChild(m_template.get(), className);
        return;
    }
    while (m_columns.size() < size_t(column))
        m_columns.emplace_back(newChild(m_template.get(), "text"));
    m_columns.emplace_back(newChild(m_template.get(), className));
}

void LM2ListCtrlEx::SetSelectAreaClass(const char* className)
{
    if (!className)
        return;
    if (m_selectArea)
        m_selectArea->del();
    m_selectArea = newChild(this, className);
    if (m_selectArea)
        m_selectArea->setZindex("top");
}

int LM2ListCtrlEx::SetTypesetter(const char* className)
{
    if (m_typesetter)
        m_typesetter->del();
    m_typesetter = className ? newChild(this, className) : nullptr;
    return 0;
}

const char* LM2ListCtrlEx::GetColumnClassStr(int column)
{
    if (column < 0 || size_t(column) >= m_columns.size() || !m_columns[column])
        return "text";
    return m_columns[column]->getLmlClassName();
}

void LM2ListCtrlEx::GetColumnStartPos(int column, int& x, int& y)
{
    int data = column;
    if (!m_colFilter.empty() && column >= 0 && size_t(column) < m_colFilter.size())
        data = m_colFilter[column];
    x = y = 0;
    if (data >= 0 && size_t(data) < m_columns.size() && m_columns[data])
    {
        x = m_columns[data]->getX();
        y = m_columns[data]->getY();
    }
}

bool LM2ListCtrlEx::IsInColFilterExcp(int column, int& position)
{
    if (m_colFilter.empty())
    {
        position = -1;
        return true;
    }
    auto found = std::find(m_colFilter.begin(), m_colFilter.end(), column);
    if (found == m_colFilter.end())
        return false;
    position = int(found - m_colFilter.begin());
    return true;
}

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

void LM2ListCtrlEx::SetRowCount(int n, int t, bool keepPage)
{
    if (!keepPage)
    {
        m_pageStart = 0;
        m_total = t;
        m_rowsPerPage = n;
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
    const int delta = t - m_total;
    auto firstItem = [this](int vr) -> ItemRef
    {
        if (vr < 0 || size_t(vr) >= m_display.size() || m_display[vr].empty())
            return ItemRef();
        return m_display[vr][0];
    };
    if (delta < 1)
    {
        if (m_pageStart < t && t <= m_pageStart + n)
        {
            for (int vr = t - m_pageStart; vr < m_total - m_pageStart && vr < n; ++vr)
                if (ItemRef item = firstItem(vr))
                {
                    RunPrc(item.get(), "OnUnDataExchange", long(vr));
                    item->setVisible(false);
                }
            m_pageEnd = m_pageStart + m_pageEnd + delta;
        }
        if (t < m_pageStart && n > 0)
            SetRowViewOff((t + n - 1) / n * n);
    }
    else if (m_pageStart < m_total && m_total < m_pageStart + n)
    {
        for (int vr = m_total - m_pageStart; vr < t - m_pageStart && vr < n; ++vr)
            if (ItemRef item = firstItem(vr))
            {
                RunPrc(item.get(), "OnUnDataExchange", long(vr));
                item->setVisible(true);
            }
        m_pageEnd = m_pageStart + m_pageEnd + delta;
    }
    m_total = t;
    // The page never reaches past its own rows or past the last slot.
    m_pageEnd = std::min(m_pageEnd, m_pageStart + std::max(m_rowsPerPage, 0));
    if (m_pageEnd > m_total)
        m_pageEnd = m_total;
}

bool LM2ListCtrlEx::positionOf(const std::vector<XString>& cells, int& position) const
{
    if (m_posField < 0 || size_t(m_posField) >= cells.size())
        return false;
    position = std::atoi(static_cast<const char*>(cells[m_posField]));
    return true;
}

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
    const LM2ListRow row = stored->second;
    const size_t vr = size_t(p - m_pageStart);
    for (size_t k = 0; k < m_colFilter.size(); ++k)
    {
        if (vr >= m_display.size() || k >= m_display[vr].size())
            break;
        ItemRef item = m_display[vr][k];
        if (!item)
            continue;
        const int column = m_colFilter[k];
        const char* text =
            column >= 0 && size_t(column) < row.cells.size() ? static_cast<const char*>(row.cells[column]) : "";
        RunPrc(item.get(), "OnDataExchange", long(p), text);
        item->setVisible(true);
    }
    return 1;
}

unsigned char LM2ListCtrlEx::InsertRowData(int, std::vector<XString>)
{
    return 0;
}

unsigned char LM2ListCtrlEx::UpdateRowData(int p, std::vector<XString> cells)
{
    if (p < m_pageStart || p >= m_pageEnd)
        return 1;
    const size_t vr = size_t(p - m_pageStart);
    if (vr >= m_display.size())
        return 0;
    for (size_t k = 0; k < m_colFilter.size(); ++k)
    {
        if (vr >= m_display.size() || k >= m_display[vr].size())
            break;
        ItemRef item = m_display[vr][k];
        if (!item)
            continue;
        const int column = m_colFilter[k];
        const char* text =
            column >= 0 && size_t(column) < cells.size() ? static_cast<const char*>(cells[column]) : "";
        RunPrc(item.get(), "OnDataExchange", long(p), text);
        item->setVisible(true);
    }
    return 1;
}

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
    const std::vector<DisplayRow> all = std::move(m_display);
    m_display.clear();
    for (const DisplayRow& row : all)
        for (const ItemRef& item : row)
            if (item)
                item->del();
}

void LM2ListCtrlEx::SetColFilter(std::vector<int> columns)
{
    m_colFilter = std::move(columns);
    if (m_rowsByPos.empty())
        return;
    DeleteAllField();
    const std::map<int, LM2ListRow> rows = m_rowsByPos;
    for (const auto& [position, row] : rows)
    {
        std::vector<XString> cells = row.cells;
        PushBackRowData(cells);
    }
    Typeset();
}

void LM2ListCtrlEx::SetRowViewOff(int s)
{
    if (s < 0 || s == m_pageStart)
        return;
    m_pageStart = s;
    m_pageEnd = std::min(s + m_rowsPerPage, m_total);
    // Slots inside the new page stay shown, those past its end are hidden.
    const int length = m_pageEnd - m_pageStart;
    bool show = true;
    for (size_t vr = 0; vr < m_display.size(); ++vr)
    {
        if (int(vr) >= length)
            show = false;
        const DisplayRow items = m_display[vr];
        for (const ItemRef& item : items)
        {
            if (!item)
                continue;
            RunPrc(item.get(), "OnUnDataExchange", long(s) + long(vr));
            item->setVisible(show);
        }
    }
    for (size_t vr = 0; vr < m_display.size() && s + int(vr) < m_pageEnd; ++vr)
    {
        auto found = m_rowsByPos.find(s + int(vr));
        const bool stored = found != m_rowsByPos.end();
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
            item->setVisible(true);
            if (!stored)
                continue;
            const char* text = c < row.cells.size() ? static_cast<const char*>(row.cells[c]) : "";
            if (lm2list::IsTextClass(GetColumnClassStr(int(c))))
                item->setSrc(text);
            RunPrc(item.get(), "OnDataExchange", long(s) + long(vr), text);
            RunPrc(item.get(), row.selected ? "OnSelect" : "OnUnSelect");
        }
    }
    Typeset();
    RunPrc(this, "PageviewEnd");
}

unsigned char LM2ListCtrlEx::GetFieldStr(int position, int column, char* buffer, int size)
{
    auto found = m_rowsByPos.find(position);
    if (found == m_rowsByPos.end() || column < 0 || size_t(column) >= found->second.cells.size() || !buffer ||
        size <= 0)
        return 0;
    const XString& text = found->second.cells[column];
    const size_t n = std::min(size_t(text.GetLength()), size_t(size) - 1);
    std::memcpy(buffer, static_cast<const char*>(text), n);
    buffer[n] = '\0';
    return 1;
}

void LM2ListCtrlEx::Typeset()
{
    auto* setter = dynamic_cast<LM2LCTypesetter*>(m_typesetter.get());
    if (!setter)
        return;
    setter->SetStartPos(0, 0);
    for (size_t r = 0; r < m_display.size(); ++r)
    {
        for (size_t k = 0; k < m_display[r].size(); ++k)
        {
            Item* item = m_display[r][k].get();
            if (!item)
                continue;
            int x = 0, y = 0;
            GetColumnStartPos(int(k), x, y);
            setter->GetNextPos(x, y, item->getWidth(), item->getHeight());
            item->setPos(x, y);
        }
        setter->OnChangeRow();
    }
}

void LM2ListCtrlEx::runOnRow(size_t displayRow, const char* name)
{
    if (displayRow >= m_display.size())
        return;
    const DisplayRow items = m_display[displayRow];
    for (const ItemRef& item : items)
        RunPrc(item.get(), name);
}

void LM2ListCtrlEx::CheckSelect(int type, int x, int y)
{
    if (x != kNoPoint && y != kNoPoint)
    {
        m_pressX = m_dragX = x;
        m_pressY = m_dragY = y;
    }
    if (type < 0 || type > 4)
    {
        lm2list::Trace("未知的选种类型");
        return;
    }
    if (type != 1)
        return;
    int hit = -1;
    for (size_t r = 0; r < m_display.size() && hit < 0; ++r)
        for (const ItemRef& item : m_display[r])
            if (lm2list::ItemContains(item.get(), m_pressX, m_pressY))
            {
                hit = int(r);
                break;
            }
    bool counts = false;
    if (hit >= 0)
        for (const ItemRef& item : m_display[hit])
            if (item && item->isVisible())
                counts = true;
    for (size_t i = 0; i < m_rowsByPos.size(); ++i)
    {
        auto found = m_rowsByPos.find(m_pageStart + int(i));
        if (found != m_rowsByPos.end() && found->second.selected)
        {
            found->second.selected = false;
            break;
        }
    }
    const std::vector<DisplayRow> all = m_display;
    for (const DisplayRow& row : all)
        for (const ItemRef& item : row)
            RunPrc(item.get(), "OnUnSelect");
    m_curSelect = -1;
    if (!counts)
        return;
    m_curSelect = hit;
    auto found = m_rowsByPos.find(m_pageStart + hit);
    if (found != m_rowsByPos.end())
    {
        found->second.selected = true;
        runOnRow(size_t(hit), "OnSelect");
    }
}

bool LM2ListCtrlEx::OnMouseDownL(MouseEvent* e, int x, int y)
{
    m_pressX = m_dragX = x;
    m_pressY = m_dragY = y;
    CheckSelect(m_selectType, kNoPoint, kNoPoint);
    return ItemEvent::OnMouseDownL(e, x, y);
}

bool LM2ListCtrlEx::OnDrag(int dx, int dy)
{
    if (!m_selectArea || (m_selectType != 2 && m_selectType != 4))
        return true;
    m_dragX += dx;
    m_dragY += dy;
    const int left = std::min(m_pressX, m_dragX), top = std::min(m_pressY, m_dragY);
    int width = std::abs(m_dragX - m_pressX);
    const int height = std::abs(m_dragY - m_pressY);
    if (width < 4)
        width = 4;
    m_selectArea->setPos(left, top);
    m_selectArea->setSize(width, height);
    m_selectArea->setVisible(true);
    CheckSelect(m_selectType, kNoPoint, kNoPoint);
    return true;
}

void LM2ListCtrlEx::OnDraged()
{
    // The area stays where the drag left it.
    if (m_selectArea)
        m_selectArea->setVisible(true);
}

bool LM2ListCtrlEx::checkDataKeeps(const TBDATA::CDBRow* row)
{
    if (!m_checkData || m_checkColumn < 0)
        return true;
    const XString text = lm2list::FieldText(row, m_checkColumn);
    script::CFUNRESULT r = RunPrc(this, "CheckData", long(m_checkColumn), text);
    return !(r.hasValue() && r.value()->to_long() == 0);
}

void LM2ListCtrlEx::storeDbRow(const TBDATA::CDBRow* row, int key, int mappedPosition)
{
    std::vector<XString> cells;
    lm2list::GetRowVecStr(row, cells);
    int p = 0;
    if (!positionOf(cells, p))
        return;
    LM2ListRow& stored = m_rowsByPos[p];
    stored = LM2ListRow();
    stored.cells = cells;
    stored.rowKey = key;
    m_posByKey[key] = mappedPosition < 0 ? p : mappedPosition;
    PushBackRowData(cells);
}

void LM2ListCtrlEx::PsuhBackByTable(TBDATA::CDBTable* table)
{
    if (!table)
        return;
    for (int i = 0; i < table->GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = table->GetRow(i);
        // A missing row ends the fill without the empty-list report.
        if (!row)
            return;
        if (!checkDataKeeps(row.get()))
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
const bool g_interned = []
{
    for (const char* name : {"setposfield", "setrowcount"})
        script::ScrivoObject::hascord(name, -1);
    return true;
}();
} // namespace

Ret LM2ListCtrlEx::fnSetNeedReport(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    m_needReport = a.toLong(0) != 0;
    return Ret::ok();
}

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
    SetRowCount(n, t, a.count() >= 3 && a.toLong(2) == 1);
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnGetCountPage(MemberArgs&)
{
    if (m_total == 0 || m_rowsPerPage == 0)
        return Ret::integer(0);
    return Ret::integer((long(m_total) + m_rowsPerPage - 1) / m_rowsPerPage);
}

Ret LM2ListCtrlEx::fnColumClass(MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const int column = int(a.toLong(0));
    SetColumnClass(column, std::string(a.text(1)).c_str());
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnSelectAreaClass(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    SetSelectAreaClass(std::string(a.text(0)).c_str());
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnTypesetter(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    SetTypesetter(std::string(a.text(0)).c_str());
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnDefaultView(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    DefaultView(int(a.toLong(0)));
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnSelectType(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    SetSelectType(int(a.toLong(0)));
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnRefreshPos(MemberArgs&)
{
    lm2list::Trace("on funnmae FUN_REFRESHPOS\n");
    Typeset();
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnColFilter(MemberArgs& a)
{
    SetColFilter(lm2list::ParseColFilter(std::string(a.text(0)).c_str()));
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnRowViewOff(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    SetRowViewOff(int(a.toLong(0)));
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnFieldStr(MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const int row = int(a.toLong(0)), column = int(a.toLong(1));
    std::vector<char> buf(lm2list::kCellBuffer);
    if (!GetFieldStr(row, column, buf.data(), lm2list::kCellBuffer))
    {
        lm2list::Trace("没有找到字段数据 row=%d, col=%d\n", row, column);
        return Ret::ok();
    }
    return Ret::text(buf.data());
}

Ret LM2ListCtrlEx::fnCurSelectRow(MemberArgs&)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d", m_curSelect);
    return Ret::text(text);
}

Ret LM2ListCtrlEx::fnCurRowCount(MemberArgs&)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u", unsigned(m_display.size()));
    return Ret::text(text);
}

Ret LM2ListCtrlEx::fnCheckSelect(MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const int x = int(a.toLong(0));
    CheckSelect(m_selectType, x, int(a.toLong(1)));
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnRegDbTableOK(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    TBDATA::CDBTable* table = TBDATA::TableFromHandle(a.toLong(0));
    if (!table)
        return Ret::ok();
    PsuhBackByTable(table);
    Typeset();
    RunPrc(this, "OnChgSize", long(m_rowsByPos.size()));
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnSelectEnd(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    TBDATA::CDBTable* table = TBDATA::TableFromHandle(a.toLong(0));
    if (!table)
        return Ret::ok();
    m_pageStart = 0;
    m_rowsByPos.clear();
    m_posByKey.clear();
    PsuhBackByTable(table);
    Typeset();
    RunPrc(this, "OnChgSize", long(m_rowsByPos.size()));
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnDbRowChang(MemberArgs&)
{
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnDbTableChang(MemberArgs& a)
{
    if (a.count() < 3)
        return Ret::err();
    xref<TBDATA::CDBRow> row(TBDATA::RowFromHandle(a.toLong(1)));
    int value = int(a.toLong(2));
    if (!row)
        return Ret::ok();
    const int key = row->GetRowId();
    int q = 0;
    switch (row->GetFieldKind(m_posField))
    {
    case 1:
        q = row->GetInt(m_posField);
        break;
    case 6:
        q = row->GetSmallInt(m_posField);
        break;
    default:
        break;
    }
    if (!checkDataKeeps(row.get()))
        value = 2;
    if (value == 1)
        return Ret::ok();
    if (value != -1 && value != 0 && value != 2)
    {
        lm2list::Trace("FUN_DBTABLECHANG 未知操作状态%d\n", value);
        return Ret::ok();
    }
    auto mapped = m_posByKey.find(key);
    if (value == 0)
        storeDbRow(row.get(), key, q);
    else if (value == -1)
    {
        auto stored = mapped == m_posByKey.end() ? m_rowsByPos.end() : m_rowsByPos.find(mapped->second);
        if (stored != m_rowsByPos.end() && stored->second.rowKey == key)
        {
            const int p = mapped->second;
            if (q != p && p >= m_pageStart && p < m_pageEnd && size_t(p - m_pageStart) < m_display.size())
            {
                const DisplayRow items = m_display[p - m_pageStart];
                for (const ItemRef& item : items)
                    RunPrc(item.get(), "OnUnDataExchange", long(p));
            }
            m_posByKey.erase(key);
            m_rowsByPos.erase(p);
            LM2ListRow& moved = m_rowsByPos[q];
            lm2list::GetRowVecStr(row.get(), moved.cells);
            moved.rowKey = key;
            m_posByKey[key] = q;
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
            const LM2ListRow old = stored->second;
            const DisplayRow items = m_display[p - m_pageStart];
            for (size_t j = 0; j < m_colFilter.size() && j < items.size(); ++j)
            {
                const int column = m_colFilter[j];
                const char* text =
                    column >= 0 && size_t(column) < old.cells.size() ? static_cast<const char*>(old.cells[column]) : "";
                RunPrc(items[j].get(), "OnUnDataExchange", long(p), text);
            }
        }
        m_posByKey.erase(key);
        m_rowsByPos.erase(p);
        if (m_rowsByPos.empty())
            RunPrc(this, "NoData");
    }
    Typeset();
    RunPrc(this, "OnChgSize", long(m_rowsByPos.size()));
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnFindIndexByData(MemberArgs& a)
{
    if (a.count() != 2)
    {
        lm2list::Trace("LM2ListCtrl::FindIndexByData:参数个数不对[%d]\n", a.count());
        return Ret::integer(-1);
    }
    const int column = int(a.toLong(0));
    const std::string wanted(a.text(1));
    if (column < 0 || wanted.empty())
        return Ret::integer(-1);
    for (size_t r = 0; r < m_display.size(); ++r)
    {
        if (size_t(column) >= m_display[r].size())
            continue;
        script::CFUNRESULT got = RunPrc(m_display[r][column].get(), "GetValue");
        if (!got.IsCall() || got.isError() || !got.hasValue())
            continue;
        const script::CHashString text = got.value()->to_string();
        if (size_t(text.GetLength()) == wanted.size() &&
            std::memcmp(static_cast<const char*>(text), wanted.data(), wanted.size()) == 0)
            return Ret::integer(long(r));
    }
    return Ret::integer(-1);
}

Ret LM2ListCtrlEx::fnClearSelectRow(MemberArgs&)
{
    m_curSelect = -1;
    return Ret::ok();
}

Ret LM2ListCtrlEx::fnSpecialDelAll(MemberArgs& a)
{
    if (a.count() >= 1)
        m_pendingClear = a.toLong(0) != 0;
    return Ret::integer(1);
}

Ret LM2ListCtrlEx::fnSetCheckData(MemberArgs& a)
{
    if (a.count() == 2)
    {
        m_checkData = a.toLong(0) != 0;
        m_checkColumn = int(a.toLong(1));
    }
    return Ret::integer(1);
}

namespace
{
using ExHandler = Ret (LM2ListCtrlEx::*)(MemberArgs&);

template <ExHandler H> bool exPropertyWrite(LM2ListCtrlEx& c, MemberArgs& a, const char* types)
{
    script::ARGS* args = LmlScript::GetArgument(types, a.value(0).get());
    {
        const script::Argument list = args ? script::Argument(*args) : script::Argument();
        MemberArgs call(list, nullptr);
        (c.*H)(call);
    }
    LmlScript::DelArgs(args);
    return true;
}

template <ExHandler H> Ret exCallMethod(LM2ListCtrlEx& c, MemberArgs& a)
{
    return (c.*H)(a);
}
} // namespace

#define LM2LISTEX_METHOD(name, fn) M::method(name, &exCallMethod<&LM2ListCtrlEx::fn>)
#define LM2LISTEX_PROPERTY(name, fn, types)                                                                       \
    M::setter(name, [](LM2ListCtrlEx& c, MemberArgs& a) { return exPropertyWrite<&LM2ListCtrlEx::fn>(c, a, types); })

const script::MemberTable& LM2ListCtrlEx::scriptMemberTable()
{
    (void)g_interned;
    using M = script::Members<LM2ListCtrlEx>;
    static const script::MemberTable t = script::MemberTable::make<LM2ListCtrlEx, Item>({
        LM2LISTEX_METHOD("SetNeedReport", fnSetNeedReport),
        LM2LISTEX_METHOD("setposfield", fnSetPosField),
        LM2LISTEX_METHOD("setrowcount", fnSetRowCount),
        LM2LISTEX_METHOD("getcountpage", fnGetCountPage),
        LM2LISTEX_METHOD("columclass", fnColumClass),
        LM2LISTEX_METHOD("selectareaclass", fnSelectAreaClass),
        LM2LISTEX_METHOD("typesetter", fnTypesetter),
        LM2LISTEX_METHOD("defaultview", fnDefaultView),
        LM2LISTEX_METHOD("selecttype", fnSelectType),
        LM2LISTEX_METHOD("refreshpos", fnRefreshPos),
        LM2LISTEX_METHOD("colfilter", fnColFilter),
        LM2LISTEX_METHOD("rowviewoff", fnRowViewOff),
        LM2LISTEX_METHOD("fieldstr", fnFieldStr),
        LM2LISTEX_METHOD("curselectrow", fnCurSelectRow),
        LM2LISTEX_METHOD("currowcount", fnCurRowCount),
        LM2LISTEX_METHOD("checkselect", fnCheckSelect),
        LM2LISTEX_METHOD("RegDbTableOK", fnRegDbTableOK),
        LM2LISTEX_METHOD("DbTableChang", fnDbTableChang),
        LM2LISTEX_METHOD("SelectEnd", fnSelectEnd),
        LM2LISTEX_METHOD("DbRowChang", fnDbRowChang),
        LM2LISTEX_METHOD("FindIndexByData", fnFindIndexByData),
        LM2LISTEX_METHOD("ClearSelectRow", fnClearSelectRow),
        LM2LISTEX_METHOD("SpecialDelAll", fnSpecialDelAll),
        LM2LISTEX_METHOD("SetCheckData", fnSetCheckData),

        LM2LISTEX_PROPERTY("SetNeedReport", fnSetNeedReport, "i"),
        LM2LISTEX_PROPERTY("setposfield", fnSetPosField, "i"),
        LM2LISTEX_PROPERTY("setrowcount", fnSetRowCount, "ii"),
        LM2LISTEX_PROPERTY("columclass", fnColumClass, "is"),
        LM2LISTEX_PROPERTY("selectareaclass", fnSelectAreaClass, "s"),
        LM2LISTEX_PROPERTY("typesetter", fnTypesetter, "s"),
        LM2LISTEX_PROPERTY("defaultview", fnDefaultView, "i"),
        LM2LISTEX_PROPERTY("selecttype", fnSelectType, "i"),
        LM2LISTEX_PROPERTY("refreshpos", fnRefreshPos, ""),
        LM2LISTEX_PROPERTY("colfilter", fnColFilter, "s"),
        LM2LISTEX_PROPERTY("rowviewoff", fnRowViewOff, "i"),
        LM2LISTEX_PROPERTY("fieldstr", fnFieldStr, "ii"),
        LM2LISTEX_PROPERTY("curselectrow", fnCurSelectRow, ""),
        LM2LISTEX_PROPERTY("currowcount", fnCurRowCount, ""),
        LM2LISTEX_PROPERTY("checkselect", fnCheckSelect, "ii"),
        LM2LISTEX_PROPERTY("RegDbTableOK", fnRegDbTableOK, "i"),
        LM2LISTEX_PROPERTY("DbTableChang", fnDbTableChang, "ii"),
        LM2LISTEX_PROPERTY("SelectEnd", fnSelectEnd, "i"),
        LM2LISTEX_PROPERTY("DbRowChang", fnDbRowChang, ""),
    });
    return t;
}
