/*
 * Runs a state's process scripts at set times on the state's clock. Reading the state data turns
 * each row into an entry in one of two lists, plain scripts or emitter processes, and the
 * machine's tables and a machine procedure can change its text and time on the way. Each update
 * then lets the base class move the clock and runs the entries that are due. Ending the state
 * first runs plain scripts still due, while switching away runs the ones marked for the end.
 */
#include "ksprcstate.h"

#include "attackboxdata.h"
#include "gamelib/fsm/statescript.h"
#include "item.h"
#include "ixprobe.h"
#include "prcscripttable.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "system.h"
#include "toolset.h"

namespace
{
const int kSetAttackInfo = System::hascord("SetAttackInfo", -1);

// stateprcdef columns.
enum PrcColumn
{
    kColScript = 1,
    kColAt = 2,
    kColInterval = 3,
    kColActive = 4,
    kColKey = 5,
};

// A negative time never comes due. The comparison is strict, so an entry set at 0 waits until the
// clock has moved.
bool due(const KsTimedScript& e, float elapsed)
{
    return e.next >= 0 && elapsed > float(e.next);
}
} // namespace

void KsPrcState::ReadPrcData()
{
    for (const xref<TBDATA::CDBRow>& row : RelatedRows("stateprcdef"))
    {
        KsTimedScript e;
        e.onEnd = row->GetInt(kColActive) != 0;
        e.next = TruncMs(row->GetFloat(kColAt) * float(m_duration));
        e.count = 0;
        e.interval = row->GetInt(kColInterval);
        const char* text = row->GetString(kColScript);
        e.script = text ? text : "";
        const int32_t key = row->GetInt(kColKey);
        if (m_tableA)
            if (const std::string* found = m_tableA->Find(key))
            {
                e.script = *found;
                m_tableA->Remove(key);
            }
        bool emitter = false;
        // Table B is looked up after table A, so its script wins when both hold the key. The text
        // is copied into the entry before Remove is called.
        if (m_tableB)
            if (const std::string* found = m_tableB->Find(key))
            {
                e.script = *found;
                emitter = true;
                // As the machine's tables have always been consumed: a second
                // entry of the key in table A goes as well.
                if (m_tableA)
                    m_tableA->Remove(key);
            }
        float extra = 0.0f;
        if (m_fsm)
        {
            // The procedure's name ends in the row's key, so key 7 calls PrcScpState7. Its result
            // is a further fraction of the duration: with 1000 ms, a row time of 0.25 and a result
            // of 0.5, the entry runs after 250 + 500 = 750 ms.
            const std::string name = std::string("PrcScpState") + Toolset::_ITOA_(key);
            script::CFUNRESULT r = RunFsmProcedure(name.c_str());
            if (r.IsCall() && r.hasValue())
                extra = float(r.to_scriptobject()->to_double());
        }
        e.next = TruncMs(float(m_duration) * extra + float(e.next));
        if (emitter)
        {
            m_emitterEntries.push_back(std::move(e));
            m_tableB->Remove(key);
        }
        else
            m_scriptEntries.push_back(std::move(e));
    }
}

void KsPrcState::RunPrcEntries()
{
    // By index: a script may reach this state again and add nothing, but
    // the vectors must not be walked by iterators across the calls.
    for (size_t i = 0; i < m_scriptEntries.size(); ++i)
    {
        if (!due(m_scriptEntries[i], m_elapsed))
            continue;
        const std::string script = m_scriptEntries[i].script;
        ExecuteScript(script.c_str());
        m_scriptEntries[i].count += 1;
        // Each entry runs at most once per pass. After a long frame, a repeating entry that is
        // several intervals behind catches up one run per update.
        m_scriptEntries[i].next = AddMs(m_scriptEntries[i].next, m_scriptEntries[i].interval);
    }
    for (size_t i = 0; i < m_emitterEntries.size(); ++i)
    {
        if (!due(m_emitterEntries[i], m_elapsed))
            continue;
        const std::string script = m_emitterEntries[i].script;
        AttackBoxData record = AttackBoxData::ForEmitter(m_stateIndex, TruncMs(m_elapsed));
        std::string emitterName;
        // Without an emitter name or a target, neither the record nor the script goes out, but the
        // entry still counts and moves to its next time.
        if (ksc::fsm::FindEmitterName(script.c_str(), emitterName) && m_attackTarget)
        {
            script::VREFT<Item> target(m_attackTarget);
            {
                // The receiver gets a handle, valid for this call only.
                qfx::NativeCallHandle handle(AttackBoxData::kHandleType, &record);
                script::ARGS args;
                args.add(emitterName.c_str());
                args.add(long(handle.handle()));
                target->fun(kSetAttackInfo, args);
            }
            ExecuteScript(script.c_str());
        }
        m_emitterEntries[i].count += 1;
        m_emitterEntries[i].next = AddMs(m_emitterEntries[i].next, m_emitterEntries[i].interval);
    }
}

void KsPrcState::Update(int32_t frameMs)
{
    KsStateBase::Update(frameMs);
    RunPrcEntries();
}

void KsPrcState::ReadStateData()
{
    // The base must read first, because it sets m_duration, which turns the row times into
    // milliseconds.
    KsStateBase::ReadStateData();
    ReadPrcData();
}

// The base Update reaches this before RunPrcEntries gets its turn in the ending frame, so plain
// scripts that came due in that frame run here, ahead of the base's end handling. Emitter entries
// are not touched.
void KsPrcState::OnStateEnd()
{
    for (size_t i = 0; i < m_scriptEntries.size(); ++i)
    {
        if (!due(m_scriptEntries[i], m_elapsed))
            continue;
        const std::string script = m_scriptEntries[i].script;
        ExecuteScript(script.c_str());
        m_scriptEntries[i].count += 1;
        m_scriptEntries[i].next = AddMs(m_scriptEntries[i].next, m_scriptEntries[i].interval);
    }
    KsStateBase::OnStateEnd();
}

void KsPrcState::OnSwitchOther()
{
    KsStateBase::OnSwitchOther();
    for (size_t i = 0; i < m_scriptEntries.size(); ++i)
    {
        // Scripts marked for the end run whatever their time or count, since due() is not asked
        // here.
        if (!m_scriptEntries[i].onEnd)
            continue;
        const std::string script = m_scriptEntries[i].script;
        ixprobe::getInstance()->trace("FSM:OnSwitchOther：%s\n", script.c_str());
        ExecuteScript(script.c_str());
    }
}
