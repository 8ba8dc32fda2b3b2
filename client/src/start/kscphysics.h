#pragma once
// The binding to the physics plug-in: found by name at start-up, so the game
// library loads (and its physics-free classes work) without it.
#include <string>

class CPhyMgrObj;

namespace ksc
{
// The physics manager; null until the binding has found one.
CPhyMgrObj* PhyMgr();

// The manager that the library "MotionKit2.lpl" in folder answers through
// its export "GetPhyMgr"; null when the library cannot be loaded (loaded
// false) or has no such export (loaded true).
CPhyMgrObj* findPhyMgr(const std::string& folder, bool* loaded = nullptr);
} // namespace ksc

// The binding step of start-up: the plug-in beside the program. False when it
// cannot be loaded; the manager stays null then and when it has no export.
bool _loadPhyMgr();
