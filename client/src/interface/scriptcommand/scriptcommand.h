#pragma once
// ScriptCommand: functions the HUD classes and the script tools share: the
// display names of keys and shortcut keys, whether an object id is a
// breakable part, the texts of ScriptCommand rows, the character of a role
// id and world points on the screen. Two process-wide caches (key names,
// breakable parts) fill on first use. Main thread only.
#include <string>

namespace script
{
class ScrivoObject;
} // namespace script
struct D3DXVECTOR3;
class Item;
namespace k3d
{
class _Camera;
} // namespace k3d

namespace ScriptCommand
{
// The name of key index 0..255 from KeyName of GameUI.mdb, read once per
// run; empty outside that range or without a row.
std::string GetKeyName(int key);
// "Alt+", "Shift+" or "Ctrl+" for a code from 10000 on, then the key name;
// empty for a negative code.
std::string GetKeyCodeName(int code);
// The name of the key bound to the shortcut in the game input; empty
// without a game input.
std::string GetShortcutKeyName(int id);
// Whether the id is listed in BrokenPartRId of game.mdb (read once per run).
bool JudgeBroken(int id);
// That field of the ScriptCommand row (game.mdb) of the id, localised and
// filled from the parameters; "" after an error box when there is no row.
std::string GetCommandText(int id, int field, const char* params, char separator, script::ScrivoObject* item);
// The character registered under the role id in the current logic map.
Item* FindUserByID(int roleId);
// The screen position of the point one unit above the character's model;
// out unchanged when there is no such character or model.
void GetUserScreenPos(int roleId, int unused, D3DXVECTOR3* out);

// Ours: the caches emptied (at the run's end, and by tests).
void ResetCachesForTest();
} // namespace ScriptCommand

// A world position replaced by its screen position through the current
// display map's camera; (0, 0, 0) without one.
void WorldToScreenPos(D3DXVECTOR3* v);
// The same through that camera's engine camera, already found by a caller
// that projects every frame; (0, 0, 0) without the 3D device.
void WorldToScreenPos(D3DXVECTOR3* v, const k3d::_Camera& eye);
