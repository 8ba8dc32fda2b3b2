// TeamApplication: the join requests, their rows, answers and expiry.
#include "teamapplication.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "wintime.h"

namespace
{
constexpr char kUiDb[] = "GameUI.mdb";
constexpr char kServerDb[] = "k_g_server.mdb";
constexpr char kTable[] = "team_application";
// The message name sent to the server. Its length also enters the flow count: 13 letters, counted
// as 12.
constexpr char kRequestResult[] = "RequestResult";

// team_application's columns.
enum
{
    kColApplicant = 0,
    kColDefinition = 1,
    kColLevel = 2,
    kColName = 3,
    kColValue = 4,
    kColState = 5,
};
} // namespace

bool TeamApplication::OnDelete()
{
    // The rows go as they are.
    m_requests.clear();
    return Item::OnDelete();
}

// Takes a new request or renews a known one, then fills its row from the role's two server tables.
// If either has no record, the method leaves early: the request stays listed, but its row is not
// updated.
void TeamApplication::AddData(int32_t applicant, int32_t value)
{
    const uint32_t now = timeGetTime();
    auto found = std::find_if(m_requests.begin(), m_requests.end(),
                              [&](const Request& r) { return r.applicant == applicant; });
    // A reference of its own, so the row stays usable below even if push_back or page code run by
    // UpdateButton moves or changes m_requests.
    xref<TBDATA::CDBRow> row;
    if (found != m_requests.end())
    {
        // A renewal restarts the waiting time and reuses the row, so an applicant appears in the
        // list at most once.
        found->stamp = now;
        row = found->row;
    }
    else
    {
        row = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kUiDb, kTable, kColApplicant, &applicant, 1));
        m_requests.push_back(Request{applicant, now, row});
        if (!row->IsReady())
            alert("TeamApplication::AddData 向team_application中添加数据失败，rowid为%d", applicant);
        UpdateButton();
    }
    TBDATA::CDBRow scp(kServerDb, "rolescp", 0, &applicant, 0);
    if (!scp.IsReady())
    {
        alert("TeamApplication::AddData 从rolescp中找id为%d的记录没有找到", applicant);
        return;
    }
    // Values above 50 are folded down by 50: 53 becomes 3, while 50 itself stays 50.
    int32_t definition = scp.GetInt(5);
    if (definition > 50)
        definition -= 50;
    row->SetInt(kColDefinition, definition);
    TBDATA::CDBRow svp(kServerDb, "rolesvp", 0, &applicant, 0);
    if (!svp.IsReady())
    {
        alert("TeamApplication::AddData 从rolesvp中找id为%d的记录没有找到", applicant);
        return;
    }
    row->SetInt(kColLevel, svp.GetInt(5));
    // Without a name the column is left as it was; the rest of the row is still written.
    if (const char* name = svp.GetString(3))
        row->SetString(kColName, name);
    row->SetInt(kColValue, value);
    // 0 marks the request as waiting; Finish sets 1 when it leaves the list.
    row->SetInt(kColState, 0);
    row->Update();
    UpdateButton();
}

// The common way out for answered and expired requests: mark the row, tell the page, drop the
// entry, refresh the button. The entry is still in the list while DelPlayer runs.
void TeamApplication::Finish(int32_t applicant)
{
    auto found = std::find_if(m_requests.begin(), m_requests.end(),
                              [&](const Request& r) { return r.applicant == applicant; });
    // An applicant no longer listed is passed over quietly, which OnUpdate relies on when page
    // code has already removed one of the expired requests.
    if (found == m_requests.end())
        return;
    xref<TBDATA::CDBRow> row = found->row;
    row->SetInt(kColState, 1);
    row->Update();
    // DelPlayer runs page code that may delete this item, and m_requests is still read afterwards.
    script::VREFT<TeamApplication> keep(this);
    scriptprc("DelPlayer", script::ARGS(long(applicant)));
    // The page may have changed the list meanwhile: look again.
    found = std::find_if(m_requests.begin(), m_requests.end(),
                         [&](const Request& r) { return r.applicant == applicant; });
    if (found != m_requests.end())
        m_requests.erase(found);
    UpdateButton();
}

// The request leaves the list first, so it is gone even if there is no own body to send the answer
// through. selfId serves only the alert text; the body comes from ownbody::Body().
void TeamApplication::Answer(int32_t selfId, int32_t applicant, bool agreed)
{
    Finish(applicant);
    Item* self = ownbody::Body();
    if (!self)
    {
        if (agreed)
            alert("TeamApplication::Agree没有找到self，selfid为 %d", selfId);
        else
            alert("TeamApplication::Refuse没有找到self，selfid为 %d", selfId);
        return;
    }
    // For applicant 1234 the text is "1234,1" when agreed and "1234,-1" when refused.
    const std::string text = std::to_string(applicant) + (agreed ? ",1" : ",-1");
    self->tos(kRequestResult, text.c_str(), -1, 0);
    // The name less one, as the flow has always been counted for this message.
    CGameStatic::FlowStatAdd(uint32_t(std::strlen(kRequestResult) - 1), 0);
}

void TeamApplication::UpdateButton()
{
    // Only whether the list is empty counts, not its length: going from one request to two raises
    // no event, losing the last one does.
    const int avail = m_requests.empty() ? 0 : 1;
    if (avail != m_iBtnState)
    {
        m_iBtnState = avail;
        scriptprc("AvailableApplicationBtn", script::ARGS(long(avail)));
    }
    m_iBtnState = avail;
}

void TeamApplication::OnUpdate(unsigned long count)
{
    // Read once, so all requests are measured against the same moment. With a stamp of 4294967000
    // and a clock that has wrapped to 704, the difference is 296 + 704 = 1000 ms.
    const uint32_t now = timeGetTime();
    // Elapsed time in unsigned 32-bit arithmetic, so the clock's wrap does
    // not drop or keep a request wrongly.
    std::vector<int32_t> expired;
    // The expired ids are collected first, because Finish erases from m_requests and runs page
    // code, either of which would break a loop over the list itself. Ids stay valid where
    // iterators would not.
    for (const Request& r : m_requests)
        if (uint32_t(now - r.stamp) > kWaitMs)
            expired.push_back(r.applicant);
    for (int32_t applicant : expired)
        Finish(applicant);
    Item::OnUpdate(count);
}

const script::MemberTable& TeamApplication::scriptMemberTable()
{
    using M = script::Members<TeamApplication>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<TeamApplication, Item>({
        M::method("AddData",
                  [](TeamApplication& ta, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const long applicant = a.toLong(0);
                      ta.AddData(int32_t(applicant), int32_t(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(applicant role id, value) a request to join, or its renewal: its team_application row is "
                 "filled and it waits 30 seconds"),
        M::method("Agree",
                  [](TeamApplication& ta, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const long self = a.toLong(0);
                      ta.Agree(int32_t(self), int32_t(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(own role id, applicant role id) takes the applicant in: RequestResult \"<id>,1\" to the server"),
        M::method("Refuse",
                  [](TeamApplication& ta, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const long self = a.toLong(0);
                      ta.Refuse(int32_t(self), int32_t(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(own role id, applicant role id) turns the applicant down: RequestResult \"<id>,-1\""),
        M::event("DelPlayer", "(applicant role id) raised on the item when a request leaves the list"),
        M::event("AvailableApplicationBtn", "(0 or 1) raised on the item when the list turns empty or not"),
    });
    return t;
}
