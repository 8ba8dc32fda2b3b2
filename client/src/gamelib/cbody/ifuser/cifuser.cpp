// CIfUser: role values by name, previews, "give", the digit by id and the
// "CanDoEd" question.
#include "cifuser.h"

#include <cstdio>
#include <string>

#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "sharedt.h"

namespace
{
constexpr unsigned kTraceLevel = 334;
} // namespace

CIfUser::CIfUser()
{
    setVisible(false);
}

CIfUser::~CIfUser()
{
    // Done here as well as in OnDelete, so that the table keeps no pointer to a dead object when
    // the item is destroyed without OnDelete. The cast matters: the table was given the
    // UserInterface part, whose address can differ from that of the whole object.
    qfx::NativeObjectTable::instance().removeObject(static_cast<UserInterface*>(this));
}

bool CIfUser::OnDelete()
{
    qfx::NativeObjectTable::instance().removeObject(static_cast<UserInterface*>(this));
    m_handle = 0;
    // Set for good: from here on UserInterfaceHandle answers 0 instead of entering the dying item
    // in the table again.
    m_deleted = true;
    return Item::OnDelete();
}

void CIfUser::update()
{
    xprobescope scope(__FILE__, __LINE__, "CIfUser::update");
    Item::update();
}

int32_t CIfUser::GetValue(const char* name)
{
    // Reads through the shared rows on each call and caches nothing, so a change in the rows shows
    // at once.
    return GetRoleValueByName(name, m_pShareDt);
}

void CIfUser::UseShareDt(ShareDt* dt)
{
    // Null keeps the rows already bound, so a call that brings no record does not unbind the role.
    // Only the pointer is stored and this class does not free it; the rows must outlive their use
    // here.
    if (dt)
        m_pShareDt = dt;
}

int64_t CIfUser::UserInterfaceHandle()
{
    if (m_deleted)
        return 0;
    // Registered on first demand and then reused, so repeated calls give the same handle and the
    // table gets one entry per item.
    if (!m_handle)
        m_handle = qfx::NativeObjectTable::instance().add(kUserInterfaceHandleType,
                                                          static_cast<UserInterface*>(this));
    return m_handle;
}

// Works out what a change would give and writes nothing. With 100 now, a change of -30 gives 70
// and one of -150 gives 0. A result of 0 is therefore ambiguous: the change may fit exactly or be
// refused, and only the trace tells which.
int64_t CIfUser::PreviewAdd(const char* name, int32_t change)
{
    const int32_t current = GetRoleValueByName(name, m_pShareDt);
    ixprobe* probe = ixprobe::getInstance();
    // A null name is traced as empty text, because %s must not be given a null pointer.
    probe->traceLevel(kTraceLevel, "ISUser CL AMBIT [%s][RoleId:%d][chg:%d][cur:%d]\n", name ? name : "",
                      m_iRoleId, change, current);
    // In 64 bits: a sum past the 32-bit range is no negative preview.
    const int64_t sum = int64_t(current) + change;
    if (sum < 0)
    {
        probe->traceLevel(kTraceLevel, "ISUser CL AMBIT 改变数值参数个数失败\n");
        return 0;
    }
    probe->traceLevel(kTraceLevel, "ISUser CL AMBIT 成功 [%lld]\n", static_cast<long long>(sum));
    return sum;
}

int32_t CIfUser::Give(const char* name, int32_t value)
{
    // Without rows nothing can be written, yet the caller still gets its value back; the answer is
    // no proof of a write.
    if (!m_pShareDt)
        return value;
    const std::string text = std::to_string(value);
    DataChg change;
    // DataChg takes the value as text, here the same decimal text for both of its value arguments,
    // along with the role id.
    change.Init(name, text.c_str(), text.c_str(), m_iRoleId);
    // Row not ready or the value already there: nothing to write, the
    // answer is the same.
    CGameStatic::SetData(change, *m_pShareDt);
    return value;
}

int32_t CIfUser::GetMDiff(int32_t id)
{
    if (!m_pShareDt)
        return 0;
    return CGameStatic::GetMDiff(m_pShareDt->rolesvp, 44, id);
}

bool CIfUser::SendCanDoEd(int32_t id)
{
    // Without a parent that is an Item there is no one to send through: the result is false, and
    // nothing is sent or counted.
    Item* character = dynamic_cast<Item*>(getParent());
    if (!character)
        return false;
    // Large enough for any 32-bit id: the longest, -2147483648, takes 11 characters and the
    // terminator.
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", id);
    // Has to stay an array: the size below comes from sizeof, which for a pointer would give the
    // pointer's own size.
    static const char kName[] = "CanDoEd";
    character->tos(kName, text, length, 0);
    // Counts the name and the text without their terminators: for id 1234 that is 7 + 4 = 11
    // bytes.
    CGameStatic::FlowStatAdd(uint32_t(sizeof kName - 1 + size_t(length)), 0);
    return true;
}

