#pragma once
// What the parts of the projectile plug-in share: the process-wide settings
// that "MsCfg" writes, the multipliers a start may hand an emitter, and the
// helpers that find characters, bodies and hit worlds and build frames.
//
// Geometry: vectors are (x, y, z) with +Y up; matrices are the engine's row
// layout with the position in row 3. Main thread only.
#include <cstdint>
#include <string>
#include "d3dx9math.h"
#include "emitterscale.h"
#include "ihitbody.h"
#include "physbody.h"
#include "scriptobject.h"

class Item;
namespace script
{
class ScrivoObject;
}

namespace VMissile
{
// The settings "MsCfg" "Init" writes, one set for the process.
struct MsConfig
{
    char defaultClassName[64] = {};
    char modelFolder[260] = {};
    char soundFolder[260] = {};
    // The query codes handed to a projectile's "GetTgtType": a fuse, a
    // contact, a hit.
    int32_t setting1 = 0;
    int32_t setting2 = 0;
    int32_t setting3 = 0;
};
MsConfig& msConfig();

// The four multipliers a start may supply (1 each otherwise): the record
// the game's long-range weapon fills (emitterscale.h). Callers of
// "StartEmitter" and "PulseEmitter" register one for the call under
// kMsMultipliersHandleType.
using MsMultipliers = EmitterScale;
inline constexpr uint64_t kMsMultipliersHandleType = EmitterScale::kHandleType;

// The character of the id, asked of object ("FindUserById", else the script
// function "FindUserByID"); null when none answers.
script::VREFT<Item> findUserItem(int32_t userId, script::ScrivoObject* object);
// Played on this machine: a child "selfcharacter", or a child
// "npccharacter" whose "GetSelfThink" answers non-zero.
bool isLocalCharacter(Item* character);
// "GetAreaID" of the character; 0 without a result.
int32_t getAreaIdOf(Item* character);
// "Hit" + column 2 of the area's "mapareadef" row; "PhyHitWorldDef" without
// a row.
std::string g_GetHitWorldName(int32_t areaId);

struct BodyInterfaces
{
    Item* body = nullptr;
    IPhysics4Game* physics = nullptr;
    IHitBody* hitBody = nullptr;
};
// The child "PhyBody" of item and its two interfaces; all null without it.
BodyInterfaces getBodyInterfaces(Item* item);
// The group id of item's child "PhyBody"; -1 without one.
int32_t getGroupIdOf(Item* item);

// A unit vector perpendicular to v (v x X, or v x Y when that is nearly 0).
D3DXVECTOR3 perpendicularOf(const D3DXVECTOR3& v);
// Row (axis mod 3) = a, row (axis + 1) mod 3 = b, the third row their
// normalized cross product, the position in row 3.
D3DXMATRIX makeFrame(int axis, const D3DXVECTOR3& position, const D3DXVECTOR3& a, const D3DXVECTOR3& b);
// A frame whose row 2 is -d (degenerate for a vertical d).
D3DXMATRIX frameFromDirection(const D3DXVECTOR3& d, const D3DXVECTOR3& position);
// Up to count floats, each followed by one separator of any kind; true when
// exactly count were read. Null text reads nothing.
bool parseFloatList(const char* text, int count, float* out);
} // namespace VMissile
