// TeamPosMgr: slots and positions.
#include "teamposmgr.h"

#include "ixprobe.h"

// Keeps two independent numberings of the team: the index in m_slots, which stays with a member,
// and pos, which is renumbered when members leave or the captain changes. InitSize has to give the
// table its slots before AddOne can place anyone; it reports true for a negative count although it
// leaves the table alone. AddOne and DelOne keep the positions dense, and GetNextId relies on that
// when it steps through them. Lookups are linear scans in which -1 marks both an empty slot and a
// failed search.
bool TeamPosMgr::InitSize(int n)
{
    if (n > kMaxSlots)
    {
        ixprobe::getInstance()->trace("TeamPosMgr::InitSize %d slots refused (at most %d)\n", n, kMaxSlots);
        return false;
    }
    if (n >= 0)
        m_slots.resize(size_t(n));
    return true;
}

int TeamPosMgr::AddOne(int id)
{
    // One pass looks for the id, remembers the first empty slot and marks the positions in use.
    // The id may sit behind an empty slot, so nothing is written until the whole table has been
    // searched; otherwise a member could be entered twice.
    const int size = GetSize();
    int empty = -1;
    std::vector<bool> used(size_t(size), false);
    for (int i = 0; i < size; ++i)
    {
        const TeamSlot& s = m_slots[size_t(i)];
        if (s.id == id)
            return i;
        if (s.id == -1)
        {
            // The bound matters after InitSize has shrunk the table: a member left with position 4
            // in a table of 2 slots would index past the end of used.
            if (empty < 0)
                empty = i;
        }
        else if (s.pos >= 0 && s.pos < size)
            used[size_t(s.pos)] = true;
    }
    int freePos = -1;
    // With positions 0 and 2 taken in a table of 4 this stops at 1. In an empty table it gives 0,
    // so the first member added becomes the captain.
    for (int p = 0; p < size && freePos < 0; ++p)
        if (!used[size_t(p)])
            freePos = p;
    if (empty < 0 || freePos < 0)
        return -1;
    m_slots[size_t(empty)] = TeamSlot{id, freePos};
    return empty;
}

int TeamPosMgr::DelOne(int id)
{
    const int index = GetIndexById(id);
    if (index < 0)
        return -1;
    // Read before the slot is reset, since the renumbering starts from the position that becomes
    // free.
    int carry = m_slots[size_t(index)].pos;
    m_slots[size_t(index)] = TeamSlot{};
    // Reached for id -1, which GetIndexById matches with an empty slot. Going on with -1 would
    // move the captain from 0 to -1 and shift the others down.
    if (carry == -1)
        return index;
    // Each slot above the carried position takes it and hands its own on,
    // so the positions are 0 .. members - 1 again.
    for (TeamSlot& s : m_slots)
        if (s.pos > carry)
        {
            // Removing position 1 from 0, 1, 2, 3 in slot order turns 2 into 1 and then 3 into 2.
            // The walk follows slots, not positions: if 0, 3, 2 remain, 3 becomes 1 and 2 stays,
            // so the gap closes but those two members change order.
            const int former = s.pos;
            s.pos = carry;
            carry = former;
        }
    return index;
}

void TeamPosMgr::DelAll()
{
    for (TeamSlot& s : m_slots)
        s = TeamSlot{};
}

void TeamPosMgr::ChangeCaptainPos(int id)
{
    int member = -1, captain = -1;
    for (int i = 0; i < GetSize(); ++i)
    {
        if (m_slots[size_t(i)].id == id)
            member = i;
        if (m_slots[size_t(i)].pos == 0)
            captain = i;
    }
    // Slots stay put and just the positions trade places: with the captain in slot 0 and a member
    // at position 3 in slot 2, slot 2 ends with 0 and slot 0 with 3. An unknown id or a table
    // without a captain changes nothing, and for the captain itself the swap has no effect.
    if (member >= 0 && captain >= 0)
        std::swap(m_slots[size_t(member)].pos, m_slots[size_t(captain)].pos);
}

TeamSlot TeamPosMgr::GetSlot(int index) const
{
    // GetInfoOfId and GetInfoOfPos rely on this check: a script that passes a bad index gets -1
    // from the default slot, not an error.
    return index >= 0 && index < GetSize() ? m_slots[size_t(index)] : TeamSlot{};
}

int TeamPosMgr::GetIndexById(int id) const
{
    for (int i = 0; i < GetSize(); ++i)
        if (m_slots[size_t(i)].id == id)
            return i;
    return -1;
}

int TeamPosMgr::GetIndexByPos(int pos) const
{
    for (int i = 0; i < GetSize(); ++i)
        if (m_slots[size_t(i)].pos == pos)
            return i;
    return -1;
}

