// KsUserdtMgr and KsRoledtMgr: row binding, counter checks and bullets.
#include "userdtmgr.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "interface/itemarg.h"
#include "ixprobe.h"
#include "msgsendinterface.h"

namespace
{
// Both ways of opening rows here, openRow and the Open calls of UseOwnRecord, take this one name,
// so a role's rows come from the same database.
constexpr const char* kDb = CGameStatic::kServerDb;

xref<TBDATA::CDBRow> openRow(const char* table, int keyField, int32_t key, uint8_t create)
{
    // keyField is the index of the column that key is matched against: userscp is looked up by
    // column 1, the other tables by column 0. create is 1 only for role_pos_rote, so a lookup in
    // userscp or rolescp asks for no new row.
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, table, keyField, &key, create));
}
} // namespace

// ---- KsRoledtMgr ----

int KsRoledtMgr::QueryInterface2(uint64_t id, void** out)
{
    // The cast to the interface comes before the pointer turns into void*. With two base classes
    // the interface part can lie at another address than the item, so a caller that casts back
    // needs exactly this pointer. Other ids, and a null out, go on to Item.
    if (out && id == roledtmgrinterface::kId)
    {
        *out = static_cast<roledtmgrinterface*>(this);
        return 1;
    }
    return Item::QueryInterface2(id, out);
}

bool KsRoledtMgr::OnDelete()
{
    m_row = nullptr;
    return Item::OnDelete();
}

// ---- KsUserdtMgr ----

int KsUserdtMgr::QueryInterface2(uint64_t id, void** out)
{
    if (out && id == userdtmgrinterface::kId)
    {
        *out = static_cast<userdtmgrinterface*>(this);
        return 1;
    }
    return Item::QueryInterface2(id, out);
}

bool KsUserdtMgr::OnDelete()
{
    // The row references go before the base class ends the item. From here SetRolePos and
    // SetRoleRote return false, because m_posRow is null. The sender is a plain pointer, so it is
    // only forgotten, not freed.
    m_userRow = nullptr;
    m_userRelations = nullptr;
    m_posRow = nullptr;
    m_sender = nullptr;
    return Item::OnDelete();
}

void KsUserdtMgr::update()
{
    // It must stay a named local declared before the base call: its lifetime then covers
    // Item::update, while an unnamed temporary would end on this line.
    xprobescope scope(__FILE__, __LINE__, "KsUserdtMgr::update");
    Item::update();
}

void KsUserdtMgr::UseOwnRecord(int roleId)
{
    // The new record is filled aside and m_shared is moved to it first. Only then does the
    // assignment to m_ownShared destroy the former record, so m_shared is not left pointing at
    // freed memory. Moving the unique_ptr does not change the record's address.
    auto record = std::make_unique<ShareDt>();
    const int32_t key = roleId;
    record->role_show.Open(kDb, "role_show", 0, &key, 1);
    record->rolescp.Open(kDb, "rolescp", 0, &key, 1);
    record->rolessvp.Open(kDb, "rolessvp", 0, &key, 1);
    record->rolesvp.Open(kDb, "rolesvp", 0, &key, 1);
    m_shared = record.get();
    m_ownShared = std::move(record);
}

void KsUserdtMgr::UseRecord(ShareDt* record)
{
    // The caller's record is only pointed at, not owned, so it must outlive its use here. Null is
    // allowed: ScpRow then gives null and the checks fall back to their defaults. Passing the
    // manager's own record keeps it alive.
    m_shared = record;
    // A record of our own that is no longer used goes.
    if (m_ownShared && m_ownShared.get() != record)
        m_ownShared.reset();
}

void KsUserdtMgr::SetUser(int roleId)
{
    m_userRow = openRow("userscp", 1, roleId, 0);
    if (!m_userRow->IsReady())
        return;
    m_userRow->ReSetRelate("roledef");
    {
        // This row lives only inside the block, to reset its posrtoe relation. The counter checks
        // don't read it; they use the rolescp row of the shared record.
        xref<TBDATA::CDBRow> scp = openRow("rolescp", 0, roleId, 0);
        scp->ReSetRelate("posrtoe");
    }
    m_userRow->ReSetRelate("roleposrtoe");
    // The relation table is fetched after both resets on the user row. The position row is opened
    // only when there is such a table.
    m_userRelations = m_userRow->GetRelateTable();
    if (m_userRelations)
    {
        m_userRelations->SelectRelate("roleposrtoe");
        m_posRow = openRow("role_pos_rote", 0, roleId, 1);
    }
}

