// ksChat's script members.
#include "kschat.h"

namespace
{
using script::MemberArgs;
using script::Ret;
using M = script::Members<ksChat>;

// An area method: an error without its argument.
template <void (ksChat::*Run)(int32_t)> Ret areaMethod(ksChat& c, MemberArgs& a)
{
    // Run is a template argument, so each instantiation is a plain function with the same
    // parameters as the lambdas in the table. HideOther, ShowOther and MyChgArea thus share this
    // one argument check.
    if (a.count() < 1)
        return Ret::err();
    (c.*Run)(int32_t(a.toLong(0)));
    // Run returns nothing, so ok means only that the call was made, not that the character stood
    // in the area.
    return Ret::ok();
}
} // namespace

const script::MemberTable& ksChat::scriptMemberTable()
{
    // Built on the first call and kept; later calls return the same table. The second template
    // argument is the parent class, just as ksChatSim's table names ksChat there.
    static const script::MemberTable t = script::MemberTable::make<ksChat, KscCharacter>({
        M::method("GetChatMapType", [](ksChat& c, MemberArgs&) { return Ret::integer(c.m_ChatMapType); })
            .doc("the map type of the character's init record (1 before it)"),
        M::method("GetUserId", [](ksChat& c, MemberArgs&) { return Ret::integer(c.m_UserId); }).doc("the player's user id"),
        M::method("GetRoleId", [](ksChat& c, MemberArgs&) { return Ret::integer(c.m_RoleId); }).doc("the player's role id"),
        M::method("GetDefId",
                  [](ksChat& c, MemberArgs&)
                  {
                      // Scripts get an error here instead of a number, so a row that is not ready
                      // cannot be mistaken for a definition id.
                      if (!c.m_ShareDt.rolescp.IsReady())
                          return Ret::err();
                      return Ret::integer(c.m_ShareDt.rolescp.GetInt(5));
                  })
            .doc("the role's definition id (rolescp column 5); an error before the rows are ready"),
        M::method("ReFreshVBCam",
                  [](ksChat& c, MemberArgs&) { return c.ReFreshVBCam() ? Ret::ok() : Ret::err(); })
            .doc("while the local player is dead and watches nobody, starts watching a teammate; an error "
                 "before the local player's rows are ready"),
        M::method("HideOther", areaMethod<&ksChat::HideOther>)
            .doc("(area) hides the character when it stands in the area, unless it is the watched teammate"),
        M::method("ShowOther", areaMethod<&ksChat::ShowOther>)
            .doc("(area) shows the character when it stands in the area"),
        M::method("MyChgArea", areaMethod<&ksChat::MyChgArea>)
            .doc("(area) the local player's area: shows the character when it stands there, else hides it"),
        M::method("RegChatDisToSelf", [](ksChat&, MemberArgs&) { return Ret::ok(); }).doc("does nothing"),
        M::method("OnSetAreaMsg",
                  [](ksChat& c, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // The same handler serves the server's "SetArea" message, whose payload
                      // holds these three values in the same order. A change to OnSetAreaMsg
                      // therefore affects script calls and network messages alike.
                      c.OnSetAreaMsg(int32_t(a.toLong(0)), int32_t(a.toLong(1)), int32_t(a.toLong(2)));
                      return Ret::ok();
                  })
            .doc("(map, area, entrance) moves the character into the area at the entrance (0 or less: the "
                 "area's own), as the server's SetArea does"),
    });
    return t;
}