int TeamPosMgr::GetMateNum() const
{
    int n = 0;
    for (const TeamSlot& s : m_slots)
        if (s.id != -1)
            ++n;
    return n;
}

int TeamPosMgr::GetNextId(int id) const
{
    const int n = GetMateNum();
    // Also guards the remainder below against a division by zero.
    if (n == 0)
        return -1;
    const int index = GetIndexById(id);
    const int pos = index >= 0 ? m_slots[size_t(index)].pos : -1;
    // With three members, position 2 leads to (2 + 1) % 3 = 0, the captain. An unknown id enters
    // as -1 and so gives 0 too, and a lone member is its own successor.
    const int next = GetIndexByPos((pos + 1) % n);
    return next >= 0 ? m_slots[size_t(next)].id : -1;
}

void TeamPosMgr::CopySlots(std::vector<int32_t>& out) const
{
    // Existing entries of out are kept, so an entry's index equals its slot only if the caller
    // passes an empty vector.
    for (const TeamSlot& s : m_slots)
        out.push_back(s.id);
}

const script::MemberTable& TeamPosMgr::scriptMemberTable()
{
    using M = script::Members<TeamPosMgr>;
    using script::MemberArgs;
    using script::Ret;
    // Built once, on the first call, and shared by every instance. A missing argument is an error
    // for most entries, but GetIndexById and GetIndexByPos answer -1, the same as for a member not
    // found.
    static const script::MemberTable t = script::MemberTable::make<TeamPosMgr, Item>({
        M::method("InitSize", [](TeamPosMgr& t, MemberArgs& a)
                  { return a.count() >= 1 && t.InitSize(int(a.toLong(0))) ? Ret::ok() : Ret::err(); }).doc("(slots) how many slots the team has (new ones empty)"),
        M::method("GetSize", [](TeamPosMgr& t, MemberArgs& a)
                  { return a.count() < 1 ? Ret::err() : Ret::integer(t.GetSize()); }).doc("(anything) how many slots the team has"),
        M::method("AddOne", [](TeamPosMgr& t, MemberArgs& a)
                  { return a.count() < 1 ? Ret::err() : Ret::integer(t.AddOne(int(a.toLong(0)))); }).doc("(id) puts the member in a slot (its own when present); the slot, -1 when the team is full"),
        M::method("DelOne", [](TeamPosMgr& t, MemberArgs& a)
                  { return a.count() < 1 ? Ret::err() : Ret::integer(t.DelOne(int(a.toLong(0)))); }).doc("(id) empties the member's slot and closes the gap in the positions; the slot it had, -1 when none"),
        M::method("DelAll",
                  [](TeamPosMgr& t, MemberArgs&)
                  {
                      t.DelAll();
                      return Ret::ok();
                  }).doc("() empties every slot"),
        M::method("ChangeCaptainPos",
                  [](TeamPosMgr& t, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      t.ChangeCaptainPos(int(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(id) makes the member the captain (position 0); the captain takes the member's position"),
        M::method("GetInfoOfId", [](TeamPosMgr& t, MemberArgs& a)
                  { return a.count() < 1 ? Ret::err() : Ret::integer(t.GetSlot(int(a.toLong(0))).id); }).doc("(slot) the id of the member in that slot (-1 empty)"),
        M::method("GetInfoOfPos", [](TeamPosMgr& t, MemberArgs& a)
                  { return a.count() < 1 ? Ret::err() : Ret::integer(t.GetSlot(int(a.toLong(0))).pos); }).doc("(slot) the display position of the member in that slot (0 the captain; -1 empty)"),
        M::method("GetIndexById", [](TeamPosMgr& t, MemberArgs& a)
                  { return Ret::integer(a.count() < 1 ? -1 : t.GetIndexById(int(a.toLong(0)))); }).doc("(id) the member's slot (-1 when none)"),
        M::method("GetIndexByPos", [](TeamPosMgr& t, MemberArgs& a)
                  { return Ret::integer(a.count() < 1 ? -1 : t.GetIndexByPos(int(a.toLong(0)))); }).doc("(position) the slot of the member at that display position (-1 when none)"),
        M::method("GetMateNum", [](TeamPosMgr& t, MemberArgs&) { return Ret::integer(t.GetMateNum()); }).doc("() how many members the team has"),
        M::method("GetNextId", [](TeamPosMgr& t, MemberArgs& a)
                  { return a.count() < 1 ? Ret::err() : Ret::integer(t.GetNextId(int(a.toLong(0)))); }).doc("(id) the member after this one in position order, wrapping (the captain for an unknown id)"),
    });
    return t;
}