bool KsUserdtMgr::SetRolePos(float x, float y, float z)
{
    if (!m_posRow)
        return false;
    // Columns 1 to 3 hold the position and 4 to 6 the rotation of the same row, so either setter
    // leaves the other's values alone.
    m_posRow->SetFloat(1, x);
    m_posRow->SetFloat(2, y);
    m_posRow->SetFloat(3, z);
    return true;
}

bool KsUserdtMgr::SetRoleRote(float a, float b, float c)
{
    if (!m_posRow)
        return false;
    m_posRow->SetFloat(4, a);
    m_posRow->SetFloat(5, b);
    m_posRow->SetFloat(6, c);
    return true;
}

const TBDATA::CDBRow* KsUserdtMgr::ScpRow() const
{
    // All readers of rolescp come through here, so a missing record and an unready row look the
    // same to them: null.
    return m_shared && m_shared->rolescp.IsReady() ? &m_shared->rolescp : nullptr;
}

float KsUserdtMgr::GetScpRate()
{
    const TBDATA::CDBRow* scp = ScpRow();
    // The column holds a percentage: 150 gives 1.5. Without the row the rate is 1.0, which leaves
    // a multiplied value unchanged.
    return scp ? float(scp->GetInt(1)) / 100.0f : 1.0f;
}

bool KsUserdtMgr::CheckSeriesScope(int min, int max)
{
    const TBDATA::CDBRow* scp = ScpRow();
    if (!scp)
        return false;
    const int s = scp->GetInt(7);
    // A max of -1 means no upper bound. Otherwise the range is half open: with min 10 and max 20,
    // a value of 10 passes and 20 fails, so adjoining ranges don't overlap.
    if (max == -1)
        return s >= min;
    return min <= s && s < max;
}

bool KsUserdtMgr::CheckScatterNum(int n)
{
    const TBDATA::CDBRow* scp = ScpRow();
    // Without the row the answer is false even for n = 0.
    return scp && scp->GetInt(8) >= n;
}

bool KsUserdtMgr::CheckEnergy(int n)
{
    const TBDATA::CDBRow* scp = ScpRow();
    return scp && scp->GetInt(3) >= n;
}

long KsUserdtMgr::GetScpValue(const char* field) const
{
    const TBDATA::CDBRow* scp = ScpRow();
    if (!scp || !field)
        return 0;
    // An unknown field name gives a negative index and ends as 0, so a caller can't tell it from a
    // stored 0.
    const int index = scp->GetFieldIndex(field);
    return index < 0 ? 0 : scp->GetInt(index);
}

std::vector<long> KsUserdtMgr::ParseBullets(std::string_view text)
{
    std::vector<long> out;
    if (text.empty())
        return out;
    size_t start = 0;
    // The bound is <= so that the piece after a final comma is still taken. An empty piece parses
    // as 0: "3,,5" gives 3, 0, 5. After the last piece start is size + 1, which ends the loop.
    while (start <= text.size())
    {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string piece(text.substr(start, end - start));
        out.push_back(std::strtol(piece.c_str(), nullptr, 10));
        start = end + 1;
    }
    return out;
}

long KsUserdtMgr::SelectBullet(long n) const
{
    if (!m_shared || !m_shared->rolesvp.IsReady())
        return -1;
    const TBDATA::CDBRow* scp = ScpRow();
    // Without the rolescp row current is 0, which matters only for the steps -1 and -2; asking for
    // a listed bullet works without it.
    const long current = scp ? scp->GetInt(24) : 0;
    const char* text = m_shared->rolesvp.GetString(37);
    if (!text)
        return -1;
    const std::vector<long> list = ParseBullets(text);
    if (list.empty())
        return -1;
    if (n >= 1)
        return std::find(list.begin(), list.end(), n) != list.end() ? n : -1;
    if (n != -1 && n != -2)
        return -1;
    // The steps need the current bullet in the list, as they start from its place. With the list
    // 3,5,9 and current 9, -1 wraps round to 3 and -2 gives 5.
    auto it = std::find(list.begin(), list.end(), current);
    if (it == list.end())
        return -1;
    if (n == -1)
        return it + 1 == list.end() ? list.front() : *(it + 1);
    return it == list.begin() ? list.back() : *(it - 1);
}

