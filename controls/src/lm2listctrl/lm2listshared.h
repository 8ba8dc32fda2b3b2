#pragma once
// What the list control and the slot list do alike. The two stay separate
// classes, each with members of its own under the same names; these
// templates, friends of both, work on either. Where the two differ, each
// class keeps its own code and calls in here for the common part.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lm2lctypesetter.h"
#include "lm2listrow.h"
#include "lmlscript.h"
#include "scrivomembers.h"

namespace lm2list
{
struct ListShared
{
    using Ret = script::Ret;
    using MemberArgs = script::MemberArgs;
    using XString = qfx_singlebyte::XString;

    // Members -----------------------------------------------------------

    // Copies the members both classes have.
    template <class L> static void CopyCommon(L& to, const L& o)
    {
        to.m_template = o.m_template;
        to.m_columns = o.m_columns;
        to.m_typesetter = o.m_typesetter;
        to.m_display = o.m_display;
        to.m_selectArea = o.m_selectArea;
        to.m_pressX = o.m_pressX;
        to.m_pressY = o.m_pressY;
        to.m_dragX = o.m_dragX;
        to.m_dragY = o.m_dragY;
        to.m_selectType = o.m_selectType;
        to.m_defaultView = o.m_defaultView;
        to.m_curSelect = o.m_curSelect;
        to.m_colFilter = o.m_colFilter;
        to.m_pendingClear = o.m_pendingClear;
        to.m_checkData = o.m_checkData;
        to.m_checkColumn = o.m_checkColumn;
        to.m_needReport = o.m_needReport;
    }

    // Drops the item references both classes hold; the items themselves
    // are children, the tree deletes them.
    template <class L> static void ReleaseCommon(L& c)
    {
        c.m_template = nullptr;
        c.m_columns.clear();
        c.m_typesetter = nullptr;
        c.m_display.clear();
        c.m_selectArea = nullptr;
        c.m_colFilter.clear();
    }

    template <class L> static Item* NewChild(L& c, Item* parent, const char* className)
    {
        return parent ? c.__NEW(__FILE__, __LINE__, className, parent, true) : nullptr;
    }

    // Creation: the typesetter and the hidden template item, then the select
    // area in its default style.
    template <class L> static void MakeParts(L& c)
    {
        if (!c.m_typesetter)
            c.m_typesetter = NewChild(c, &c, "LM2LCTypesetter");
        if (!c.m_template)
        {
            c.m_template = NewChild(c, &c, "item");
            if (c.m_template)
                c.m_template->setVisible(false);
        }
    }

    template <class L> static void MakeSelectArea(L& c)
    {
        if (c.m_selectArea)
            return;
        c.m_selectArea = NewChild(c, &c, "item");
        if (!c.m_selectArea)
            return;
        c.m_selectArea->setBorder(0x563412);
        c.m_selectArea->setBgcolor(0x785612);
        c.m_selectArea->setAlpha(50);
        c.m_selectArea->setZindex("top");
        c.m_selectArea->setVisible(false);
    }

    // Columns -----------------------------------------------------------

    template <class L> static void SetColumnClass(L& c, int column, const char* className)
    {
        if (column < 0 || !className || !c.m_template)
            return;
        if (size_t(column) < c.m_columns.size())
        {
            if (c.m_columns[column])
                c.m_columns[column]->del();
            c.m_columns[column] = NewChild(c, c.m_template.get(), className);
            return;
        }
        while (c.m_columns.size() < size_t(column))
            c.m_columns.emplace_back(NewChild(c, c.m_template.get(), "text"));
        c.m_columns.emplace_back(NewChild(c, c.m_template.get(), className));
    }

    template <class L> static void SetSelectAreaClass(L& c, const char* className)
    {
        if (!className)
            return;
        if (c.m_selectArea)
            c.m_selectArea->del();
        c.m_selectArea = NewChild(c, &c, className);
        if (c.m_selectArea)
            c.m_selectArea->setZindex("top");
    }

    template <class L> static int SetTypesetter(L& c, const char* className)
    {
        if (c.m_typesetter)
            c.m_typesetter->del();
        c.m_typesetter = className ? NewChild(c, &c, className) : nullptr;
        return 0;
    }

    template <class L> static const char* GetColumnClassStr(L& c, int column)
    {
        if (column < 0 || size_t(column) >= c.m_columns.size() || !c.m_columns[column])
            return "text";
        return c.m_columns[column]->getLmlClassName();
    }

