#pragma once
// What the world reads of the character body (CGameBody): the process-wide
// own body (the body whose "MyIsSelf" ran) with the player's role id, and a
// body's shared rows. The body publishes and withdraws itself; until it has
// done so the role id reads 0 and the body null.
struct ShareDt;
class Item;

// A body's shared rows ("rolessvp" at the fifth, "rolescp" at the sixth row
// place); items that carry them are found by dynamic_cast.
class ShareDtHolder
{
public:
    virtual ShareDt* GetShareDt() = 0;

protected:
    ~ShareDtHolder() = default;
};

namespace ownbody
{
namespace detail
{
inline int g_roleId = 0;
inline Item* g_body = nullptr;
} // namespace detail
// The own body sets itself (and clears itself, null and 0, when it goes).
inline void Set(int roleId, Item* body)
{
    detail::g_roleId = roleId;
    detail::g_body = body;
}
inline int RoleId()
{
    return detail::g_roleId;
}
inline Item* Body()
{
    return detail::g_body;
}
} // namespace ownbody
