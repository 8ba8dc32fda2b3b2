// FriendChatReport: the once-a-second check and GetMsg.
#include "friendchatreport.h"

#include "dbquote.h"
#include "gamelib/config/myconfig.h"
#include "tbdata.h"
#include "window.h"
#include "wintime.h"

namespace
{
// Polls a local message table and lets scripts fetch a waiting conversation. OnUpdate makes at
// most one check a second: it reads the partner's name from a window variable, asks OthersWaiting
// and raises NewMsgCome on the parent's reporter object. GetMsg takes the first row by sort and
// passes its sender, with a query text, to LoadRelationChat. Neither path removes rows, so the
// same messages are found again while they stay in the table.
constexpr char kTable[] = "MsgChatReceive";

// The table object comes back whether or not rows matched, so callers go by its row count.
xref<TBDATA::CDBTable> selectRows(const std::string& sql)
{
    xref<TBDATA::CDBTable> table(new TBDATA::CDBTable());
    table->Select(ksc::kGameUiDb, sql.c_str());
    return table;
}
} // namespace

bool FriendChatReport::OthersWaiting(const std::string& partner)
{
    std::string sql = std::string("SELECT * FROM ") + kTable;
    if (!partner.empty())
    {
        // Larger or smaller, taken together, means not equal. The name is quoted because it
        // becomes part of the query text.
        const std::string quoted = DbQuoteText(partner);
        // The database's WHERE reader takes a comparison as one word each side
        // of the operator, with no blank around it.
        sql += " WHERE senderName>" + quoted + " OR senderName<" + quoted;
    }
    return selectRows(sql)->GetRowCount() > 0;
}

std::string FriendChatReport::SenderQuery(const std::string& sender)
{
    return std::string("SELECT * FROM ") + kTable + " WHERE senderName=" + DbQuoteText(sender) +
           " ORDER BY sort ASC";
}

void FriendChatReport::OnUpdate(unsigned long updateCount)
{
    const uint32_t now = timeGetTime();
    // The unsigned difference stays right when the millisecond counter wraps: from 4294967040 to
    // 500 it gives 756, so the check still waits.
    if (now - m_lastCheck < 1000)
    {
        Item::OnUpdate(updateCount);
        return;
    }
    // Set before the lookups, so a window without the variable is also asked just once a second.
    m_lastCheck = now;
    Window* window = getWindow();
    VREF who = window ? window->getVar("_MsgWhoName") : VREF();
    // A missing variable skips the check, whereas an empty name goes on and makes every row count.
    if (!who)
    {
        Item::OnUpdate(updateCount);
        return;
    }
    const std::string partner(static_cast<const char*>(who->to_string()));
    if (OthersWaiting(partner))
        if (Item* parent = getParent())
        {
            VREF reporter = parent->getVar("_reporter");
            if (auto* r = dynamic_cast<script::ScrivoObject*>(reporter.get()))
            {
                script::VREFT<FriendChatReport> keep(this);
                r->scriptprc("NewMsgCome");
            }
        }
    Item::OnUpdate(updateCount);
}

int FriendChatReport::GetMsg()
{
    xref<TBDATA::CDBTable> table = selectRows(std::string("SELECT * FROM ") + kTable + " ORDER BY sort ASC");
    if (table->GetRowCount() <= 0)
        return 0;
    xref<TBDATA::CDBRow> first = table->GetRow(0);
    // Column 2 holds the sender's name. A first row without one still makes the answer 1, because
    // a row exists, but no event runs.
    const char* sender = first ? first->GetString(2) : nullptr;
    if (!sender || !*sender)
        return 1;
    const std::string name(sender);
    const char* from = first->GetString(4);
    // The page gets the query text rather than the rows, so it selects the conversation itself.
    const std::string query = SenderQuery(name);
    script::ARGS args;
    args.add(name.c_str());
    args.add(query.c_str());
    args.add(from ? from : "");
    // Holds this item while the page's handler runs, as the handler may delete it.
    script::VREFT<FriendChatReport> keep(this);
    scriptprc("LoadRelationChat", args);
    return 1;
}

const script::MemberTable& FriendChatReport::scriptMemberTable()
{
    using M = script::Members<FriendChatReport>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<FriendChatReport, Item>({
        M::event("NewMsgCome", "() raised on the parent's _reporter item: messages from someone other than "
                               "the open conversation's partner wait"),
        M::event("LoadRelationChat",
                 "(name, query, from) GetMsg hands the page a waiting sender's conversation"),
        M::method("GetMsg",
                  [](FriendChatReport& r, MemberArgs&) { return r.GetMsg() ? Ret::ok() : Ret::err(); })
            .doc("() hands the oldest waiting sender's conversation to the page (LoadRelationChat); an error "
                 "when none waits"),
    });
    return t;
}