    template <class L> static void GetColumnStartPos(L& c, int column, int& x, int& y)
    {
        int data = column;
        if (!c.m_colFilter.empty() && column >= 0 && size_t(column) < c.m_colFilter.size())
            data = c.m_colFilter[column];
        x = y = 0;
        if (data >= 0 && size_t(data) < c.m_columns.size() && c.m_columns[data])
        {
            x = c.m_columns[data]->getX();
            y = c.m_columns[data]->getY();
        }
    }

    template <class L> static bool IsInColFilterExcp(L& c, int column, int& position)
    {
        if (c.m_colFilter.empty())
        {
            position = -1;
            return true;
        }
        auto found = std::find(c.m_colFilter.begin(), c.m_colFilter.end(), column);
        if (found == c.m_colFilter.end())
            return false;
        position = int(found - c.m_colFilter.begin());
        return true;
    }

    // Display rows ------------------------------------------------------

    template <class L> static void DeleteAllField(L& c)
    {
        const std::vector<DisplayRow> all = std::move(c.m_display);
        c.m_display.clear();
        for (const DisplayRow& row : all)
            for (const ItemRef& item : row)
                if (item)
                    item->del();
    }

    // Display row vr shows the cells by the column filter: item k gets the
    // text of column filter[k] with "OnDataExchange" (row number n) and is
    // shown.
    template <class L> static void ShowFiltered(L& c, size_t vr, long n, const std::vector<XString>& cells)
    {
        for (size_t k = 0; k < c.m_colFilter.size(); ++k)
        {
            if (vr >= c.m_display.size() || k >= c.m_display[vr].size())
                break;
            ItemRef item = c.m_display[vr][k];
            if (!item)
                continue;
            const int column = c.m_colFilter[k];
            const char* text =
                column >= 0 && size_t(column) < cells.size() ? static_cast<const char*>(cells[column]) : "";
            RunPrc(item.get(), "OnDataExchange", n, text);
            item->setVisible(true);
        }
    }

    // The first `most` items of a display row run the procedure. The row is
    // copied first: scripts run below may change the display.
    template <class L>
    static void RunOnRow(L& c, size_t displayRow, const char* name, size_t most = size_t(-1))
    {
        if (displayRow >= c.m_display.size())
            return;
        const DisplayRow items = c.m_display[displayRow];
        for (size_t k = 0; k < items.size() && k < most; ++k)
            RunPrc(items[k].get(), name);
    }

    template <class L> static void RunOnAll(L& c, const char* name)
    {
        const std::vector<DisplayRow> all = c.m_display;
        for (const DisplayRow& row : all)
            for (const ItemRef& item : row)
                RunPrc(item.get(), name);
    }

    // Places every cell item through the typesetter; gives the last item
    // placed (null when none) and its position. False without a typesetter.
    template <class L> static bool Typeset(L& c, Item*& last, int& lastX, int& lastY)
    {
        auto* setter = dynamic_cast<LM2LCTypesetter*>(c.m_typesetter.get());
        if (!setter)
            return false;
        setter->SetStartPos(0, 0);
        last = nullptr;
        for (size_t r = 0; r < c.m_display.size(); ++r)
        {
            for (size_t k = 0; k < c.m_display[r].size(); ++k)
            {
                Item* item = c.m_display[r][k].get();
                if (!item)
                    continue;
                int x = 0, y = 0;
                c.GetColumnStartPos(int(k), x, y);
                setter->GetNextPos(x, y, item->getWidth(), item->getHeight());
                item->setPos(x, y);
                last = item;
                lastX = x;
                lastY = y;
            }
            setter->OnChangeRow();
        }
        return true;
    }

    // A cell text into a caller's buffer, cut to fit.
    static unsigned char CopyCell(const XString& text, char* buffer, int size)
    {
        const size_t n = std::min(size_t(text.GetLength()), size_t(size) - 1);
        std::memcpy(buffer, static_cast<const char*>(text), n);
        buffer[n] = '\0';
        return 1;
    }

    // Selection ---------------------------------------------------------

