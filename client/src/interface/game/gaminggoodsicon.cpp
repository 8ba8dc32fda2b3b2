// GamingGoodsIcon: shortcut slots over PlayerColumn of k_g_goods.mdb.
#include "gaminggoodsicon.h"

#include <cstdlib>
#include <cstring>

#include "gamelib/cbody/gamebody/cgamebody.h"
#include "gamestatic/gamestatic.h"
#include "scriptvalue.h"
#include "sharedt.h"
#include "tbdata.h"
#include "window.h"

namespace
{
constexpr char kColumnTable[] = "PlayerColumn";
constexpr char kUseGoods[] = "UseGoods";
constexpr int kTipOtherClass = -30019;

// The row lies inside the own body's shared data and lives no longer than that, so callers fetch
// it again at each use and do not keep the pointer. Null means there is no own body, or one
// without shared data.
TBDATA::CDBRow* selfRoleRow()
{
    CGameBody* self = CGameBody::SelfBody();
    ShareDt* dt = self ? self->GetShareDt() : nullptr;
    return dt ? &dt->rolesvp : nullptr;
}

// The two forms of the request differ only in payload length: 4 bytes for an entry id, 8 for a
// serial. Without an own body nothing is sent and nothing is counted.
void sendUseGoods(const uint8_t* payload, size_t size)
{
    CGameBody* self = CGameBody::SelfBody();
    if (!self)
        return;
    self->tos(kUseGoods, payload, int(size), 0);
    // The name counts along with the payload. "UseGoods" has 8 characters, so a request by id adds
    // 12 and one by serial 16.
    CGameStatic::FlowStatAdd(uint32_t(std::strlen(kUseGoods) + size), 0);
}
} // namespace

void GamingGoodsIcon::SetPos(int line, int slot)
{
    m_iSlot = slot;
    m_iLine = slot < 8 ? line + 100 : line;
    script::VREF pos(new script::LongObject(m_iSlot));
    script::VREF index(new script::LongObject(m_iLine));
    setVar("_pos", pos.get());
    setVar("_LineIndex", index.get());
}

std::string GamingGoodsIcon::ColumnSql() const
{
    return std::string("SELECT * FROM ") + kColumnTable + " WHERE " + "ownerId" + "=" +
           std::to_string(m_iOwnerId) + " AND " + "frameId" + "=" + std::to_string(m_iLine);
}

// Replaces an owner given by SetId with the own role. Kind and entry change only when a valid row
// and a slot in range are found; the early returns leave them as they were.
void GamingGoodsIcon::SetData()
{
    TBDATA::CDBRow* role = selfRoleRow();
    // Only a missing body stops here. A body without shared data goes on with owner 0.
    if (!CGameBody::SelfBody())
        return;
    m_iOwnerId = role ? role->GetInt(0) : 0;
    TBDATA::CDBTable table;
    table.Select(CGameStatic::kGoodsDb, ColumnSql().c_str());
    if (table.GetRowCount() < 1)
    {
        // With no row for this owner and line the page is told what the slot already holds, which
        // for a fresh slot is entry -1 and kind 0.
        Refresh();
        return;
    }
    xref<TBDATA::CDBRow> row = table.GetRow(0);
    if (!row || !row->IsValid())
        return;
    // Slots 8-15 use the same eight pairs as 0-7.
    const int p = m_iSlot >= 8 ? m_iSlot - 8 : m_iSlot;
    // A row has eight pairs. Slot 16 would give pair 8 and the unset slot stays -1, and either
    // would read a column outside them.
    if (p < 0 || p > 7)
        return;
    // Kind and entry lie side by side from column 3 on: slot 0 reads columns 3 and 4, slot 10 is
    // pair 2 and reads 7 and 8, and pair 7 ends at column 18.
    m_iKind = row->GetInt(3 + 2 * p);
    m_iEntryId = row->GetInt(4 + 2 * p);
    if (m_iKind == kSkill)
        m_iPackKind = kSkillPack;
    else if (m_iKind == kAction)
        m_iPackKind = kActionPack;
    Refresh();
}

// The entry goes to the page before its count, and a count follows for an item only. A slot that
// turns from an item into a skill sends no SetIconNum, and m_iCount keeps its old number.
void GamingGoodsIcon::Refresh()
{
    script::ARGS args{long(m_iEntryId)};
    args.add(long(m_iKind));
    args.add(long(m_iPackKind));
    args.add(long(m_iLine));
    scriptprc("SetIconData", args);
    if (m_iKind == kGoods)
        RefreshCount(m_iEntryId);
}

