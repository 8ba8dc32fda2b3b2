#pragma once
// What the world reads of the character body (CGameBody): the process-wide
// own body (the body whose "MyIsSelf" ran) with the player's role id, and a
// body's shared rows. The body publishes and withdraws itself; until it has
// done so the role id reads 0 and the body null.
#include <cstdint>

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
// The own body, its role id and its clock. A body that offers its
// referable part (IBeRefObject through QueryInterface2) is held by a weak
// reference: once it is destroyed the record reads as none (null, role id
// 0) even before the body's deletion has cleared it. Any other item is held
// as given, and clears itself when it goes. Main thread only.
void Set(int roleId, Item* body);
int RoleId();
Item* Body();
// The own body's clock (Item::currentTimeMillis); 0 without an own body.
int64_t CurrentTimeMillis();
} // namespace ownbody
