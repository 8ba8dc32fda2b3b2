// CGameStatic on items and script objects: script variables, child order,
// the server id and the process-wide registry of role objects.
#include <cstdlib>
#include <string>
#include <vector>

#include "child.h"
#include "gamestatic.h"
#include "item.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "scrivoobject.h"
#include "system.h"
#include "util/runtables.h"
#include "window.h"

namespace
{
// Both are the run's: its window gives the server id, its roles register.
// The registry is never destroyed; both are forgotten at the run's end.
int g_serverId = -1; // below 0: not read yet
CGameStatic::RoleMapType& g_roles = *new CGameStatic::RoleMapType();
// The initialiser does the work: it registers the reset once while the statics are built, and the
// bool itself is never read. It stands below g_serverId and g_roles because statics of one file
// are initialised from top to bottom.
[[maybe_unused]] const bool forgottenAtRunEnd = ksc::releaseAtRunEnd(
    []
    {
        g_serverId = -1;
        g_roles.clear();
    });

// A null value and a value without text both give an empty string; std::string must not be built
// from a null pointer.
std::string textOf(const script::VREF& value)
{
    const char* text = value ? value->to_string() : nullptr;
    return text ? std::string(text) : std::string();
}
} // namespace

// The item needs a name and a parent, otherwise nothing changes. The move within the child list is
// skipped when the parent has no list, but the variable is still set.
void CGameStatic::SetParentVar(Item* item, int index)
{
    if (!item || !item->getName() || !*item->getName())
        return;
    Item* parent = item->getParent();
    if (!parent)
        return;
    if (Child* children = parent->getChild())
        children->moveItemIndexTo(item, index);
    parent->setVar(item->getName(), item);
}

// Answers 1 only when each name is found and the child indexes strictly rise. Indexes 2, 5, 4 fail
// at the third name, because 4 <= 5; a name given twice fails too, since its index equals the
// previous one.
int CGameStatic::CheckIPos(Item* parent, const char* names)
{
    if (!parent || !names)
        return 0;
    Child* children = parent->getChild();
    // Starts at -1 so that a first child at index 0 passes the "index <= previous" test.
    int previous = -1;
    for (const std::string& name : SplitString(names, ",", 0))
    {
        // Without a child list each name counts as missing, so the function returns before
        // children is used below.
        Item* child = children ? children->find(name.c_str(), 0) : nullptr;
        if (!child)
        {
            ixprobe::getInstance()->trace("CGameStatic::CheckIPos err can not find %s", name.c_str());
            return 0;
        }
        const int index = children->indexOf(child);
        if (index <= previous)
        {
            System::Alert("CGameStatic::CheckIPos Ordinal err prv indexof %d ,cur indexof %d, cur name:%s", previous,
                          index, name.c_str());
            return 0;
        }
        previous = index;
    }
    return 1;
}

// A missing object, name or variable reads as 0, so the caller can't tell it from a stored 0.
long CGameStatic::GetVarLong(script::ScrivoObject* object, const char* name)
{
    if (!object || !name)
        return 0;
    script::VREF value = object->getVar(name);
    return value ? value->to_long() : 0;
}

std::string CGameStatic::GetVarText(script::ScrivoObject* object, const char* name)
{
    if (!object || !name)
        return std::string();
    return textOf(object->getVar(name));
}

// The first successful read serves the whole run; after that the item is ignored and may be null.
// A null item before that answers 0 without storing it, so a later call can still read the id.
int CGameStatic::GetSvID(Item* item)
{
    if (g_serverId < 0)
    {
        if (!item)
            return 0;
        Item* window = item->getWindow();
        // The window's variable is preferred; an item without a window is asked itself. Any result
        // of 0 or more is kept, including the 0 of a missing variable.
        g_serverId = int(GetVarLong(window ? window : item, "SvID"));
    }
    return g_serverId;
}

void CGameStatic::ResetSvIDForTest()
{
    g_serverId = -1;
}

void CGameStatic::RoleMapSet(int roleId, script::ScrivoObject* role)
{
    g_roles[roleId] = role;
}

void CGameStatic::RoleMapErase(int roleId)
{
    g_roles.erase(roleId);
}

// Uses find, not [], so asking for an unknown id adds no entry. Null means either an unknown id or
// an id registered with a null role.
script::ScrivoObject* CGameStatic::RoleMapFind(int roleId)
{
    auto found = g_roles.find(roleId);
    return found != g_roles.end() ? found->second : nullptr;
}

int CGameStatic::RoleMapCount()
{
    return int(g_roles.size());
}

const CGameStatic::RoleMapType& CGameStatic::RoleMap()
{
    return g_roles;
}

// Asks the roles one by one through their script method and returns the first match in map order.
// A role that gives no value is passed over.
script::ScrivoObject* CGameStatic::RoleMapFindByNick(const char* nick)
{
    if (!nick)
        return nullptr;
    static const int nameId = script::idOf("GetUserNkName");
    for (const auto& [id, role] : g_roles)
    {
        if (!role)
            continue;
        script::CFUNRESULT r = role->fun(nameId, script::ARGS());
        if (r.hasValue() && textOf(r.value()) == nick)
            return role;
    }
    return nullptr;
}

int CGameStatic::RoleMapCallAll(int methodId, const script::Argument& args)
{
    // A call may change the registry: the roles of this moment are called.
    std::vector<script::VREFT<script::ScrivoObject>> roles;
    // The list holds a reference to each role, so one that is dropped from the registry by an
    // earlier call is still valid when its turn comes.
    for (const auto& [id, role] : g_roles)
        if (role)
            roles.emplace_back(role);
    for (auto& role : roles)
        role->fun(methodId, args);
    return int(roles.size());
}

int CGameStatic::RoleMapDropConnections()
{
    std::vector<script::VREFT<Item>> connections;
    // Connections are gathered first and deleted afterwards, so that del() can't disturb the walk
    // through the registry. A role that is its own connection is left out, or the role itself
    // would be deleted.
    for (const auto& [id, role] : g_roles)
        if (auto* item = dynamic_cast<Item*>(role))
            if (Item* io = item->getIo(); io && io != item)
                connections.emplace_back(io);
    for (auto& io : connections)
        io->del();
    return int(connections.size());
}