// n is a filter. With entry 501 held, 0 and 501 refresh the count and 502 is ignored; a slot with
// a negative entry is not counted at all.
void GamingGoodsIcon::RefreshCount(int n)
{
    if (m_iEntryId < 0 || (n != 0 && n != m_iEntryId))
        return;
    // Use decides by this stored number and does not ask again, so it has to be refreshed whenever
    // the owner's items change.
    m_iCount = CGameStatic::GetItemNum(int64_t(m_iOwnerId), m_iEntryId);
    // The page gets n as it came in: a 0 stays 0 and is not replaced by the held entry.
    script::ARGS args{long(n)};
    args.add(long(m_iCount));
    scriptprc("SetIconNum", args);
}

void GamingGoodsIcon::SetItemId(const char* entryText, int packKind)
{
    // atoi must not be given null, and it returns 0 for text that does not start with a number, so
    // such a slot holds entry 0 and not the unset -1.
    m_iEntryId = std::atoi(entryText ? entryText : "");
    m_iPackKind = packKind;
    m_iKind = packKind == kSkillPack ? kSkill : packKind == kActionPack ? kAction : kGoods;
    Refresh();
}

// Kind and pack kind stay, so a skill code handed to an item slot would be counted and used as an
// item.
void GamingGoodsIcon::ReSetId(int entryId)
{
    m_iEntryId = entryId;
    Refresh();
}

// The held kind decides what id means: an entry to send, a skill code to look up, or nothing for
// an action, which runs the held entry instead. An empty slot does nothing.
void GamingGoodsIcon::Use(int id)
{
    switch (m_iKind)
    {
    case kGoods:
    {
        if (id < 1)
            return;
        if (m_iCount < 1)
        {
            scriptprc("OnLessNum", script::ARGS(long(id)));
            return;
        }
        uint8_t payload[4];
        // Low byte first, whatever the machine's own order: id 258 goes out as 2, 1, 0, 0.
        for (int i = 0; i < 4; ++i)
            payload[i] = uint8_t(uint32_t(id) >> (8 * i));
        sendUseGoods(payload, sizeof payload);
        return;
    }
    case kSkill:
        UseSkill(id);
        return;
    case kAction:
        // Entry 0 is accepted for an action, while items and skills need an id of at least 1.
        if (m_iEntryId >= 0)
            scriptprc("GamAction", script::ARGS(long(m_iEntryId)));
        return;
    default:
        return;
    }
}

void GamingGoodsIcon::UseSkill(int32_t id)
{
    if (id < 1 || !CGameBody::SelfBody())
        return;
    TBDATA::CDBRow* role = selfRoleRow();
    uint16_t number = 0, level = 0, classId = 0;
    CGameStatic::UnpackSkillCode(uint32_t(id), number, level, classId);
    // The class packed in the code must equal column 5 of the role's row. A missing role row takes
    // the same path as a foreign class, so the tip appears in both cases.
    if (!role || classId != role->GetInt(5))
    {
        Window* window = getWindow();
        Item* tips = window ? window->find("UITipManager", 10) : nullptr;
        if (tips)
            tips->fun("ShowTipFromId", script::ARGS(long(kTipOtherClass)));
        return;
    }
    // The role's row names the database that holds its SkillLev table. The key is the whole code,
    // level included, so each level can have its own action.
    const char* database = role->GetString(6);
    TBDATA::CDBRow row(database ? database : "", "SkillLev", 0, &id, 0);
    if (!row.IsValid())
        return;
    const char* action = row.GetString(18);
    if (!action || !*action)
        return;
    script::ARGS args{long(m_iEntryId)};
    args.add(action);
    scriptprc("ChgAction", args);
}

// A serial that is not null wins and the id is then ignored. Neither the slot's kind nor its count
// is looked at.
void GamingGoodsIcon::NoCheckUse(int32_t id, const char* serial)
{
    if (serial)
    {
        // Text without a number gives 0, and a number too large stops at the 64-bit limit. The
        // cast to unsigned keeps the shifts defined for a negative value: -1 goes out as eight
        // bytes of 255.
        const int64_t value = std::strtoll(serial, nullptr, 10);
        uint8_t payload[8];
        for (int i = 0; i < 8; ++i)
            payload[i] = uint8_t(uint64_t(value) >> (8 * i));
        sendUseGoods(payload, sizeof payload);
        return;
    }
    uint8_t payload[4];
    for (int i = 0; i < 4; ++i)
        payload[i] = uint8_t(uint32_t(id) >> (8 * i));
    sendUseGoods(payload, sizeof payload);
}

