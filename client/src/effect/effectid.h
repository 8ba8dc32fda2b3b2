#pragma once
// The 32-bit effect id and the codes it is made of.
//
// An effect is named by what it depends on, packed at fixed bit positions:
// bits 0-4 the effect type (1-14), 5-8 the environment (ground) code, 9-17
// the action or code within the type, 18-30 the weapon class (the monster
// type for types 10 and 11). The parts are added, not masked, in unsigned
// 32-bit arithmetic: a weapon value above 8191 runs into bit 31, as the
// tables' ids were made that way. Each type keeps only some parts (Make).
// The texts here are GBK, as the designers' tools show them.
#include <cstdint>
#include <string>

namespace effid
{
// Effect types.
enum Type
{
    kWeaponAct = 1, // action of a weapon, with environment
    kWeaponActNoEnv = 2,
    kHitPart = 3, // action = one of the hit-part codes below
    kBare = 4,    // no parts at all: the id is 4
    kAttribute = 5,
    kProjectile = 6, // with environment
    kCritical = 7,
    kState = 8,
    kBladeLight = 9,
    kMonsterAct = 10,      // monster type, environment
    kMonsterActNoEnv = 11, // monster type; also the pick effects
    kEnvironment = 12,
    kAi = 13,
    kBoss = 14,
};

// Hit-part codes (the action of type 3).
enum HitPart
{
    kHitByMonster = 1,
    kHitBySmallMonster = 2,
    kPlayerHitsMonster = 3,
    kPlayerHitsWeakPoint = 4,
    kBluntOnMonster = 5,
    kDefended = 6,
    kPlayerHitsPlayer = 7,
    kBluntOnPlayer = 8,
};

constexpr int kWeaponClasses = 12; // 0-11
constexpr int kEnvironments = 8;   // 0-7; 7 has no name

struct Parts
{
    int type;
    int environment;
    int action;
    int weapon;
};

// The parts added at their positions.
constexpr uint32_t Pack(uint32_t type, uint32_t environment, uint32_t action, uint32_t weapon)
{
    return type + environment * 32u + action * 512u + weapon * 262144u;
}

constexpr Parts Split(uint32_t id)
{
    return Parts{int(id & 31u), int((id >> 5) & 15u), int((id >> 9) & 511u), int((id >> 18) & 8191u)};
}

// The id of a request: -1 for an action outside 0-511 or a type outside
// 1-14. Filter type 1 drops the weapon class, 2 the environment, 3 both;
// types 10 and 11 ignore the filter and take the monster type.
int Make(int action, int type, int filter, int environment, int weaponClass, int monsterType);

// The readable description of an id, appended to out.
void Explain(int id, std::string& out);

// Weapon class and environment code of their names; 0 for any other text
// (and for null).
int WeaponOfName(const char* name);
int EnvironmentOfName(const char* name);
} // namespace effid