    // The common start of a press selection: the press point when given,
    // the type check, and the display row under the press (-1 when none).
    // False when the type selects nothing by press.
    template <class L> static bool PressedRow(L& c, int type, int x, int y, int& hit)
    {
        if (x != L::kNoPoint && y != L::kNoPoint)
        {
            c.m_pressX = c.m_dragX = x;
            c.m_pressY = c.m_dragY = y;
        }
        if (type < 0 || type > 4)
        {
            Trace("未知的选种类型");
            return false;
        }
        if (type != 1)
            return false;
        hit = -1;
        for (size_t r = 0; r < c.m_display.size() && hit < 0; ++r)
            for (const ItemRef& item : c.m_display[r])
                if (ItemContains(item.get(), c.m_pressX, c.m_pressY))
                {
                    hit = int(r);
                    break;
                }
        return true;
    }

    // Whether some cell item of the display row is visible.
    template <class L> static bool RowShown(L& c, int displayRow)
    {
        bool shown = false;
        if (displayRow >= 0)
            for (const ItemRef& item : c.m_display[displayRow])
                if (item && item->isVisible())
                    shown = true;
        return shown;
    }

    template <class L> static void Press(L& c, int x, int y)
    {
        c.m_pressX = c.m_dragX = x;
        c.m_pressY = c.m_dragY = y;
        c.CheckSelect(c.m_selectType, L::kNoPoint, L::kNoPoint);
    }

    // A drag with select type 2 or 4 shows the select area over the dragged
    // rectangle and selects again.
    template <class L> static bool Drag(L& c, int dx, int dy)
    {
        if (!c.m_selectArea || (c.m_selectType != 2 && c.m_selectType != 4))
            return true;
        c.m_dragX += dx;
        c.m_dragY += dy;
        const int left = std::min(c.m_pressX, c.m_dragX), top = std::min(c.m_pressY, c.m_dragY);
        int width = std::abs(c.m_dragX - c.m_pressX);
        const int height = std::abs(c.m_dragY - c.m_pressY);
        if (width < 4)
            width = 4;
        c.m_selectArea->setPos(left, top);
        c.m_selectArea->setSize(width, height);
        c.m_selectArea->setVisible(true);
        c.CheckSelect(c.m_selectType, L::kNoPoint, L::kNoPoint);
        return true;
    }

    // Database ----------------------------------------------------------

    // Runs "CheckData" for a database row; false when the script refuses it.
    template <class L> static bool CheckDataKeeps(L& c, const TBDATA::CDBRow* row)
    {
        if (!c.m_checkData || c.m_checkColumn < 0)
            return true;
        const XString text = FieldText(row, c.m_checkColumn);
        script::CFUNRESULT r = RunPrc(&c, "CheckData", long(c.m_checkColumn), text);
        return !(r.hasValue() && r.value()->to_long() == 0);
    }

    // A table notice ("RegDbTableOK", "SelectEnd"): the table handle, then
    // `before`, the table fill, the layout, "OnChgSize" with the number of
    // stored rows and `after`. A handle that names no table changes nothing.
    template <class L, class Before, class After>
    static Ret TableNotice(L& c, MemberArgs& a, Before before, After after)
    {
        if (a.count() < 1)
            return Ret::err();
        TBDATA::CDBTable* table = TBDATA::TableFromHandle(a.toLong(0));
        if (!table)
            return Ret::ok();
        before(table);
        c.PsuhBackByTable(table);
        c.Typeset();
        RunPrc(&c, "OnChgSize", long(c.storedRowCount()));
        after(table);
        return Ret::ok();
    }

    // The start of a change notice ("DbTableChang": table, row, value): the
    // row from its handle, `prepare` (row), "CheckData" (a refused row counts
    // as removed), then the value check. True with row and value when the
    // notice goes on; false with the answer when it ends here (a handle that
    // names no row, value 1, an unknown value).
    template <class L, class Prepare>
    static bool ChangeNotice(L& c, MemberArgs& a, xref<TBDATA::CDBRow>& row, int& value, Ret& answer,
                             Prepare prepare)
    {
        if (a.count() < 3)
        {
            answer = Ret::err();
            return false;
        }
        // The wrapper lives for this call; keep it while scripts run.
        row = xref<TBDATA::CDBRow>(TBDATA::RowFromHandle(a.toLong(1)));
        value = int(a.toLong(2));
        answer = Ret::ok();
        if (!row)
            return false;
        prepare(row.get());
        if (!CheckDataKeeps(c, row.get()))
            value = 2;
        if (value == 1)
            return false;
        if (value != -1 && value != 0 && value != 2)
        {
            Trace("FUN_DBTABLECHANG 未知操作状态%d\n", value);
            return false;
        }
        return true;
    }

