// What scripts, pages and the database see of the list control: its script
// methods and properties, the table fill and the change calls of DbManage.
// Rows and tables arrive as wrapper handles, never as addresses.
#include <cstdio>
#include <cstring>

#include "dbmanage.h"
#include "lm2listctrl.h"
#include "lmlscript.h"
#include "scrivomembers.h"
#include "scriptvalue.h"

using lm2list::RunPrc;
using qfx_singlebyte::XString;
using script::MemberArgs;
using script::Ret;

namespace
{
// The names the dispatcher compares, interned when the plug-in loads (those
// shared with the extended list and the page control in common/membernames).
const bool g_interned = []
{
    for (const char* name :
         {"CanSelectNull", "SetNeedSelectOnChange", "simpleshowmode", "AutoSetSize", "RepeatSelection"})
        script::ScrivoObject::hascord(name, -1);
    return true;
}();

std::string textArg(MemberArgs& a, int i)
{
    return std::string(a.text(i));
}
} // namespace

Ret LM2ListCtrl::fnCanSelectNull(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    m_canSelectNull = a.toLong(0) != 0;
    return Ret::ok();
}

Ret LM2ListCtrl::fnSetNeedSelectOnChange(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    m_needSelectOnChange = a.toLong(0) != 0;
    return Ret::ok();
}

Ret LM2ListCtrl::fnSetNeedReport(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    m_needReport = a.toLong(0) != 0;
    return Ret::ok();
}

Ret LM2ListCtrl::fnColumClass(MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const int column = int(a.toLong(0));
    SetColumnClass(column, textArg(a, 1).c_str());
    return Ret::ok();
}

Ret LM2ListCtrl::fnSelectAreaClass(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    SetSelectAreaClass(textArg(a, 0).c_str());
    return Ret::ok();
}

Ret LM2ListCtrl::fnSimpleShowMode(MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const long on = a.toLong(0);
    SetSimpleShowMode(on > 0, int(a.toLong(1)));
    return Ret::ok();
}

Ret LM2ListCtrl::fnTypesetter(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    SetTypesetter(textArg(a, 0).c_str());
    return Ret::ok();
}

Ret LM2ListCtrl::fnDefaultView(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    DefaultView(int(a.toLong(0)));
    return Ret::ok();
}

Ret LM2ListCtrl::fnSelectType(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    SetSelectType(int(a.toLong(0)));
    return Ret::ok();
}

Ret LM2ListCtrl::fnRefreshPos(MemberArgs&)
{
    lm2list::Trace("on funnmae FUN_REFRESHPOS\n");
    Typeset();
    return Ret::ok();
}

Ret LM2ListCtrl::fnColFilter(MemberArgs& a)
{
    // Without an argument the filter text is empty, as a page gives it.
    SetColFilter(lm2list::ParseColFilter(textArg(a, 0).c_str()));
    return Ret::ok();
}

Ret LM2ListCtrl::fnRowViewOff(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    SetRowViewOff(int(a.toLong(0)));
    return Ret::ok();
}

Ret LM2ListCtrl::fnFieldStr(MemberArgs& a)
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

Ret LM2ListCtrl::fnCurSelectRow(MemberArgs&)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d", m_curSelect);
    return Ret::text(text);
}

Ret LM2ListCtrl::fnCurRowCount(MemberArgs&)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u", unsigned(m_display.size()));
    return Ret::text(text);
}

Ret LM2ListCtrl::fnCheckSelect(MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const int x = int(a.toLong(0));
    CheckSelect(m_selectType, x, int(a.toLong(1)));
    return Ret::ok();
}

bool LM2ListCtrl::checkDataKeeps(const TBDATA::CDBRow* row)
{
    if (!m_checkData || m_checkColumn < 0)
        return true;
    const XString text = lm2list::FieldText(row, m_checkColumn);
    script::CFUNRESULT r = RunPrc(this, "CheckData", long(m_checkColumn), text);
    return !(r.hasValue() && r.value()->to_long() == 0);
}

