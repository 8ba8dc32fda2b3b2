#pragma once
// A role's shared rows, as the character classes hand them to the objects
// under a body (the call data of "SETBODYID"). Plug-ins read the rows
// through this one definition.
#include "tbdata.h"

// The seven rows of one role in k_g_server.mdb, in slot order.
struct ShareDt
{
    TBDATA::CDBRow usersvp;   // key: user id
    TBDATA::CDBRow userssvp;  // key: user id
    TBDATA::CDBRow userscp;   // key: user id
    TBDATA::CDBRow rolesvp;   // key: role id
    TBDATA::CDBRow rolessvp;  // key: role id
    TBDATA::CDBRow rolescp;   // key: role id
    TBDATA::CDBRow role_show; // key: role id

    static constexpr int kSlots = 7;
    // The row at a slot; an index outside 0-6 gives the first.
    TBDATA::CDBRow& Slot(int index)
    {
        TBDATA::CDBRow* slots[kSlots] = {&usersvp, &userssvp, &userscp, &rolesvp, &rolessvp, &rolescp, &role_show};
        return *slots[index >= 0 && index < kSlots ? index : 0];
    }
    // One reference of the holder's own on each row: the rows are members,
    // so references handed out for them must never be the last.
    void Pin()
    {
        for (int i = 0; i < kSlots; ++i)
            Slot(i).AddRef();
    }
    // Ready when the user's and the role's main rows are.
    bool IsReady() const { return usersvp.IsReady() && rolesvp.IsReady(); }
};
