// ManInfoLogic: the team panel's member changes and its right-button request.
#include "maninfologic.h"

#include <cstring>

#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "interface/itemarg.h"
#include "teamposmgr.h"

namespace
{
constexpr char kAskQuest[] = "AskQuest";
} // namespace

TeamPosMgr* ManInfoLogic::table() const
{
    // The destroyed test comes before the cast, so a table deleted elsewhere reads as none even
    // while this panel still holds a count on it. Callers ask again for each operation instead of
    // keeping the pointer.
    return m_table && !m_table->isDestroyed() ? dynamic_cast<TeamPosMgr*>(m_table.get()) : nullptr;
}

bool ManInfoLogic::OnDelete()
{
    m_table = nullptr;
    return Item::OnDelete();
}

// Handing over a table also sizes it to the panel's rows. A null argument detaches the panel,
// after which teammate changes do nothing.
void ManInfoLogic::SetTeamPosMgr(TeamPosMgr* t)
{
    m_table = t;
    if (t)
        t->InitSize(kSlots);
}

void ManInfoLogic::MemberChange(int kind, int32_t id, int joined)
{
    if (kind == 0)
    {
        // An own id of 0 counts as not yet set. Once set, a different id is reported and refused,
        // while the same id again passes and raises SetSelfBind once more.
        if (m_iSelfId != 0 && m_iSelfId != id)
        {
            alert("ManInfoLogic:: m_iSelfId %d , iId %d", m_iSelfId, id);
            return;
        }
        m_iSelfId = id;
        scriptprc("SetSelfBind", script::ARGS(long(id)));
        return;
    }
    if (kind != 1)
        return;
    TeamPosMgr* t = table();
    if (!t)
        return;
    // The procedures raised below may make the panel let go of the table; this hold keeps it valid
    // for the later GetSlot call.
    script::VREFT<Item> keep(t);
    if (joined == 1)
    {
        const int s = t->AddOne(id);
        if (s == -1)
            return;
        // The slot is copied before either event, so both report the same state even if the first
        // procedure changes the table.
        const TeamSlot slot = t->GetSlot(s);
        scriptprc("SetTeammateBind", script::ARGS(long(s), long(slot.id)));
        scriptprc("SetTeammatePos", script::ARGS(long(s), long(slot.pos)));
        return;
    }
    // Every joined value other than 1 counts as leaving.
    const int s = t->DelOne(id);
    if (s == -1)
        return;
    scriptprc("SetTeammateBind", script::ARGS(long(s), long(t->GetSlot(s).id)));
    // Positions are raised for all the rows, not just the one that was emptied, so the panel shows
    // whatever the table now holds for each.
    RefreshPositions();
}

void ManInfoLogic::RefreshPositions()
{
    for (int i = 0; i < kSlots; ++i)
    {
        // Read each time: a page procedure may have dropped the table.
        TeamPosMgr* t = table();
        // If the table has gone midway, the remaining rows get the position of a default-made
        // slot, so no row is left without its event.
        const TeamSlot slot = t ? t->GetSlot(i) : TeamSlot{};
        scriptprc("SetTeammatePos", script::ARGS(long(i), long(slot.pos)));
    }
}

void ManInfoLogic::ChangeCaptainPos(int32_t id)
{
    TeamPosMgr* t = table();
    // The player's own id is ignored here: the table holds teammates, and the player is tracked in
    // m_iSelfId.
    if (id == m_iSelfId || !t)
        return;
    t->ChangeCaptainPos(id);
    RefreshPositions();
}

void ManInfoLogic::DelAllFellow()
{
    if (TeamPosMgr* t = table())
    {
        // The table is emptied before the first event. It is not used through this pointer
        // afterwards, so no hold is needed; RefreshPositions looks it up again.
        t->DelAll();
        for (int i = 0; i < kSlots; ++i)
            scriptprc("SetTeammateBind", script::ARGS(long(i), -1L));
        RefreshPositions();
    }
}

void ManInfoLogic::SendRBtnMsg(int32_t id)
{
    Item* self = ownbody::Body();
    if (!self || id <= 0)
        return;
    // The id travels as four bytes, lowest first, whatever the machine's byte order: 16909060
    // (0x01020304) is sent as 04 03 02 01. The top byte is shifted as unsigned.
    const uint8_t payload[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16),
                                uint8_t(uint32_t(id) >> 24)};
    self->tos(kAskQuest, payload, int(sizeof payload), 0);
    // Counts the command name without its terminator plus the payload: 8 + 4 = 12 bytes.
    CGameStatic::FlowStatAdd(uint32_t(std::strlen(kAskQuest) + sizeof payload), 0);
}

const script::MemberTable& ManInfoLogic::scriptMemberTable()
{
    using M = script::Members<ManInfoLogic>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<ManInfoLogic, Item>({
        M::method("SetTeamPosMgr",
                  [](ManInfoLogic& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      script::ScriptObject* o = a.object(0);
                      // An object that is no TeamPosMgr, or no object at all, ends up as null and
                      // detaches the current table; the call still succeeds. The returned
                      // reference keeps the table alive until SetTeamPosMgr has stored it.
                      VREF asTable = o ? o->QueryInterface("TeamPosMgr") : VREF();
                      m.SetTeamPosMgr(dynamic_cast<TeamPosMgr*>(asTable.get()));
                      return Ret::ok();
                  })
            .doc("(slot table) the team slot table (TeamPosMgr) whose four slots are the panel's rows"),
        M::method("SetId",
                  [](ManInfoLogic& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const long kind = a.toLong(0);
                      const long id = a.toLong(1);
                      const long joined = a.count() > 2 ? a.toLong(2) : 1;
                      // MemberChange runs page procedures that may delete the panel, yet it is
                      // used once more for the event after it.
                      script::VREFT<ManInfoLogic> keep(&m);
                      m.MemberChange(int(kind), int32_t(id), int(joined));
                      // Runs even when MemberChange turned the change down, for example for an
                      // unknown kind or a missing table.
                      m.scriptprc("ShowApplicationBtn");
                      return Ret::ok();
                  })
            .doc("(kind, role id[, joined]) kind 0 the player, 1 a teammate joining (joined 1, the default) or "
                 "leaving; then ShowApplicationBtn runs"),
        M::method("ChangeCaptainPos",
                  [](ManInfoLogic& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.ChangeCaptainPos(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(role id) the teammate becomes the captain (position 0); the positions are shown again"),
        M::method("DelAllFellow",
                  [](ManInfoLogic& m, MemberArgs&)
                  {
                      m.DelAllFellow();
                      return Ret::ok();
                  })
            .doc("() empties the four rows (SetTeammateBind(slot, -1)) and shows the positions again"),
        M::method("SendRBtnMsg",
                  [](ManInfoLogic& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SendRBtnMsg(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(role id) asks the server about the role (AskQuest) through the player's own body"),
        M::event("SetSelfBind", "(role id) raised on the item: bind the player's row to the role"),
        M::event("SetTeammateBind", "(slot, role id or -1) raised on the item: bind or empty a teammate's row"),
        M::event("SetTeammatePos", "(slot, position or -1) raised on the item: the row's display position"),
        M::event("ShowApplicationBtn", "() raised on the item after every SetId"),
    });
    return t;
}