void LM2ListCtrl::appendDbRow(const TBDATA::CDBRow* row)
{
    LM2ListRow data;
    data.rowKey = row->GetRowId();
    GetRowVecStr(row, data.cells);
    std::vector<XString> cells = data.cells;
    m_rows.push_back(std::move(data));
    PushBackRowData(cells);
}

void LM2ListCtrl::PsuhBackByTable(TBDATA::CDBTable* table)
{
    if (table)
        for (int i = 0; i < table->GetRowCount(); ++i)
        {
            xref<TBDATA::CDBRow> row = table->GetRow(i);
            if (!row)
                break;
            if (!checkDataKeeps(row.get()))
                continue;
            appendDbRow(row.get());
        }
    if (m_rows.empty())
        RunPrc(this, "NoData");
}

Ret LM2ListCtrl::fnRegDbTableOK(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    TBDATA::CDBTable* table = TBDATA::TableFromHandle(a.toLong(0));
    if (!table)
        return Ret::ok();
    PsuhBackByTable(table);
    Typeset();
    RunPrc(this, "OnChgSize", long(m_rows.size()));
    return Ret::ok();
}

Ret LM2ListCtrl::fnSelectEnd(MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    TBDATA::CDBTable* table = TBDATA::TableFromHandle(a.toLong(0));
    if (!table)
        return Ret::ok();
    m_viewOffset = 0;
    DeleteAllField();
    m_rows.clear();
    PsuhBackByTable(table);
    Typeset();
    RunPrc(this, "OnChgSize", long(m_rows.size()));
    RunPrc(this, "OnChgSize1", long(table->GetRowCount()));
    return Ret::ok();
}

Ret LM2ListCtrl::fnDbRowChang(MemberArgs&)
{
    return Ret::ok();
}

Ret LM2ListCtrl::fnDbTableChang(MemberArgs& a)
{
    if (a.count() < 3)
        return Ret::err();
    const int64_t tableHandle = a.toLong(0);
    const int64_t rowHandle = a.toLong(1);
    int value = int(a.toLong(2));
    (void)tableHandle; // the change names its row; the table is not needed
    // The wrapper lives for this call; keep it while scripts run. A handle
    // that names no row is no change of a row this list can show.
    xref<TBDATA::CDBRow> row(TBDATA::RowFromHandle(rowHandle));
    if (!row)
        return Ret::ok();
    if (!m_simpleShow)
        m_viewOffset = 0;
    if (!checkDataKeeps(row.get()))
        value = 2;
    if (value == 1)
        return Ret::ok();
    if (value != -1 && value != 0 && value != 2)
    {
        lm2list::Trace("FUN_DBTABLECHANG 未知操作状态%d\n", value);
        return Ret::ok();
    }
    if (value == -1 || value == 0)
    {
        if (m_pendingClear)
        {
            m_rows.clear();
            hideAllCells();
            m_pendingClear = false;
        }
        bool found = false;
        if (value == -1)
            for (size_t i = 0; i < m_rows.size(); ++i)
                if (row->IsRowId(m_rows[i].rowKey))
                {
                    GetRowVecStr(row.get(), m_rows[i].cells);
                    UpdateRowData(int(i), m_rows[i].cells);
                    found = true;
                    break;
                }
        if (!found)
            appendDbRow(row.get());
    }
    else
    {
        size_t i = 0;
        while (i < m_rows.size() && !row->IsRowId(m_rows[i].rowKey))
            ++i;
        if (i < m_rows.size())
        {
            m_rows.erase(m_rows.begin() + long(i));
            const int perView = m_rowsPerView;
            if (m_simpleShow && m_rows.empty())
            {
                if (!m_display.empty())
                    for (const lm2list::ItemRef& item : m_display[0])
                        if (item)
                            item->setVisible(false);
                RunPrc(this, "NoData");
            }
            else if (m_simpleShow && perView > 0 && int(i) >= m_viewOffset && int(i) < m_viewOffset + perView)
            {
                // Refill the window from the removed row on.
                int k = 0;
                for (int vr = int(i) % perView; vr < perView; ++vr, ++k)
                {
                    if (i + size_t(k) < m_rows.size())
                    {
                        const LM2ListRow data = m_rows[i + size_t(k)];
                        for (size_t p = 0; p < m_colFilter.size(); ++p)
                        {
                            if (size_t(vr) >= m_display.size() || p >= m_display[vr].size())
                                break;
                            lm2list::ItemRef item = m_display[vr][p];
                            if (!item)
                                continue;
                            const int column = m_colFilter[p];
                            const char* text = column >= 0 && size_t(column) < data.cells.size()
                                                   ? static_cast<const char*>(data.cells[column])
                                                   : "";
                            RunPrc(item.get(), "OnDataExchange", long(vr), text);
                            item->setVisible(true);
                        }
                    }
                    else if (size_t(vr) < m_display.size())
                        for (const lm2list::ItemRef& item : m_display[vr])
                            if (item)
                                item->setVisible(false);
                }
                size_t at = i;
                if (at == m_rows.size() && at > 0)
                    --at;
                const size_t n = m_display.empty() ? 0 : m_display[0].size();
                runOnRow(at % size_t(perView), "OnSelect", n);
            }
            else
            {
                if (!m_simpleShow)
                    DeleteRowData(int(i));
                if (m_needReport)
                    runOnAll("OnUnSelect");
            }
        }
    }
    Typeset();
    RunPrc(this, "OnChgSize", long(m_rows.size()));
    return Ret::ok();
}

