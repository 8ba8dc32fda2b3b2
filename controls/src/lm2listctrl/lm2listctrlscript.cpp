// What scripts, pages and the database see of the list control: its script
// methods and properties, the table fill and the change calls of DbManage.
// Rows and tables arrive as wrapper handles, never as addresses.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/scriptcalls.h"
#include "dbmanage.h"
#include "lm2listctrl.h"
#include "lm2listshared.h"
#include "scriptvalue.h"

using lm2list::ListShared;
using lm2list::RunPrc;
using qfx_singlebyte::XString;
using script::MemberArgs;
using script::Ret;

namespace
{
// The names the dispatcher compares, interned when the plug-in loads (those
// shared with the extended list and the page control in common/membernames).
const bool g_interned = Lumo2CtrlInternNames(
    {"CanSelectNull", "SetNeedSelectOnChange", "simpleshowmode", "AutoSetSize", "RepeatSelection"});
} // namespace

Ret LM2ListCtrl::fnCanSelectNull(MemberArgs& a)
{
    // SetFlag refuses a call without an argument and leaves the flag as it was; any nonzero
    // number, negative ones included, switches it on.
    return ListShared::SetFlag(m_canSelectNull, a);
}

Ret LM2ListCtrl::fnSetNeedSelectOnChange(MemberArgs& a)
{
    return ListShared::SetFlag(m_needSelectOnChange, a);
}

Ret LM2ListCtrl::fnSimpleShowMode(MemberArgs& a)
{
    // Both numbers are required, so the row count read below is present even when the mode is
    // being switched off.
    if (a.count() < 2)
        return Ret::err();
    const long on = a.toLong(0);
    // Only a positive first argument turns the mode on; -1 turns it off, unlike the flag methods
    // that go through SetFlag.
    SetSimpleShowMode(on > 0, int(a.toLong(1)));
    return Ret::ok();
}

// Stores the row together with its database key, then hands its texts to PushBackRowData. The key
// is what later lets fnDbTableChang find the row again for an update or a removal.
void LM2ListCtrl::appendDbRow(const TBDATA::CDBRow* row)
{
    LM2ListRow data;
    data.rowKey = row->GetRowId();
    GetRowVecStr(row, data.cells);
    // The texts are copied before the record is moved into m_rows, because the move leaves
    // data.cells without them. PushBackRowData takes a non-const reference and so gets this
    // separate list, not the stored one.
    std::vector<XString> cells = data.cells;
    m_rows.push_back(std::move(data));
    PushBackRowData(cells);
}

// Appends to whatever m_rows already holds; a caller that wants a fresh list empties it first, as
// fnSelectEnd does. A null table adds nothing but can still raise NoData.
void LM2ListCtrl::PsuhBackByTable(TBDATA::CDBTable* table)
{
    if (table)
        for (int i = 0; i < table->GetRowCount(); ++i)
        {
            xref<TBDATA::CDBRow> row = table->GetRow(i);
            // A missing row ends the fill; rows after it are not tried.
            if (!row)
                break;
            // A refused row leaves no gap, so list indexes can differ from table indexes: if row 1
            // of rows 0, 1, 2 is refused, table row 2 lands at m_rows[1] of a list that started
            // empty.
            if (!ListShared::CheckDataKeeps(*this, row.get()))
                continue;
            appendDbRow(row.get());
        }
    // The test is on the stored rows, not the table, so a table whose rows were all refused also
    // reports NoData when the list was empty before.
    if (m_rows.empty())
        RunPrc(this, "NoData");
}

Ret LM2ListCtrl::fnSelectEnd(MemberArgs& a)
{
    // The first function runs before the fill and only once the handle has named a table, so a bad
    // handle leaves the old rows alone. The second runs after the layout and OnChgSize. The two
    // events can differ: of 10 table rows with 3 refused, OnChgSize reports 7 and OnChgSize1
    // reports 10.
    return ListShared::TableNotice(
        *this, a,
        [this](TBDATA::CDBTable*)
        {
            m_viewOffset = 0;
            DeleteAllField();
            m_rows.clear();
        },
        [this](TBDATA::CDBTable* table) { RunPrc(this, "OnChgSize1", long(table->GetRowCount())); });
}