bool GamingGoodsIcon::FindSkillId(int32_t code) const
{
    // An item's entry id could be unpacked like a skill code and match by chance, so other kinds
    // are refused first.
    if (m_iKind != kSkill)
        return false;
    uint16_t number = 0, level = 0, classId = 0;
    uint16_t heldNumber = 0, heldLevel = 0, heldClass = 0;
    CGameStatic::UnpackSkillCode(uint32_t(code), number, level, classId);
    CGameStatic::UnpackSkillCode(uint32_t(m_iEntryId), heldNumber, heldLevel, heldClass);
    // The level is unpacked but not compared: a slot holding level 1 of a skill is found by the
    // code of its level 3 too.
    return classId == heldClass && number == heldNumber;
}

const script::MemberTable& GamingGoodsIcon::scriptMemberTable()
{
    using M = script::Members<GamingGoodsIcon>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<GamingGoodsIcon, Item>({
        M::method("SetId",
                  [](GamingGoodsIcon& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      g.m_iOwnerId = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(owner id) the role whose shortcuts and items the slot reads"),
        M::method("SetPos",
                  [](GamingGoodsIcon& g, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      g.SetPos(int(a.toLong(0)), int(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(line, slot) the slot's place; slots 0-7 read the row of line + 100; sets _pos and "
                 "_LineIndex"),
        M::method("SetData",
                  [](GamingGoodsIcon& g, MemberArgs&)
                  {
                      g.SetData();
                      return Ret::ok();
                  })
            .doc("() the slot's entry from the own role's PlayerColumn row, handed to SetIconData"),
        M::method("SetItemId",
                  [](GamingGoodsIcon& g, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // Argument 0, the serial, must be present but is not used.
                      g.SetItemId(a.cstr(1), int(a.toLong(2)));
                      return Ret::ok();
                  })
            .doc("(serial, entry id text, pack kind) the entry dropped on the slot; pack 6 a skill, 7 an "
                 "action, else an item"),
        M::method("ReSetId",
                  [](GamingGoodsIcon& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      g.ReSetId(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(entry id) another entry of the same kind"),
        M::method("SetNum",
                  [](GamingGoodsIcon& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      g.RefreshCount(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(entry id or 0) the held item's count again, when it is that entry (0: any)"),
        M::method("Use",
                  [](GamingGoodsIcon& g, MemberArgs& a)
                  {
                      // A 0 passed in is not the same as no argument: it does nothing on an item
                      // or skill slot, while no argument uses the held entry.
                      g.Use(a.count() > 0 ? int(a.toLong(0)) : g.m_iEntryId);
                      return Ret::ok();
                  })
            .doc("([id]) uses the entry: UseGoods for an item (OnLessNum when none is left), ChgAction for "
                 "a skill of the role's class (tip -30019 for another), GamAction for an action"),
        M::method("NoCheckUse",
                  [](GamingGoodsIcon& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      g.NoCheckUse(int32_t(a.toLong(0)), a.count() > 1 ? a.cstr(1) : nullptr);
                      return Ret::ok();
                  })
            .doc("(id [, serial]) sends UseGoods with the id, or with the serial's 8 bytes, unchecked"),
        M::method("GetEntryId", [](GamingGoodsIcon& g, MemberArgs&) { return Ret::integer(g.m_iEntryId); })
            .doc("() the entry id, skill code or action id"),
        M::method("GetType", [](GamingGoodsIcon& g, MemberArgs&) { return Ret::integer(g.m_iKind); })
            .doc("() 1 item, 2 skill, 3 action, 0 empty"),
        M::method("GetPackID", [](GamingGoodsIcon& g, MemberArgs&) { return Ret::integer(g.m_iPackKind); })
            .doc("() the pack kind: 6 skill, 7 action, an item's pack"),
        M::method("GetGoodsNun",
                  [](GamingGoodsIcon&, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      return Ret::integer(
                          CGameStatic::GetItemCountNum(int64_t(int32_t(a.toLong(0))), int(a.toLong(1)), -1, 1));
                  })
            .doc("(owner id, entry id) the owner's unequipped items of the entry in pack 1"),
        M::method("FindSkillId",
                  [](GamingGoodsIcon& g, MemberArgs& a)
                  {
                      // Without a code the answer is 0 and not a failure, unlike the setters.
                      if (a.count() < 1)
                          return Ret::integer(0);
                      return Ret::integer(g.FindSkillId(int32_t(a.toLong(0))) ? 1 : 0);
                  })
            .doc("(skill code) 1 when the slot holds that skill at any level, else 0"),
        M::method("GoodsChange", [](GamingGoodsIcon&, MemberArgs&) { return Ret::ok(); })
            .doc("(any) nothing"),
        M::event("SetIconData", "(entry id, kind, pack kind, line) what the slot shows"),
        M::event("SetIconNum", "(entry id or 0, count) an item's count"),
        M::event("OnLessNum", "(id) an item used with none left"),
        M::event("ChgAction", "(entry id, action text) a skill's action to start"),
        M::event("GamAction", "(action id) an action to run"),
    });
    return t;
}