// ---- scripts ----

namespace
{
using script::MemberArgs;
using script::Ret;

template <int Index, class T> Ret nameItem(T& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    item.setName(std::string(a.text(0)).c_str());
    // Index comes from the member tables below: 0 for KsUserdtMgr and 1 for KsRoledtMgr, so the
    // two take different child places under a parent.
    CGameStatic::SetParentVar(&item, Index);
    return Ret::ok();
}

Ret setBodyId(KsUserdtMgr& m, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const int roleId = int(a.toLong(0));
    // Only the count matters; the second argument's value is not read. One argument, or three and
    // more, takes the record from the call's extra data, and without that data the manager has no
    // record.
    if (a.count() == 2)
    {
        m.UseOwnRecord(roleId);
    }
    else
    {
        script::CLALLFUNEXDATA* extra = a.extra();
        m.UseRecord(extra ? static_cast<ShareDt*>(extra->data) : nullptr);
    }
    m.SetUser(roleId);
    return Ret::ok();
}
} // namespace

const script::MemberTable& KsUserdtMgr::scriptMemberTable()
{
    using M = script::Members<KsUserdtMgr>;
    // Built once, on the first call, and kept for the rest of the program, so the returned
    // reference stays valid.
    static const script::MemberTable t = script::MemberTable::make<KsUserdtMgr, Item>({
        M::method("SETBODYID", setBodyId)
            .doc(
                "(role id [, any]) binds the role's rows: with two arguments in a record of its own, else in "
                "the caller's"),
        M::method("SetUserById",
                  [](KsUserdtMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetUser(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(role id) binds the role's user and position rows"),
        M::method("GetScpValue",
                  [](KsUserdtMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(m.GetScpValue(a.cstr(0)));
                  })
            .doc("(field name) the whole number in that field of the role's rolescp row; 0 without the row"),
        M::method("SelectBullet",
                  [](KsUserdtMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(m.SelectBullet(a.toLong(0)));
                  })
            .doc("(n) the bullet n when the role has it, -1: the next after the current one, -2: the one "
                 "before; -1 when there is none"),
        M::method("SetMsgSender",
                  [](KsUserdtMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (Item* item = ksc::ItemArgument(a, 0))
                      {
                          // It starts as null, so an item whose query stores nothing clears the
                          // former sender. An argument that is no item leaves the sender as it
                          // was.
                          void* sender = nullptr;
                          item->QueryInterface2(MsgSendInterface::kId, &sender);
                          m.SetMsgSender(static_cast<MsgSendInterface*>(sender));
                      }
                      return Ret::ok();
                  })
            .doc("(character) keeps the character's message sender"),
        M::method("name", nameItem<0, KsUserdtMgr>)
            .doc("(text) names the item and makes it its parent's child 0 and variable"),
        M::setter("name", [](KsUserdtMgr& m, MemberArgs& a) { return nameItem<0>(m, a).kind() != Ret::Err; })
            .doc("(text) as the method name"),
    });
    return t;
}

const script::MemberTable& KsRoledtMgr::scriptMemberTable()
{
    using M = script::Members<KsRoledtMgr>;
    static const script::MemberTable t = script::MemberTable::make<KsRoledtMgr, Item>({
        M::method("name", nameItem<1, KsRoledtMgr>)
            .doc("(text) names the item and makes it its parent's child 1 and variable"),
        M::setter("name", [](KsRoledtMgr& m, MemberArgs& a) { return nameItem<1>(m, a).kind() != Ret::Err; })
            .doc("(text) as the method name"),
    });
    return t;
}
