#pragma once
// Plans as numbered lists of steps, and each brain's table of them.
//
// A sequence holds its steps by counted reference: copying a sequence adds
// a reference to each step, destroying it releases them, so the plan
// executor can run a copy while the table is redefined underneath it. The
// steps a sequence parses are constructed together in its step block.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "behavior/aiaction.h"

class AIConfig;

namespace script
{
class MemberArgs;
}

class AI_ActionSeq
{
public:
    AI_ActionSeq() = default;
    AI_ActionSeq(const AI_ActionSeq&) = default;
    AI_ActionSeq& operator=(const AI_ActionSeq&) = default;
    AI_ActionSeq(AI_ActionSeq&&) = default;
    AI_ActionSeq& operator=(AI_ActionSeq&&) = default;
    virtual ~AI_ActionSeq() = default;

    // Parses text into a step and appends it; false (the sequence unchanged,
    // a log line while DebugPlan is on) when the text gives no step.
    bool AddAction(const char* text, AIConfig* config);
    void ClearSteps()
    {
        steps.clear();
        m_block.Reset(nullptr);
    }
    // Room for about that many steps in the block the next steps go into.
    void ReserveSteps(size_t count) { m_reserve = count; }

    int32_t id = 0;
    std::string name;
    std::vector<AIActionRef> steps;
    int32_t tag = 0;

    // The block the last step parsed went into, for comparing with the
    // steps only: it may hold none of them (the list is the callers' to
    // edit) or no step at all any more.
    const AIStepBlock* ParsedBlock() const { return m_block.get(); }

private:
    // Appended to while the last step parsed is still the last.
    AIStepBlockHint m_block;
    size_t m_reserve = 0;
};

class AIMethodDefine
{
public:
    AIMethodDefine() = default;
    // Not copied: the last plan found is a node of this table. Nothing
    // derives from it, so it has no virtual table: the brain's layout
    // stays as it was with the last-found entry in its place.
    AIMethodDefine(const AIMethodDefine&) = delete;
    AIMethodDefine& operator=(const AIMethodDefine&) = delete;

    // The script form (id, name, [tag,] step texts...): needs three values;
    // a third value starting with a digit is the tag. Replaces the entry.
    bool DefineFromArgs(script::MemberArgs& args, AIConfig* config);
    // The same from values already read as texts (the script form's core).
    bool DefineFromTexts(const std::vector<std::string>& values, AIConfig* config);
    bool DefineFromList(int32_t id, const char* name, const std::vector<std::string>& texts,
                        AIConfig* config);
    // The stored sequence or null; valid until the entry is replaced.
    // A brain asks for the plan it runs again and again (a repeat is
    // looked up too), so the last one found is answered without the walk:
    // an entry is replaced in its own node, and no node is ever removed
    // but with the whole table.
    AI_ActionSeq* Find(int32_t id)
    {
        if (m_found && m_found->first == id)
            return &m_found->second;
        return FindInTable(id);
    }
    // Empties every sequence's steps; the entries, names and tags stay.
    void Clear();

    const std::map<int32_t, AI_ActionSeq>& Entries() const { return m_seqs; }

private:
    bool Store(int32_t id, const std::vector<std::string>& values, AIConfig* config);
    AI_ActionSeq* FindInTable(int32_t id);
    std::map<int32_t, AI_ActionSeq> m_seqs;
    std::pair<const int32_t, AI_ActionSeq>* m_found = nullptr;
};
