#pragma once
// CGameStatic_3d: the game's static helpers for the scene and what is shown
// in it: the camera matrix and yaw, the game UI item, distances between
// characters, display names, texts and numbers of table rows, the award
// check of tasks, the loading-screen row, the task panel and achievement
// rows, the chat-bubble limiter and a little plane geometry (y is up).
// Main thread only.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "d3dx9math.h"

namespace script
{
class ScrivoObject;
} // namespace script
struct D3DXMATRIX;
class Item;

class CGameStatic_3d
{
public:
    // The process-wide chat-bubble limiter. countLimit -1: not yet loaded.
    struct DEConfig
    {
        int32_t countLimit = -1;   // bubbles that may show between two resets
        int32_t distanceLimit = 0; // farthest distance a bubble shows at
        int32_t shown = 0;         // bubbles shown since the last reset
    };

    // ---- scene and characters ----
    // There is no camera source of its own: prints that and answers the
    // identity.
    static D3DXMATRIX* getCameraTM(D3DXMATRIX* out, int unused);
    // 0 for a flag of 0; else the camera's yaw in [0, 2pi).
    static float GetCameraYaw(int flag);
    // The game UI item the script tools registered in this run, or null.
    static Item* GetGameUI();
    // The script tools' "SetGameUI" (null: "CancelGameUI"); held by a
    // counted reference until the run's end.
    static void SetGameUI(Item* item);
    // 0 for the same id; 100000 when either character is not in the current
    // map or has no "bodyact"; else the distance of their models.
    static float GetRoleDistance(int roleA, int roleB, bool full3d);
    // |b - a|, or the horizontal (x, z) distance without full3d. Inline:
    // range checks call it for every character of the map.
    static float GetPosDistance(const D3DXVECTOR3* a, const D3DXVECTOR3* b, bool full3d)
    {
        const float dx = b->x - a->x;
        const float dy = full3d ? b->y - a->y : 0.0f;
        const float dz = b->z - a->z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The role's display name: rolesvp column 3, translated when the
    // rolescp kind is above 100; empty when a row is missing.
    static void GetNkNameFromRoleId(int roleId, std::string& out);
    static bool IsPositive(int value);

    // ---- table texts ----
    // The localised text at textColumn and the number at intColumn of the
    // row whose keyColumn is key; "" and -1 when there is no row (after an
    // error box).
    static void GetStringAndIntFromMdb(const char* db, const char* table, int keyColumn, int key, int textColumn,
                                       const char* params, char separator, script::ScrivoObject* object,
                                       int intColumn, int& outInt, std::string& outText);
    static void GetStringFromMdb(std::string& out, const char* db, const char* table, int keyColumn, int key,
                                 int textColumn, const char* params, char separator, script::ScrivoObject* object);
    // -40009 and the award message for "task.<id>" with a Task row; else 0.
    static int OpCheckAwardRes(const std::string& operation, std::string& message);

    // ---- combat log ----
    // One hit's fight record: 20 bytes, or 24 when the four extra line
    // flags follow. Pass the same record again as extended in the 24-byte
    // form, else null. Composes the log lines of a hit the player's own
    // character takes part in and hands them to the start script's
    // "WriteFightInfo".
    static void WriteFightInfo(const void* record, const void* extended);
    // Builds the fight texts, the role-name texts and the attribute type
    // names once per process (the first call wins).
    static void InitAllInfo();
    // The cached form of GetStringAndIntFromMdb for FightInfoRole: the
    // key's text filled with the parameters and its slot; "" and -1 for a
    // null database or table name or a key the table lacks.
    static void GetFightInfoText(const char* db, const char* table, int keyColumn, int key, int textColumn,
                                 const char* params, char separator, script::ScrivoObject* object, int intColumn,
                                 int& outInt, std::string& outText);
    // The cached name of an attribute attack type, "" when it has none.
    static void GetAttTypeName(int type, std::string& out);
    // The lines of the given keys in order, each filling its slot (a later
    // key overwrites an earlier one of the same slot), joined in slot order;
    // valid until the next record.
    static const std::string& ComposeFightLines(const int* keys, size_t count, const char* params);
    // Tests and benchmarks: the caches emptied and unbuilt; one key's text
    // and slot set directly (the caches then count as built).
    static void ResetFightInfoForTest();
    static void SeedFightInfoForTest(int key, const char* text, int slot);

    // ---- rows of the UI database ----
    // Shows the loading screen (LoadMap column 3 true) for the map.
    static bool StartLoadMap(int mapId, const char* mapName, int third);
    // Hides it again; false when the row was never made.
    static bool EndLoadMap();

    // ---- plane geometry ----
    // source moved by distance along (-sin a, -cos a), plus a random offset
    // of up to range on x and z.
    static D3DXVECTOR3* GetScatterPos(const D3DXVECTOR3* source, float angle, float distance, float range,
                                      D3DXVECTOR3* out);
    // v turned about y by the angle in degrees.
    static D3DXVECTOR3* RotateY(D3DXVECTOR3* out, const D3DXVECTOR3* v, float angle);
    // Whether the point lies in the width (x) by depth (z) rectangle round
    // the centre, turned by the angle in degrees; edges included.
    static bool IsInRotatedRect(const D3DXVECTOR3* point, const D3DXVECTOR3* centre, int width, int depth,
                                int angle);

    // ---- chat bubbles ----
    // The limiter, its limits first loaded from the client settings when
    // countLimit is -1.
    static DEConfig& GetDEConfit();
    // Whether one more bubble may show at that distance; counts it when so.
    static bool TryShowChatBubble(int distance);
    // The count of shown bubbles back to 0 (the display map calls it every
    // tenth frame).
    static void ClearDENum();
    // The script tools' "SetViewMaxNum": the count limit set directly.
    static void SetViewMaxNum(int count);
    // The limiter back to its unloaded state (at the run's end, and by
    // tests).
    static void ResetDEConfig();
};

// "peace" of section "Info" of the patch.ini in the folder above the
// runtime library's; 0 when absent.
int ReadPeaceFlag();
// Fills the TaskUI rows from a task list "id:a:b:c;id:a;...".
void SetTaskFaceInfo(const char* text);
// Writes the AchieveData rows of an achievement message; the first entry's
// achievement id, 0 without entries.
int ApplyAchieveData(const void* data, size_t size);
// Ours: how many AchieveData rows this run created and keeps (tests).
size_t KeptAchieveRowCount();
