// TeamUIRowMgr: the team members' rows.
#include "teamuirowmgr.h"

#include "ixprobe.h"

namespace
{
// Writes what scripts announce about a team member into three local rows keyed by the role id. The
// first AddFellow for a role opens the rows and stores them in m_fellows; later calls reuse them
// and overwrite the columns. DelAllFellow and OnDelete drop these references without touching the
// columns.
constexpr char kServerDb[] = "k_g_server.mdb";
} // namespace

void TeamUIRowMgr::OnCreat()
{
    enableUpdate(0);
    Item::OnCreat();
}

bool TeamUIRowMgr::OnDelete()
{
    m_fellows.clear();
    return Item::OnDelete();
}

void TeamUIRowMgr::AddFellow(int32_t roleId, int32_t definition, const char* name, int32_t level,
                             int32_t value)
{
    // A null name is replaced here because passing null for %s is undefined behaviour.
    ixprobe::getInstance()->trace("TeamUIRowMgr::AddFellow iRid %d , iRDefId %d , pNkName %s , iLevel %d \n",
                                  roleId, definition, name ? name : "", level);
    auto found = m_fellows.find(roleId);
    if (found == m_fellows.end())
    {
        Rows rows;
        rows.scp = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServerDb, "rolescp", 0, &roleId, 1));
        rows.ssvp = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServerDb, "rolessvp", 0, &roleId, 1));
        rows.svp = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServerDb, "rolesvp", 0, &roleId, 1));
        found = m_fellows.emplace(roleId, std::move(rows)).first;
    }
    // Copies: a listener of a row may end the fellow list meanwhile.
    const Rows rows = found->second;
    // Each of the three rows is tested by itself, so one that is not ready does not keep the
    // others from being filled. The entry stays in m_fellows either way, and the next AddFellow
    // for the role tests it again.
    if (rows.scp->IsReady())
    {
        // Only a zero is replaced: 0 becomes 100 while 37 stays 37, so a repeated announcement
        // does not reset a value already there. Column 6 of rolessvp follows the same rule.
        if (rows.scp->GetInt(2) == 0)
            rows.scp->SetInt(2, 100);
        rows.scp->SetInt(5, definition);
        rows.scp->Update();
    }
    if (rows.ssvp->IsReady())
    {
        if (rows.ssvp->GetInt(6) == 0)
            rows.ssvp->SetInt(6, 100);
        rows.ssvp->Update();
    }
    if (rows.svp->IsReady())
    {
        if (name)
            rows.svp->SetString(3, name);
        rows.svp->SetInt(5, level);
        // The flag is derived from the definition id: 49 gives 1, 50 gives 0.
        rows.svp->SetInt(2, definition <= 49 ? 1 : 0);
        rows.svp->SetInt(24, value);
        rows.svp->Update();
    }
}

const script::MemberTable& TeamUIRowMgr::scriptMemberTable()
{
    using M = script::Members<TeamUIRowMgr>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<TeamUIRowMgr, Item>({
        M::method("AddFellow",
                  [](TeamUIRowMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 5)
                          return Ret::err();
                      const long id = a.toLong(0);
                      const long definition = a.toLong(1);
                      // An own copy keeps the characters alive for the whole AddFellow call. It is
                      // never null, so a call from script always writes the name column, even with
                      // an empty name.
                      const std::string name(a.text(2));
                      const long level = a.toLong(3);
                      const long value = a.toLong(4);
                      m.AddFellow(int32_t(id), int32_t(definition), name.c_str(), int32_t(level),
                                  int32_t(value));
                      return Ret::ok();
                  })
            .doc("(role id, definition id, name, level, value) the member's rolescp, rolessvp and rolesvp "
                 "rows, "
                 "made when missing, with the panel's columns"),
        M::method("DelAllFellow",
                  [](TeamUIRowMgr& m, MemberArgs&)
                  {
                      m.DelAllFellow();
                      return Ret::ok();
                  })
            .doc("() lets every member's rows go, unchanged"),
    });
    return t;
}