    // The end of a change notice that changed rows.
    template <class L> static Ret ChangeDone(L& c)
    {
        c.Typeset();
        RunPrc(&c, "OnChgSize", long(c.storedRowCount()));
        return Ret::ok();
    }

    // Script methods both classes answer alike -------------------------

    // A flag method: flag = argument ≠ 0; CFUN_ERR without argument.
    static Ret SetFlag(bool& flag, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        flag = a.toLong(0) != 0;
        return Ret::ok();
    }

    template <class L> static Ret fnSetNeedReport(L& c, MemberArgs& a) { return SetFlag(c.m_needReport, a); }

    template <class L> static Ret fnColumClass(L& c, MemberArgs& a)
    {
        if (a.count() < 2)
            return Ret::err();
        const int column = int(a.toLong(0));
        c.SetColumnClass(column, std::string(a.text(1)).c_str());
        return Ret::ok();
    }

    template <class L> static Ret fnSelectAreaClass(L& c, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        c.SetSelectAreaClass(std::string(a.text(0)).c_str());
        return Ret::ok();
    }

    template <class L> static Ret fnTypesetter(L& c, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        c.SetTypesetter(std::string(a.text(0)).c_str());
        return Ret::ok();
    }

    template <class L> static Ret fnDefaultView(L& c, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        c.DefaultView(int(a.toLong(0)));
        return Ret::ok();
    }

    template <class L> static Ret fnSelectType(L& c, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        c.SetSelectType(int(a.toLong(0)));
        return Ret::ok();
    }

    template <class L> static Ret fnRefreshPos(L& c, MemberArgs&)
    {
        Trace("on funnmae FUN_REFRESHPOS\n");
        c.Typeset();
        return Ret::ok();
    }

    template <class L> static Ret fnColFilter(L& c, MemberArgs& a)
    {
        // Without an argument the filter text is empty, as a page gives it.
        c.SetColFilter(ParseColFilter(std::string(a.text(0)).c_str()));
        return Ret::ok();
    }

    template <class L> static Ret fnRowViewOff(L& c, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        c.SetRowViewOff(int(a.toLong(0)));
        return Ret::ok();
    }

    template <class L> static Ret fnFieldStr(L& c, MemberArgs& a)
    {
        if (a.count() < 2)
            return Ret::err();
        const int row = int(a.toLong(0)), column = int(a.toLong(1));
        std::vector<char> buf(kCellBuffer);
        if (!c.GetFieldStr(row, column, buf.data(), kCellBuffer))
        {
            Trace("没有找到字段数据 row=%d, col=%d\n", row, column);
            return Ret::ok();
        }
        return Ret::text(buf.data());
    }

    template <class L> static Ret fnCurSelectRow(L& c, MemberArgs&)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%d", c.m_curSelect);
        return Ret::text(text);
    }

    template <class L> static Ret fnCurRowCount(L& c, MemberArgs&)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%u", unsigned(c.m_display.size()));
        return Ret::text(text);
    }

    template <class L> static Ret fnCheckSelect(L& c, MemberArgs& a)
    {
        if (a.count() < 2)
            return Ret::err();
        const int x = int(a.toLong(0));
        c.CheckSelect(c.m_selectType, x, int(a.toLong(1)));
        return Ret::ok();
    }

    template <class L> static Ret fnRegDbTableOK(L& c, MemberArgs& a)
    {
        return TableNotice(
            c, a, [](TBDATA::CDBTable*) {}, [](TBDATA::CDBTable*) {});
    }

    template <class L> static Ret fnDbRowChang(L&, MemberArgs&) { return Ret::ok(); }

    template <class L> static Ret fnFindIndexByData(L& c, MemberArgs& a)
    {
        if (a.count() != 2)
        {
            Trace("LM2ListCtrl::FindIndexByData:参数个数不对[%d]\n", a.count());
            return Ret::integer(-1);
        }
        const int column = int(a.toLong(0));
        const std::string wanted(a.text(1));
        if (column < 0 || wanted.empty())
            return Ret::integer(-1);
        for (size_t r = 0; r < c.m_display.size(); ++r)
        {
            if (size_t(column) >= c.m_display[r].size())
                continue;
            script::CFUNRESULT got = RunPrc(c.m_display[r][column].get(), "GetValue");
            if (!got.IsCall() || got.isError() || !got.hasValue())
                continue;
            const script::CHashString text = got.value()->to_string();
            if (size_t(text.GetLength()) == wanted.size() &&
                std::memcmp(static_cast<const char*>(text), wanted.data(), wanted.size()) == 0)
                return Ret::integer(long(r));
        }
        return Ret::integer(-1);
    }

    template <class L> static Ret fnClearSelectRow(L& c, MemberArgs&)
    {
        c.m_curSelect = -1;
        return Ret::ok();
    }

    template <class L> static Ret fnSpecialDelAll(L& c, MemberArgs& a)
    {
        if (a.count() >= 1)
            c.m_pendingClear = a.toLong(0) != 0;
        return Ret::integer(1);
    }

    template <class L> static Ret fnSetCheckData(L& c, MemberArgs& a)
    {
        if (a.count() == 2)
        {
            c.m_checkData = a.toLong(0) != 0;
            c.m_checkColumn = int(a.toLong(1));
        }
        return Ret::integer(1);
    }
};

