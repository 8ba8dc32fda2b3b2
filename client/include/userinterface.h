#pragma once
// The user-data interface of a character's "CIfUser" item: its role values
// by "table.field" name. Native code gets it from the item's
// "GetUserInterface", which answers a handle of the process's native-object
// table (qfxnativeobjects.h) under kUserInterfaceHandleType (physbody.h:
// the physics body asks its character's "user" child for it), never an
// address; UserInterfaceFromHandle turns the number back and answers null
// for a stale, unknown or foreign one. Header-only, so that plug-ins include
// it without linking the game.
#include <cstdint>

#include "physbody.h"
#include "qfxnativeobjects.h"

struct ShareDt;

class UserInterface
{
public:
    // Answers false.
    virtual bool QueryFlag(int flag)
    {
        (void)flag;
        return false;
    }
    // The role value of that name ("table.field", or a field of rolessvp);
    // 0 without rows.
    virtual int32_t GetValue(const char* name) = 0;

    // The character's shared rows, not owned; null until bound.
    ShareDt* m_pShareDt = nullptr;

protected:
    ~UserInterface() = default;
};

inline UserInterface* UserInterfaceFromHandle(int64_t handle)
{
    return static_cast<UserInterface*>(
        qfx::NativeObjectTable::instance().find(handle, kUserInterfaceHandleType));
}