Ret LM2ListCtrl::fnFindIndexByData(MemberArgs& a)
{
    if (a.count() != 2)
    {
        lm2list::Trace("LM2ListCtrl::FindIndexByData:参数个数不对[%d]\n", a.count());
        return Ret::integer(-1);
    }
    const int column = int(a.toLong(0));
    const std::string wanted = textArg(a, 1);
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

Ret LM2ListCtrl::fnClearSelectRow(MemberArgs&)
{
    m_curSelect = -1;
    return Ret::ok();
}

// These three names are interned the first time a call reaches them rather
// than at load.
Ret LM2ListCtrl::fnSpecialDelAll(MemberArgs& a)
{
    static const int id = script::ScrivoObject::hascord("SpecialDelAll", -1);
    (void)id;
    if (a.count() >= 1)
        m_pendingClear = a.toLong(0) != 0;
    return Ret::integer(1);
}

Ret LM2ListCtrl::fnSpecialDelAll2(MemberArgs& a)
{
    static const int id = script::ScrivoObject::hascord("SpecialDelAll2", -1);
    (void)id;
    if (a.count() >= 1)
    {
        m_pendingClear = a.toLong(0) != 0;
        if (m_pendingClear)
        {
            m_rows.clear();
            hideAllCells();
        }
    }
    return Ret::integer(1);
}

Ret LM2ListCtrl::fnSetCheckData(MemberArgs& a)
{
    static const int id = script::ScrivoObject::hascord("SetCheckData", -1);
    (void)id;
    if (a.count() == 2)
    {
        m_checkData = a.toLong(0) != 0;
        m_checkColumn = int(a.toLong(1));
    }
    return Ret::integer(1);
}

Ret LM2ListCtrl::fnAutoSetSize(MemberArgs& a)
{
    if (a.count() == 1)
        m_autoSetSize = a.toLong(0) == 1;
    return Ret::ok();
}

Ret LM2ListCtrl::fnRepeatSelection(MemberArgs& a)
{
    // Without an argument the call is refused, as the other flag methods do.
    if (a.count() < 1)
        return Ret::err();
    m_repeatSelection = a.toLong(0) == 1;
    return Ret::ok();
}

namespace
{
using Handler = Ret (LM2ListCtrl::*)(MemberArgs&);

// A property written with a value text: the text becomes the method's
// arguments by the type letters, the method runs and its answer is dropped.
template <Handler H> bool propertyWrite(LM2ListCtrl& c, MemberArgs& a, const char* types)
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

template <Handler H> Ret callMethod(LM2ListCtrl& c, MemberArgs& a)
{
    return (c.*H)(a);
}
} // namespace

#define LM2LIST_METHOD(name, fn) M::method(name, &callMethod<&LM2ListCtrl::fn>)
#define LM2LIST_PROPERTY(name, fn, types)                                                                         \
    M::setter(name, [](LM2ListCtrl& c, MemberArgs& a) { return propertyWrite<&LM2ListCtrl::fn>(c, a, types); })

const script::MemberTable& LM2ListCtrl::scriptMemberTable()
{
    (void)g_interned;
    using M = script::Members<LM2ListCtrl>;
    static const script::MemberTable t = script::MemberTable::make<LM2ListCtrl, Item>({
        LM2LIST_METHOD("CanSelectNull", fnCanSelectNull),
        LM2LIST_METHOD("SetNeedSelectOnChange", fnSetNeedSelectOnChange),
        LM2LIST_METHOD("SetNeedReport", fnSetNeedReport),
        LM2LIST_METHOD("columclass", fnColumClass),
        LM2LIST_METHOD("selectareaclass", fnSelectAreaClass),
        LM2LIST_METHOD("simpleshowmode", fnSimpleShowMode),
        LM2LIST_METHOD("typesetter", fnTypesetter),
        LM2LIST_METHOD("defaultview", fnDefaultView),
        LM2LIST_METHOD("selecttype", fnSelectType),
        LM2LIST_METHOD("refreshpos", fnRefreshPos),
        LM2LIST_METHOD("colfilter", fnColFilter),
        LM2LIST_METHOD("rowviewoff", fnRowViewOff),
        LM2LIST_METHOD("fieldstr", fnFieldStr),
        LM2LIST_METHOD("curselectrow", fnCurSelectRow),
        LM2LIST_METHOD("currowcount", fnCurRowCount),
        LM2LIST_METHOD("checkselect", fnCheckSelect),
        LM2LIST_METHOD("RegDbTableOK", fnRegDbTableOK),
        LM2LIST_METHOD("DbTableChang", fnDbTableChang),
        LM2LIST_METHOD("SelectEnd", fnSelectEnd),
        LM2LIST_METHOD("DbRowChang", fnDbRowChang),
        LM2LIST_METHOD("FindIndexByData", fnFindIndexByData),
        LM2LIST_METHOD("ClearSelectRow", fnClearSelectRow),
        LM2LIST_METHOD("SpecialDelAll", fnSpecialDelAll),
        LM2LIST_METHOD("SpecialDelAll2", fnSpecialDelAll2),
        LM2LIST_METHOD("SetCheckData", fnSetCheckData),
        LM2LIST_METHOD("AutoSetSize", fnAutoSetSize),
        LM2LIST_METHOD("RepeatSelection", fnRepeatSelection),

        LM2LIST_PROPERTY("SetNeedSelectOnChange", fnSetNeedSelectOnChange, "i"),
        LM2LIST_PROPERTY("SetNeedReport", fnSetNeedReport, "i"),
        LM2LIST_PROPERTY("columclass", fnColumClass, "is"),
        LM2LIST_PROPERTY("selectareaclass", fnSelectAreaClass, "s"),
        LM2LIST_PROPERTY("typesetter", fnTypesetter, "s"),
        LM2LIST_PROPERTY("defaultview", fnDefaultView, "i"),
        LM2LIST_PROPERTY("selecttype", fnSelectType, "i"),
        LM2LIST_PROPERTY("refreshpos", fnRefreshPos, ""),
        LM2LIST_PROPERTY("colfilter", fnColFilter, "s"),
        LM2LIST_PROPERTY("rowviewoff", fnRowViewOff, "i"),
        LM2LIST_PROPERTY("fieldstr", fnFieldStr, "ii"),
        LM2LIST_PROPERTY("curselectrow", fnCurSelectRow, ""),
        LM2LIST_PROPERTY("currowcount", fnCurRowCount, ""),
        LM2LIST_PROPERTY("checkselect", fnCheckSelect, "ii"),
        LM2LIST_PROPERTY("simpleshowmode", fnSimpleShowMode, "ii"),
        LM2LIST_PROPERTY("RegDbTableOK", fnRegDbTableOK, "i"),
        LM2LIST_PROPERTY("DbTableChang", fnDbTableChang, "ii"),
        LM2LIST_PROPERTY("SelectEnd", fnSelectEnd, "i"),
        LM2LIST_PROPERTY("DbRowChang", fnDbRowChang, ""),
    });
    return t;
}