// Member table rows: a script method is a function of (control, arguments);
// a class's own methods are wrapped into that form.
template <class L, script::Ret (L::*H)(script::MemberArgs&)>
script::Ret CallMember(L& c, script::MemberArgs& a)
{
    return (c.*H)(a);
}

// A property written with a value text: the text becomes the method's
// arguments by the type letters, the method runs and its answer is dropped.
template <class L, script::Ret (*F)(L&, script::MemberArgs&)>
bool WriteProperty(L& c, script::MemberArgs& a, const char* types)
{
    script::ARGS* args = LmlScript::GetArgument(types, a.value(0).get());
    {
        const script::Argument list = args ? script::Argument(*args) : script::Argument();
        script::MemberArgs call(list, nullptr);
        F(c, call);
    }
    LmlScript::DelArgs(args);
    return true;
}
} // namespace lm2list

// Rows of a member table, where `Self` names the class and `M` its
// script::Members: LM2LIST_SHARED for a method both classes
// share, LM2LIST_OWN for the class's own member function.
#define LM2LIST_SHARED(fn) &lm2list::ListShared::fn<Self>
#define LM2LIST_OWN(fn) &lm2list::CallMember<Self, &Self::fn>
#define LM2LIST_METHOD(name, fn) M::method(name, fn)
#define LM2LIST_PROPERTY(name, fn, types)                                                                    \
    M::setter(name,                                                                                          \
              [](Self& c, script::MemberArgs& a) { return lm2list::WriteProperty<Self, fn>(c, a, types); })