// ---- scripts ----

namespace
{
using script::MemberArgs;
using script::Ret;

Ret nameItem(CIfUser& u, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    u.setName(std::string(a.text(0)).c_str());
    CGameStatic::SetParentVar(&u, 8);
    return Ret::ok();
}

ShareDt* recordOf(MemberArgs& a)
{
    // The call data is untyped and the cast checks nothing, so native callers must pass a ShareDt
    // here and no other record. A call without extra data gives null, which UseShareDt ignores.
    script::CLALLFUNEXDATA* extra = a.extra();
    return extra ? static_cast<ShareDt*>(extra->data) : nullptr;
}

Ret preview(CIfUser& u, MemberArgs& a)
{
    // Serves both "add" and "addambit", so a change here affects the two names alike.
    if (a.count() < 2)
        return Ret::err();
    return Ret::integer(long(u.PreviewAdd(a.cstr(0), int32_t(a.toLong(1)))));
}
} // namespace

const script::MemberTable& CIfUser::scriptMemberTable()
{
    using M = script::Members<CIfUser>;
    static const script::MemberTable t = script::MemberTable::make<CIfUser, Item>({
        M::method("name", nameItem).doc("(text) names the item and makes it its parent's child 8 and variable"),
        M::setter("name", [](CIfUser& u, MemberArgs& a) { return nameItem(u, a).kind() != Ret::Err; })
            .doc("(text) as the method name"),
        M::method("SETBODYID",
                  [](CIfUser& u, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The id is replaced even when no record comes along; the rows bound before
                      // then stay in use with the new id.
                      u.SetRoleId(int(a.toLong(0)));
                      u.UseShareDt(recordOf(a));
                      return Ret::ok();
                  })
            .doc("(role id) binds the role; the character's shared rows come as the call data (a plain script "
                 "call sets the id only)"),
        M::method("SetInitDt",
                  [](CIfUser& u, MemberArgs& a)
                  {
                      u.UseShareDt(recordOf(a));
                      return Ret::ok();
                  })
            .doc("() takes the shared rows the call brings as its data, if any"),
        M::method("GetRoleId", [](CIfUser& u, MemberArgs&) { return Ret::integer(u.RoleId()); })
            .doc("() the role id of SETBODYID"),
        M::method("GetUserInterface",
                  [](CIfUser& u, MemberArgs&) { return Ret::integer(long(u.UserInterfaceHandle())); })
            .doc("() a handle of the item's user-data interface for native code (never an address)"),
        M::method("get",
                  [](CIfUser& u, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(u.GetValue(a.cstr(0)));
                  })
            .doc("(\"table.field\" or a rolessvp field) the role value; 0 without rows, 1 for a field the table "
                 "lacks"),
        M::method("GetMoney", [](CIfUser& u, MemberArgs&) { return Ret::integer(u.GetValue("rolesvp.money")); })
            .doc("() the role's money (rolesvp.money)"),
        M::method("add", preview)
            .doc("(name, change) the value after the change, 0 when it would be negative; nothing is written"),
        M::method("addambit", preview).doc("(name, change) as add"),
        M::method("give",
                  [](CIfUser& u, MemberArgs& a)
                  {
                      // Too few arguments answer 0 rather than an error, so the script always gets
                      // a number; it cannot tell this from a given value of 0.
                      if (a.count() < 2)
                          return Ret::integer(0);
                      return Ret::integer(u.Give(a.cstr(0), int32_t(a.toLong(1))));
                  })
            .doc("(name, value) sets the field to the value; answers the value (0 with fewer arguments)"),
        M::method("GetMDiff",
                  [](CIfUser& u, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::integer(0);
                      return Ret::integer(u.GetMDiff(int32_t(a.toLong(0))));
                  })
            .doc("(id) the digit stored for the id in the role's rolesvp column 44 (the last entry id * 10 + "
                 "digit); 0 when none"),
        M::method("CanDoEd",
                  [](CIfUser& u, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          u.SendCanDoEd(int32_t(a.toLong(0)));
                      // Answers ok even when nothing was sent, be it for a missing argument or a
                      // missing character.
                      return Ret::ok();
                  })
            .doc("(id) asks the server through the character (the id as decimal text); the answer goes to the "
                 "character"),
    });
    return t;
}
