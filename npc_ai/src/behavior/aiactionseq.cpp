#include "behavior/aiactionseq.h"

#include <cstdlib>

#include "aiswitches.h"
#include "aiworld/notebox.h"
#include "kitlog.h"
#include "npcmindstart.h"
#include "scrivomembers.h"

// A sequence is also a member of the brain, whose layout is kept.
static_assert(sizeof(AI_ActionSeq) == 96);

namespace
{
// About the size of a parsed step, for a block's first chunk.
constexpr size_t kStepBytes = 96;
} // namespace

AI_ActionSeq& AI_ActionSeq::operator=(const AI_ActionSeq& other)
{
    if (this == &other)
        return *this;
    id = other.id;
    tag = other.tag;
    name = other.name;
    steps = other.steps;
    steps.m_edited = other.steps.m_edited;
    m_block = other.m_block;
    m_reserve = other.m_reserve;
    return *this;
}

AI_ActionSeq& AI_ActionSeq::operator=(AI_ActionSeq&& other) noexcept
{
    if (this == &other)
        return *this;
    const bool edited = other.steps.m_edited;
    id = other.id;
    tag = other.tag;
    name = std::move(other.name);
    steps = std::move(other.steps);
    steps.m_edited = edited;
    m_block = std::move(other.m_block);
    m_reserve = other.m_reserve;
    return *this;
}

bool AI_ActionSeq::AddAction(const char* text, AIConfig* config)
{
    const AIStepList::Items& list = steps.m_items;
    if (list.empty() || !list.back() || list.back()->block != m_block.get())
        m_block.Reset(nullptr);
    AIStepBlock* block = m_block.get();
    // No steps start a new block. Unedited steps are the block's first
    // ones; they stay so with the new step when they are all of the
    // block's (a copy of this sequence may have parsed into the same block
    // behind them).
    const bool exact = list.empty() || (!steps.m_edited && block && block->StepCount() == list.size());
    if (!block)
    {
        const size_t count = m_reserve > 4 ? m_reserve : 4;
        block = AIStepBlock::Create(count, kStepBytes * count);
    }
    AIAction* action = nullptr;
    {
        AIStepBlock::Scope scope(block);
        action = AIAction::CreateAction(config, text);
    }
    if (!action)
    {
        if (block != m_block.get())
            block->Discard();
        if (AISwitches().DebugPlan && text)
            Log("AddAction错误 :%s", text);
        return false;
    }
    const bool adopted = block->Adopt(action);
    if (adopted)
        m_block.Reset(block);
    else if (block != m_block.get())
        block->Discard();
    steps.m_items.push_back(AIActionRef::Adopt(action));
    steps.m_edited = !exact || !adopted;
    return true;
}

bool AIMethodDefine::DefineFromArgs(script::MemberArgs& args, AIConfig* config)
{
    // The id is read with the value's own integer conversion, not from its
    // text, so a script number keeps its value.
    std::vector<std::string> values;
    const int n = args.count();
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        values.emplace_back(args.text(i));
    if (n < 3)
        return DefineFromTexts(values, config);
    return Store(static_cast<int32_t>(args.toLong(0)), values, config);
}

bool AIMethodDefine::DefineFromTexts(const std::vector<std::string>& values, AIConfig* config)
{
    if (values.size() < 3)
    {
        std::string joined;
        for (size_t i = 0; i < values.size(); ++i)
        {
            if (i)
                joined += ',';
            joined += values[i];
        }
        NoteBox(NpcMindText(1), static_cast<int>(values.size()), joined.c_str());
        return false;
    }
    return Store(std::atoi(values[0].c_str()), values, config);
}

bool AIMethodDefine::Store(int32_t id, const std::vector<std::string>& values, AIConfig* config)
{
    AI_ActionSeq seq;
    seq.id = id;
    seq.name = values[1];
    // A third value that starts with a digit is the tag ("-1" does not).
    size_t first = 2;
    if (!values[2].empty() && values[2][0] >= '0' && values[2][0] <= '9')
    {
        seq.tag = std::atoi(values[2].c_str());
        first = 3;
    }
    seq.ReserveSteps(values.size() - first);
    for (size_t i = first; i < values.size(); ++i)
        seq.AddAction(values[i].c_str(), config);
    m_seqs[id] = std::move(seq);
    return true;
}

bool AIMethodDefine::DefineFromList(int32_t id, const char* name, const std::vector<std::string>& texts,
                                    AIConfig* config)
{
    AI_ActionSeq seq;
    seq.id = id;
    seq.name = name ? name : "";
    seq.ReserveSteps(texts.size());
    for (const std::string& text : texts)
        seq.AddAction(text.c_str(), config);
    m_seqs[id] = std::move(seq);
    return true;
}

AI_ActionSeq* AIMethodDefine::FindInTable(int32_t id)
{
    auto it = m_seqs.find(id);
    if (it == m_seqs.end())
        return nullptr;
    m_found = &*it;
    return &it->second;
}

void AIMethodDefine::Clear()
{
    for (auto& [id, seq] : m_seqs)
        seq.ClearSteps();
}
