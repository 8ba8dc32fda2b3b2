#pragma once
// The hit rule's repeat filters and hit stop. The same attack can be
// reported to a body more than once, and an attack state may swing the same
// box again: these checks decide whether a hit is the first of its kind and
// give the attacker its hit stop when its attack lands.
//
// - AttCheck / BeAttCheck: first-time checks of a received and a dealt hit,
//   in memory. A registry keeps one entry per attacker, attack definition
//   and weapon value for the object's life (one fight produces few), with
//   the start time of the attack state that last hit; FreeHitRecords (the
//   hit rule's OnDelete) empties both.
// - AttTreeCheck / BeAttTreeCheck: the same question against an attack tree
//   kept in columns 3 and 4 of the body's role_state row, so that it
//   survives the object and is shared by every hit rule on the role.
// - HitSlowDown: the hit stop (column 3 of the attack definition), slowed
//   further by an NPC target's own factor.
//
// The hit rule item derives from KsHitChecks; its SETBODYID opens the role
// state row and sets the database name, its SetFsm the state machine. Main
// thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tbdata.h"

class FsmInterface;
class Item;

// One registry entry, in its fields' order.
struct HitRecord
{
    int32_t attackerId = 0;
    int32_t stateStartTm = 0;
    int32_t attDefId = 0;
    int32_t weapon = 0;
};

// The repeat filter of one direction.
class HitRegistry
{
public:
    // True for a first hit: a new entry, or a known attack performed again
    // (its start time is taken over); false for a repeat of all four values.
    bool Check(int32_t attackerId, int32_t stateStartTm, int32_t attDefId, int32_t weapon);
    void Clear() { m_entries.clear(); }
    size_t Size() const { return m_entries.size(); }
    // The entries of one attacker (for tests and debugging).
    std::vector<HitRecord> EntriesOf(int32_t attackerId) const;

private:
    std::unordered_multimap<int32_t, HitRecord> m_entries;
};

// What an NPC character offers the hit stop: the factor its NPC definition
// gives. The NPC character item derives from it.
class NpcHitStopSource
{
public:
    virtual float GetHitStopFactor() const = 0;

protected:
    ~NpcHitStopSource() = default;
};

class KsHitChecks
{
public:
    // role_state columns of the two trees.
    static constexpr int kColAttTree = 3;
    static constexpr int kColBeAttTree = 4;
    // attdef: the attack definition id and the hit stop.
    static constexpr int kAttDefKeyCol = 14;
    static constexpr int kAttDefSlowCol = 3;

    KsHitChecks();
    virtual ~KsHitChecks();
    KsHitChecks(const KsHitChecks&) = delete;
    KsHitChecks& operator=(const KsHitChecks&) = delete;

    // On the received-hit registry.
    bool AttCheck(int32_t attackerId, int32_t stateStartTm, int32_t attDefId, int32_t weapon);
    // On the dealt-hit registry.
    bool BeAttCheck(int32_t attackerId, int32_t stateStartTm, int32_t attDefId, int32_t weapon);
    // On role_state column 3 / 4: true when the list was new (added,
    // replaced a stale branch or emptied a level), false when known. False
    // without a row holder.
    virtual bool AttTreeCheck(int32_t a, int32_t b, int32_t c, int32_t d);
    virtual bool BeAttTreeCheck(int32_t a, int32_t b, int32_t c, int32_t d);
    // The hit stop: 0 for none, -1 for a repeat or a missing attack
    // definition.
    virtual int32_t HitSlowDown(int32_t attackerId, int32_t targetId, int32_t stateStartTm, int32_t attDefId,
                                int32_t weapon);
    // Frees both registries (the hit rule's OnDelete, before the item's).
    void FreeHitRecords();

    const HitRegistry& ReceivedHits() const { return m_received; }
    const HitRegistry& DealtHits() const { return m_dealt; }

protected:
    // The item of a role, through the logic map of m_checksItem; null
    // without either.
    virtual Item* FindRoleItem(int32_t roleId);
    // One tree check on a column of the role state row.
    bool TreeCheck(int column, int32_t a, int32_t b, int32_t c, int32_t d, bool trace);

    // The hit rule item the logic map is found from.
    Item* m_checksItem = nullptr;
    // Borrowed; null until SetFsm.
    FsmInterface* m_pFsm = nullptr;
    // Created empty with the object, opened on role_state by SETBODYID.
    xref<TBDATA::CDBRow> m_roleState;
    // Column 6 of the body's rolescp row: the database of its attdef.
    std::string m_dbName;
    HitRegistry m_received;
    HitRegistry m_dealt;
};