// ChangeNotice reduces the change to -1 (update), 0 (add) or 2 (remove). A row that CheckData
// refuses arrives here as 2, so an update can take a stored row out of the list.
Ret LM2ListCtrl::fnDbTableChang(MemberArgs& a)
{
    // The change names its row; the table is not needed. A row handle that
    // names no row is no change of a row this list can show.
    xref<TBDATA::CDBRow> row;
    int value = 0;
    Ret answer = Ret::ok();
    // ChangeNotice calls this before it runs CheckData, so that script already sees the offset
    // reset. Simple mode keeps its window where it is.
    auto resetView = [this](const TBDATA::CDBRow*)
    {
        if (!m_simpleShow)
            m_viewOffset = 0;
    };
    if (!ListShared::ChangeNotice(*this, a, row, value, answer, resetView))
        return answer;
    if (value == -1 || value == 0)
    {
        // The clear requested by SpecialDelAll waits until here, so the old rows stay until a new
        // one arrives. Dropping the flag lets the following rows append. A removal does not use it
        // up.
        if (m_pendingClear)
        {
            m_rows.clear();
            hideAllCells();
            m_pendingClear = false;
        }
        bool found = false;
        // Only an update looks for a stored key; an add appends without searching.
        if (value == -1)
            for (size_t i = 0; i < m_rows.size(); ++i)
                if (row->IsRowId(m_rows[i].rowKey))
                {
                    // Only the texts are replaced; the row keeps its key, its selected mark and
                    // its place.
                    GetRowVecStr(row.get(), m_rows[i].cells);
                    UpdateRowData(int(i), m_rows[i].cells);
                    found = true;
                    break;
                }
        // An update of a row not stored here becomes an append, for instance when CheckData
        // refused the row earlier and accepts it now, or when the pending clear has just emptied
        // the list.
        if (!found)
            appendDbRow(row.get());
    }
    else
    {
        size_t i = 0;
        while (i < m_rows.size() && !row->IsRowId(m_rows[i].rowKey))
            ++i;
        // When no key matches, i equals the row count and nothing is removed, yet ChangeDone still
        // lays out and reports the size.
        if (i < m_rows.size())
        {
            // After the erase, i names the row that followed the removed one, or equals the new
            // size if the last row went. The code below relies on this.
            m_rows.erase(m_rows.begin() + long(i));
            // Taken once, so that the divisor and the loop bound stay the same while scripts run
            // below.
            const int perView = m_rowsPerView;
            if (m_simpleShow && m_rows.empty())
            {
                if (!m_display.empty())
                    for (const lm2list::ItemRef& item : m_display[0])
                        if (item)
                            item->setVisible(false);
                RunPrc(this, "NoData");
            }
            else if (m_simpleShow && perView > 0 && int64_t(i) >= m_viewOffset &&
                     int64_t(i) < int64_t(m_viewOffset) + perView)
            {
                // Refill the window from the removed row on; display rows
                // past the last one have nothing to refill.
                int k = 0;
                // With 5 rows per view, offset 5 and row 7 removed, vr starts at 7 % 5 = 2, and
                // display rows 2, 3 and 4 take data rows 7, 8 and 9. Display rows 0 and 1 are
                // unaffected.
                for (int vr = int(i) % perView; vr < perView && size_t(vr) < m_display.size(); ++vr, ++k)
                {
                    if (i + size_t(k) < m_rows.size())
                    {
                        // Copied because OnDataExchange runs scripts while the texts are being
                        // read, and a script may change m_rows.
                        const LM2ListRow data = m_rows[i + size_t(k)];
                        ListShared::ShowFiltered(*this, size_t(vr), long(vr), data.cells);
                    }
                    else if (size_t(vr) < m_display.size())
                        for (const lm2list::ItemRef& item : m_display[vr])
                            if (item)
                                item->setVisible(false);
                }
                // Picks the row that moved into the gap, or the one before it when the last row
                // went: removing row 9 of 10 leaves 9 rows, so at becomes 8, which is display row
                // 3 with 5 per view.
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
    return ListShared::ChangeDone(*this);
}

// These three names are interned the first time a call reaches them rather
// than at load.
Ret LM2ListCtrl::fnSpecialDelAll(MemberArgs& a)
{
    static const int id = script::ScrivoObject::hascord("SpecialDelAll", -1);
    (void)id;
    return ListShared::fnSpecialDelAll(*this, a);
}

// Unlike SpecialDelAll, this empties the list at once. The flag stays set until the next add or
// update in fnDbTableChang. Passing 0 only cancels the flag and brings no rows back; without an
// argument nothing changes, and the answer is 1 in each case.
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
    return ListShared::fnSetCheckData(*this, a);
}

Ret LM2ListCtrl::fnAutoSetSize(MemberArgs& a)
{
    // Any other number of arguments is ignored without an error. Only the value 1 switches it on,
    // so 2 counts as off.
    if (a.count() == 1)
        m_autoSetSize = a.toLong(0) == 1;
    return Ret::ok();
}

Ret LM2ListCtrl::fnRepeatSelection(MemberArgs& a)
{
    // Without an argument the call is refused, as the other flag methods do.
    if (a.count() < 1)
        return Ret::err();
    // Here too only 1 means on; SetFlag would take any nonzero value.
    m_repeatSelection = a.toLong(0) == 1;
    return Ret::ok();
}

// The table is built on the first call and kept, so the returned reference stays valid. Properties
// reuse the method handlers through WriteProperty, which splits the value text into arguments by
// the type letters and drops the answer.
const script::MemberTable& LM2ListCtrl::scriptMemberTable()
{
    (void)g_interned;
    using Self = LM2ListCtrl;
    using M = script::Members<Self>;
    // Its own rows; those it shares with the other list follow them.
    static const script::MemberTable t = lm2list::MakeMemberTable<Self>({
        M::event("OnDataExchange",
                 "(row, text) run on each cell item as the list fills it: the cell shows text of that row"),
        M::event("OnSelect", "() run on the cells of a row the player selected"),
        M::event("OnUnSelect", "() run on the cells of a row no longer selected"),
        M::event("NoData", "() the list has no rows left to show"),
        M::event("PageviewEnd", "() the list scrolled or paged to a new first row"),
        M::event("OnChgSize", "(rows) the list was filled from its table: how many rows it holds"),
        M::event("OnChgSize1", "(rows) the bound table was selected again: how many rows it has"),
        M::event("CheckData", "(column, text) asked before a row is taken, while SetCheckData is on: answer "
                              "0 to leave the row out"),
        LM2LIST_METHOD("CanSelectNull", LM2LIST_OWN(fnCanSelectNull))
            .doc("(on) a press beside every row clears the selection (1, the default) or keeps it (0)"),
        LM2LIST_METHOD("SetNeedSelectOnChange", LM2LIST_OWN(fnSetNeedSelectOnChange))
            .doc("(on) a removed row selects its neighbour (1, the default)"),
        LM2LIST_METHOD("simpleshowmode", LM2LIST_OWN(fnSimpleShowMode))
            .doc("(on, rows) shows the list through a fixed number of display rows, paged with rowviewoff"),
        LM2LIST_METHOD("DbTableChang", LM2LIST_OWN(fnDbTableChang))
            .doc("(table, row, change) a row of the bound table changed (-1, 0: added or updated; else "
                 "removed); DbManage calls it"),
        LM2LIST_METHOD("SelectEnd", LM2LIST_OWN(fnSelectEnd))
            .doc("(table) the bound table was selected again: the list fills from it anew"),
        LM2LIST_METHOD("SpecialDelAll", LM2LIST_OWN(fnSpecialDelAll))
            .doc("(on) the next row added first clears the list"),
        LM2LIST_METHOD("SpecialDelAll2", LM2LIST_OWN(fnSpecialDelAll2))
            .doc("(on) clears the list now, and the next row added starts it"),
        LM2LIST_METHOD("SetCheckData", LM2LIST_OWN(fnSetCheckData))
            .doc("(on, column) asks the list's CheckData(column, text) before taking each row; a refused row "
                 "is left out"),
        LM2LIST_METHOD("AutoSetSize", LM2LIST_OWN(fnAutoSetSize))
            .doc("(on) the list sizes itself to its rows after each layout"),
        LM2LIST_METHOD("RepeatSelection", LM2LIST_OWN(fnRepeatSelection))
            .doc("(on) a second press on the selected row selects it again (OnSelect)"),

        LM2LIST_PROPERTY("SetNeedSelectOnChange", LM2LIST_OWN(fnSetNeedSelectOnChange), "i")
            .doc("as SetNeedSelectOnChange(on)"),
        LM2LIST_PROPERTY("simpleshowmode", LM2LIST_OWN(fnSimpleShowMode), "ii")
            .doc("\"on,rows\" as simpleshowmode"),
        LM2LIST_PROPERTY("DbTableChang", LM2LIST_OWN(fnDbTableChang), "ii")
            .doc("\"table,row,change\" as DbTableChang"),
        LM2LIST_PROPERTY("SelectEnd", LM2LIST_OWN(fnSelectEnd), "i").doc("as SelectEnd(table)"),
    });
    return t;
}
