#pragma once
// KsPrcState (class 2): runs timed process scripts. Each stateprcdef row of
// the state gives a script list and the state time at which it runs,
// optionally repeating. The machine's two process tables may replace a row's
// script by key before the state starts: an entry of table B makes the row
// an emitter process, which first hands the attack-information target a
// record of the emitter the script names, then runs the script.
#include "ksstatebase.h"

class KsPrcState : public virtual KsStateBase
{
public:
    KsPrcState() = default;

    // Reads the rows into script and emitter entries, taking the matching
    // process table entries out of the tables.
    virtual void ReadPrcData();
    // Runs the entries whose time has passed (every frame, after Update).
    virtual void RunPrcEntries();

    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;

    const std::vector<KsTimedScript>& ScriptEntries() const { return m_scriptEntries; }
    const std::vector<KsTimedScript>& EmitterEntries() const { return m_emitterEntries; }

protected:
    std::vector<KsTimedScript> m_scriptEntries;
    std::vector<KsTimedScript> m_emitterEntries;
};
