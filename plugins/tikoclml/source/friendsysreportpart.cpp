/*
 * Passes report codes with their texts to the owner item's script, and turns one page of a row
 * selection into information requests for the online friends on it. The two jobs share no state.
 */
#include "friendsysreportpart.h"

#include <string>

#include "friendtables.h"
#include "item.h"
#include "scriptobject.h"

void FriendSysReportPart::Report(int32_t code, const char* text)
{
    if (!text || !m_owner)
        return;
    script::ARGS args;
    args.add(static_cast<long>(code));
    args.add(text);
    m_owner->scriptprc("scr_OperateReport", args);
}

void FriendSysReportPart::ReportNew(int32_t code, const char* text)
{
    if (!m_owner)
        return;
    script::ARGS args;
    args.add(static_cast<long>(code));
    args.add(text ? text : "");
    m_owner->scriptprc("scr_OperateReportNew", args);
}

void FriendSysPageShowPart::ShowPage(int32_t page, const char* select)
{
    if (!select)
        return;
    xref<TBDATA::CDBTable> table(new TBDATA::CDBTable());
    table->Select(friendtables::kServerDb, select, nullptr, true);
    const int64_t count = table->GetRowCount();
    if (page < 1 || m_pageSize <= 0)
        return;
    // 64-bit so that a large page number cannot overflow into a valid range.
    const int64_t first = (int64_t(page) - 1) * m_pageSize;
    const int64_t end = int64_t(page) * m_pageSize;
    // Page 2 with size 9 gives first 9 and end 18, so rows 9 to 17; if the selection holds 12
    // rows, the count ends the walk after row 11.
    for (int64_t i = first; i < end && i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = table->GetRow(static_cast<int>(i));
        // m_show is tested again for every row because the call made for an earlier row may have
        // cleared it. A skipped row is not replaced by one from beyond the page.
        if (!row || !row->IsValid() || row->GetInt(friendtables::fdState) == 0 || !m_show)
            continue;
        const std::string id = std::to_string(row->GetInt(friendtables::fdUserId));
        const char* name = row->GetString(friendtables::fdNickname);
        // The call may reach scripts that change the page-show part: keep
        // nothing of this object across it.
        TikoDisposePageShowInterface* show = m_show;
        show->SendGetFriendInfo(id.c_str(), name ? name : "");
    }
}