namespace lm2list
{
// The member table rows both classes answer alike; each class puts its own
// rows in front of them (no name is in both parts).
template <class L> std::vector<script::MemberEntry> SharedMemberRows()
{
    using Self = L;
    using M = script::Members<Self>;
    return {
        LM2LIST_METHOD("SetNeedReport", LM2LIST_SHARED(fnSetNeedReport))
            .doc("(on) a removed row tells the remaining cells OnUnSelect"),
        LM2LIST_METHOD("columclass", LM2LIST_SHARED(fnColumClass))
            .doc("(column, class) the class of the cells of that column (1 = the table's first field); the "
                 "cells get OnDataExchange(row, text)"),
        LM2LIST_METHOD("selectareaclass", LM2LIST_SHARED(fnSelectAreaClass))
            .doc("(class) the class of the item drawn behind the selected row"),
        LM2LIST_METHOD("typesetter", LM2LIST_SHARED(fnTypesetter))
            .doc("(class) the class of the item that lays the cells out"),
        LM2LIST_METHOD("defaultview", LM2LIST_SHARED(fnDefaultView))
            .doc("(row) the row the list shows first"),
        LM2LIST_METHOD("selecttype", LM2LIST_SHARED(fnSelectType))
            .doc("(type) how the player selects, 0 to 4: 1 selects the row pressed, 2 and 4 also select by "
                 "dragging a select area"),
        LM2LIST_METHOD("refreshpos", LM2LIST_SHARED(fnRefreshPos)).doc("() lays the cells out again"),
        LM2LIST_METHOD("colfilter", LM2LIST_SHARED(fnColFilter))
            .doc("(columns) which of the table's fields the list shows, \"1,2,3\""),
        LM2LIST_METHOD("rowviewoff", LM2LIST_SHARED(fnRowViewOff))
            .doc("(row) the first row in view: scrolls the list"),
        LM2LIST_METHOD("fieldstr", LM2LIST_SHARED(fnFieldStr)).doc("(row, column) the text of a cell"),
        LM2LIST_METHOD("curselectrow", LM2LIST_SHARED(fnCurSelectRow))
            .doc("() the selected row, -1 when none"),
        LM2LIST_METHOD("currowcount", LM2LIST_SHARED(fnCurRowCount)).doc("() how many rows the list holds"),
        LM2LIST_METHOD("checkselect", LM2LIST_SHARED(fnCheckSelect))
            .doc("(x, y) selects as a press at x, y would"),
        LM2LIST_METHOD("RegDbTableOK", LM2LIST_SHARED(fnRegDbTableOK))
            .doc("(table) fills the list from the table DbManage bound to it (raises OnChgSize with the row "
                 "count)"),
        LM2LIST_METHOD("DbRowChang", LM2LIST_SHARED(fnDbRowChang)).doc("() does nothing"),
        LM2LIST_METHOD("FindIndexByData", LM2LIST_SHARED(fnFindIndexByData))
            .doc("(column, text) the display row whose cell in that column answers text to GetValue (-1 when "
                 "none)"),
        LM2LIST_METHOD("ClearSelectRow", LM2LIST_SHARED(fnClearSelectRow)).doc("() selects no row"),

        LM2LIST_PROPERTY("SetNeedReport", LM2LIST_SHARED(fnSetNeedReport), "i").doc("as SetNeedReport(on)"),
        LM2LIST_PROPERTY("columclass", LM2LIST_SHARED(fnColumClass), "is")
            .doc("\"column,class\" as columclass"),
        LM2LIST_PROPERTY("selectareaclass", LM2LIST_SHARED(fnSelectAreaClass), "s")
            .doc("as selectareaclass(class)"),
        LM2LIST_PROPERTY("typesetter", LM2LIST_SHARED(fnTypesetter), "s").doc("as typesetter(class)"),
        LM2LIST_PROPERTY("defaultview", LM2LIST_SHARED(fnDefaultView), "i").doc("as defaultview(row)"),
        LM2LIST_PROPERTY("selecttype", LM2LIST_SHARED(fnSelectType), "i").doc("as selecttype(type)"),
        LM2LIST_PROPERTY("refreshpos", LM2LIST_SHARED(fnRefreshPos), "").doc("as refreshpos()"),
        LM2LIST_PROPERTY("colfilter", LM2LIST_SHARED(fnColFilter), "s").doc("as colfilter(columns)"),
        LM2LIST_PROPERTY("rowviewoff", LM2LIST_SHARED(fnRowViewOff), "i").doc("as rowviewoff(row)"),
        LM2LIST_PROPERTY("fieldstr", LM2LIST_SHARED(fnFieldStr), "ii")
            .doc("\"row,column\" as fieldstr (the text is dropped)"),
        LM2LIST_PROPERTY("curselectrow", LM2LIST_SHARED(fnCurSelectRow), "")
            .doc("as curselectrow() (the value is dropped)"),
        LM2LIST_PROPERTY("currowcount", LM2LIST_SHARED(fnCurRowCount), "")
            .doc("as currowcount() (the value is dropped)"),
        LM2LIST_PROPERTY("checkselect", LM2LIST_SHARED(fnCheckSelect), "ii").doc("\"x,y\" as checkselect"),
        LM2LIST_PROPERTY("RegDbTableOK", LM2LIST_SHARED(fnRegDbTableOK), "i").doc("as RegDbTableOK(table)"),
        LM2LIST_PROPERTY("DbRowChang", LM2LIST_SHARED(fnDbRowChang), "").doc("as DbRowChang()"),
    };
}

// A class's member table: its own rows, then the shared ones.
template <class L> script::MemberTable MakeMemberTable(std::vector<script::MemberEntry> own)
{
    std::vector<script::MemberEntry> shared = SharedMemberRows<L>();
    own.insert(own.end(), shared.begin(), shared.end());
    return script::MemberTable::make<L, Item>(std::move(own));
}
} // namespace lm2list
