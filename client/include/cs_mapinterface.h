#pragma once
// The logic map's interface: its registered characters by role id and by a
// filter, and the map's type. Items hand it out through QueryInterface2
// with kId. Operations in slot order.
#include <cstdint>
#include <vector>

class Item;

class CS_MapInterface
{
public:
    // Low word 0x12C054F4, high word 0x90AAD2BD.
    static constexpr uint64_t kId = 0x90AAD2BD12C054F4ull;

    // Whether the filter takes an item; `data` is the caller's.
    using UserFilter = bool (*)(Item* item, void* data);

    // The live character registered under the role id, or null.
    virtual Item* FindUserByID(int roleId) = 0;
    // Appends every live registered character the filter takes, in role-id
    // order (only the first with firstOnly); the vector's size.
    virtual int FindUsers(UserFilter filter, void* data, std::vector<Item*>& out, bool firstOnly) = 0;
    virtual bool IsMapType(int type) = 0;
    virtual int GetMapType() = 0;
    virtual void AreaEvent(int roleId, int flag) = 0;

protected:
    ~CS_MapInterface() = default;
};

// Filters for FindUsers that take every character, for callers that want
// all of them; three, so that a map can tell the callers' queries apart by
// the filter they pass.
bool AllUsers(Item* item, void* data);
bool AllUsersNear(Item* item, void* data);
bool AllUsersAround(Item* item, void* data);
