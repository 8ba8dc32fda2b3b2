#pragma once
// AttackState (class 4, and the attack part of the combined classes): the
// attack windows of a state. When the state's act starts it reads its
// "stateattackdef" rows; while it runs it opens the character's attack boxes
// (the hit boxes of the physics body) when a window starts and closes them
// when it ends, or hands a projectile attack to the hit item ("BodyMs")
// when the state's process script starts an emitter.
//
// Each window opens at most once and closes at most once; a window still
// open when the state is left by a switch is closed then, without the close
// log. Main thread only.
#include <string>
#include <vector>

#include "attackboxdata.h"
#include "ihitbody.h"
#include "ksstatebase.h"

class AttackState : public virtual KsStateBase
{
public:
    // One "stateattackdef" row.
    struct Entry
    {
        int32_t start = 0; // -1 once the window opened
        int32_t end = 0;   // -1 once it closed
        int32_t partId = 0; // -1: a projectile attack
        int32_t kind = 0;
        std::vector<int32_t> parts; // -1 stands for every box
        std::vector<xref<TBDATA::CDBRow>> conditions;
    };

    AttackState() = default;

    // Fills the entries and the emitter script from the state's relations.
    virtual void ReadAttackData();
    // Opens and closes the windows at the state's elapsed time.
    virtual void UpdateAttackBoxes();

    void Update(int32_t frameMs) override;
    void PlayStateAct() override;
    void OnSwitchOther() override;

    // The hit boxes the windows open; none leaves every box untouched.
    void SetHitBoxes(IHitBody* hitBoxes) { m_hitBoxes = hitBoxes; }
    IHitBody* HitBoxes() const { return m_hitBoxes; }

    const std::vector<Entry>& Entries() const { return m_entries; }
    int32_t EntryCount() const { return m_entryCount; }
    const std::string& EmitterScript() const { return m_emitterScript; }
    bool EmitterPending() const { return m_emitterPending != 0; }

    // The record as the hit boxes carry it.
    static HitData ToHitData(const AttackBoxData& record);

private:
    void OpenWindow(Entry& e, int32_t elapsed);
    void CloseWindow(Entry& e, bool log);
    // Opens a box and keeps its transform in the record.
    void OpenBox(AttackBoxData& record, int32_t partId);
    void HandToBoxes(const AttackBoxData& record);
    void HandProjectile(AttackBoxData& record, int32_t entryPartId);
    const char* TableName() const;
    int32_t RowIndex() const;

    std::vector<Entry> m_entries;
    int32_t m_entryCount = 0;
    std::string m_emitterScript;
    uint8_t m_emitterPending = 0;
    IHitBody* m_hitBoxes = nullptr;
};
