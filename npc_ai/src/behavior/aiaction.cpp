// The step-text parser. Numbers are read as atoi/atof read them, so a
// designer's "12abc" is 12 and a word without digits is 0, as the NPC data
// has always been written against.
#include "aiaction.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "aiworld/notebox.h"
#include "aiconfig.h"
#include "kitlog.h"

// ApplyPreset reads this table by position, so the order of the rows matters: SurroundObj is built
// from index 5.
const AIActPreset AIActPresets[kAIActPresetCount] = {
    {"DoAct", AIAct_DoAct, 0},
    {"SetPos", AIAct_SetPos, 1},
    {"MovPos", AIAct_MovPos, 0},
    {"CloseObj", AIAct_CloseObj, 0},
    {"LeaveObj", AIAct_LeaveObj, 0},
    {"SurroundObj", AIAct_SurroundObj, 0},
    {"RestoreTili", AIAct_RestoreTili, 1},
    {"UseNuQi", AIAct_UseNuQi, 1},
    {"Target", AIAct_Target, 1},
    {"RunFun", AIAct_RunFun, 1},
    {"MapFun", AIAct_MapFun, 1},
    {"ShowEffect", AIAct_ShowEffect, 1},
    {"Rush", AIAct_Rush, 0},
    {"ToArea", AIAct_ToArea, 1},
};

long AIAction::s_live = 0;

// ---- AIStepBlock ----

namespace
{
// The block that this thread's new steps are placed in. Scope sets and restores it, and AIAction's
// operator new and delete read it; null sends steps to the heap.
thread_local AIStepBlock* t_openBlock = nullptr;
constexpr size_t kStepAlign = 16;
// Rounds up to a multiple of 16 by adding 15 and clearing the low four bits: 17 becomes 32, and 32
// stays 32. The mask works only while kStepAlign is a power of two.
size_t AlignUp(size_t n)
{
    return (n + kStepAlign - 1) & ~(kStepAlign - 1);
}
} // namespace

// Both arguments are starting sizes, not limits: Allocate adds chunks and Adopt grows the lists. A
// request for 2 steps and 300 bytes gives 4 list slots and 304 bytes of step space.
AIStepBlock* AIStepBlock::Create(size_t steps, size_t bytes)
{
    // One allocation, on a cache line: the block, placed so that its hot
    // fields begin the second line, its list of steps, its first chunk.
    static_assert(offsetof(AIStepBlock, m_refs) == kHotAt && sizeof(AIStepBlock) - kHotAt <= kLine);
    const uint32_t capacity = static_cast<uint32_t>(steps < 4 ? 4 : steps);
    // The block starts kHotAt bytes before the second line, so m_refs, which lies kHotAt bytes
    // into it, falls exactly on that line. Free subtracts the same distance to find the base
    // again, so the two must change together.
    const size_t blockAt = kLine - kHotAt;
    const size_t listAt = blockAt + sizeof(AIStepBlock);
    const size_t codesAt = listAt + capacity * sizeof(AIAction*);
    const size_t chunkAt = AlignUp(codesAt + capacity * sizeof(AIStepCode));
    const size_t size = AlignUp(bytes < 256 ? 256 : bytes);
    auto* base = static_cast<unsigned char*>(::operator new(chunkAt + kHeader + size, std::align_val_t(kLine)));
    auto* block = new (base + blockAt) AIStepBlock();
    block->m_list = reinterpret_cast<AIAction**>(base + listAt);
    block->m_codes = new (base + codesAt) AIStepCode[capacity];
    block->m_capacity = capacity;
    auto* c = reinterpret_cast<Chunk*>(base + chunkAt);
    c->next = nullptr;
    c->size = size;
    c->used = 0;
    block->Append(c);
    return block;
}

// Unlike the first chunk, this is a heap allocation of its own, which Destroy frees separately.
AIStepBlock::Chunk* AIStepBlock::NewChunk(size_t size)
{
    auto* c = static_cast<Chunk*>(::operator new(kHeader + size));
    c->next = nullptr;
    c->size = size;
    c->used = 0;
    return c;
}

// m_first is set once, by the chunk inside Create's allocation. Inline relies on that to find the
// end of the built-in lists, and Destroy to know which chunk it must not free.
void AIStepBlock::Append(Chunk* c)
{
    if (m_last)
        m_last->next = c;
    else
        m_first = c;
    m_last = c;
}

// Hands out space from the last chunk only; what is left over in earlier chunks is not used again.
// The result is remembered in m_pending until Adopt or GiveBack takes it. Another call overwrites
// that mark, so a step must be adopted before the next one is created.
void* AIStepBlock::Allocate(size_t bytes)
{
    const size_t want = AlignUp(bytes ? bytes : 1);
    if (!m_last || m_last->used + want > m_last->size)
    {
        // Later chunks double: the steps already placed never move.
        size_t size = m_last ? m_last->size * 2 : 256;
        // One doubling may not be enough: after a 256-byte chunk, a request for 600 bytes (608
        // aligned) goes past 512 to 1024.
        while (size < want)
            size *= 2;
        Append(NewChunk(size));
    }
    void* p = Data(m_last) + m_last->used;
    m_last->used += want;
    m_pending = p;
    return p;
}

// True only for the latest space handed out and not yet adopted, which tells operator delete to
// keep that pointer from the heap. Null and any other pointer get false.
bool AIStepBlock::GiveBack(void* p)
{
    if (!p || p != m_pending)
        return false;
    // The space stays used: nothing else is placed behind it meanwhile.
    m_pending = nullptr;
    return true;
}

namespace
{
// The setting joins the end of the fold's run; nothing for a step that ends
// the run.
void FoldIn(AIStepFold& fold, const AIStepCode& code)
{
    // A repeated setting overwrites the earlier value, so the last one of the run wins, but it
    // still counts as a step.
    switch (code.setting)
    {
    case AIAct_TurnRate:
        fold.turnRate = code.value;
        fold.writes |= AIStepFold::kTurnRate;
        break;
    case AIAct_FrontDir:
        fold.yawOffset = code.value;
        fold.writes |= AIStepFold::kFrontDir;
        break;
    case AIAct_RushTurnAng:
        fold.rushTurnAngle = code.value;
        fold.writes |= AIStepFold::kRushTurnAng;
        break;
    case AIAct_Near:
        fold.nearDist = code.value;
        fold.writes |= AIStepFold::kNear;
        break;
    // Any other code, TurnDir included, returns before the count. steps then falls behind the
    // list, which is how Adopt knows that the run has ended.
    default:
        return;
    }
    ++fold.steps;
}
} // namespace

// Takes over the step that was just placed in this block. Null, a step that is not the pending one
// and a step that already has a block are refused, and nothing changes.
bool AIStepBlock::Adopt(AIAction* step)
{
    if (!step || step != m_pending || step->block)
        return false;
    m_pending = nullptr;
    if (m_count == m_capacity)
    {
        // Outgrown: the list moves to the heap (readers go by index).
        auto** list = new AIAction*[size_t(m_capacity) * 2];
        auto* codes = new AIStepCode[size_t(m_capacity) * 2];
        std::memcpy(list, m_list, m_count * sizeof(AIAction*));
        std::memcpy(codes, m_codes, m_count * sizeof(AIStepCode));
        // The lists that Create placed are part of the block's own allocation and must not go to
        // delete[]; only lists from an earlier growth do.
        if (!Inline(m_list))
        {
            delete[] m_list;
            delete[] m_codes;
        }
        m_list = list;
        m_codes = codes;
        m_capacity *= 2;
    }
    step->block = this;
    step->blockIndex = m_count;
    // Code reads the kind, the instant flag and the value as they are now. They must be final
    // before adoption: a later change to the step reaches neither m_codes nor m_fold.
    const AIStepCode code = step->Code();
    m_codes[m_count] = code;
    // Only an unbroken run of settings from the first step is folded. With two steps folded and
    // two in the list, the third may join; once a step does not, m_count runs ahead and no later
    // one can.
    if (m_fold.steps == m_count)
        FoldIn(m_fold, code);
    m_list[m_count++] = step;
    // The reference the record came with is now the block's.
    ++m_refs;
    return true;
}

// For a block that ended up without steps. One that holds steps or references is left alone.
void AIStepBlock::Discard()
{
    if (m_count == 0 && m_refs <= 0)
        Destroy();
}

// Tells the lists placed by Create, which lie between the block and its first chunk, from those
// that Adopt moved to the heap.
bool AIStepBlock::Inline(const void* p) const
{
    const auto* base = reinterpret_cast<const unsigned char*>(this);
    const auto* at = static_cast<const unsigned char*>(p);
    return at >= base && at < reinterpret_cast<const unsigned char*>(m_first);
}

// Ends the steps and frees the grown lists and later chunks. While m_headerHolds is not 0, the
// block itself stays, with no steps or lists and only its first chunk, and its memory is left for
// a later Free.
void AIStepBlock::Destroy()
{
    // The steps were built inside chunks, so their destructors are run by hand, newest first. The
    // test comes before the decrement, so the unsigned index stops cleanly after 0 and an empty
    // list makes no pass.
    for (uint32_t i = m_count; i-- > 0;)
        m_list[i]->~AIAction();
    m_count = 0;
    if (!Inline(m_list))
    {
        delete[] m_list;
        delete[] m_codes;
    }
    m_list = nullptr;
    m_codes = nullptr;
    // The first chunk is part of the block's own allocation.
    for (Chunk* c = m_first->next; c;)
    {
        // The link lies inside the chunk, so it is read before the chunk is freed.
        Chunk* next = c->next;
        ::operator delete(c);
        c = next;
    }
    m_first->next = nullptr;
    m_last = m_first;
    if (m_headerHolds == 0)
        Free();
}

// Undoes Create's single allocation, first chunk included. The base address is worked out before
// the destructor runs, and the delete names the same alignment as the new, as aligned allocation
// requires.
void AIStepBlock::Free()
{
    unsigned char* base = reinterpret_cast<unsigned char*>(this) - (kLine - kHotAt);
    this->~AIStepBlock();
    ::operator delete(static_cast<void*>(base), std::align_val_t(kLine));
}

// Scopes nest: each keeps the block that was open before it and puts it back at its end, so they
// must end in the reverse order of their start.
AIStepBlock::Scope::Scope(AIStepBlock* block) : m_previous(t_openBlock)
{
    t_openBlock = block;
}

AIStepBlock::Scope::~Scope()
{
    t_openBlock = m_previous;
}

AIStepBlock* AIStepBlock::Open()
{
    return t_openBlock;
}

// size is that of the derived record, so every step type goes through here. A step made under a
// Scope lands in its block, but belongs to it only after Adopt.
void* AIAction::operator new(std::size_t size)
{
    if (AIStepBlock* block = t_openBlock)
        return block->Allocate(size);
    return ::operator new(size);
}

void AIAction::operator delete(void* p)
{
    // A record of a block is never deleted on its own (its block destroys
    // it); only one whose construction failed inside an open block comes
    // here, and its space stays in the block.
    if (AIStepBlock* block = t_openBlock; block && block->GiveBack(p))
        return;
    ::operator delete(p);
}

AIAction::LiveMark::LiveMark()
{
    ++AIAction::s_live;
}

AIAction::~AIAction()
{
    --s_live;
}

long AIAction::LiveCount()
{
    return s_live;
}

void AIAction::ApplyPreset(int index)
{
    if (index < 0 || index >= kAIActPresetCount)
        return;
    SetName(AIActPresets[index].name);
    kind = AIActPresets[index].kind;
    instant = AIActPresets[index].instant;
}

void AIAction::SetName(const char* text)
{
    // strncpy writes no terminator when the text fills the limit, so the last byte is set by hand;
    // longer names are cut.
    std::strncpy(name, text ? text : "", sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
}

// The step's setting in compact form, for the block's code list and fold. A step that is not
// instant, or whose kind carries no such value, gives the default code.
AIStepCode AIAction::Code() const
{
    AIStepCode code;
    if (!instant)
        return code;
    switch (kind)
    {
    case AIAct_TurnRate:
    case AIAct_FrontDir:
    case AIAct_RushTurnAng:
    case AIAct_TurnDir:
        // kind is a plain field and does not prove the record's type, so the cast checks it; a
        // mismatch keeps the default code.
        if (const auto* a = dynamic_cast<const AIActAngle*>(this))
            code = {static_cast<uint8_t>(kind), a->angle};
        break;
    case AIAct_Near:
        if (const auto* d = dynamic_cast<const AIActDist*>(this))
            code = {static_cast<uint8_t>(kind), d->dist};
        break;
    default:
        break;
    }
    return code;
}

// Splits a command, its parameters and an optional duration. "DoAct, 5 ,$x$;200" gives "DoAct", "5
// ", "$x" and 200: blanks before a word are skipped, but those inside or behind it stay. Without a
// ';' the duration is -1. Null text succeeds with no words, and after an error args may hold the
// words read so far.
bool AIAction::SplitActStr(const char* text, int& duration, std::vector<std::string>& args)
{
    args.clear();
    duration = -1;
    if (!text)
        return true;
    const char* error = nullptr;
    const size_t len = std::strlen(text);
    size_t i = 0;
    size_t start = 0;
    bool open = false;
    while (i < len)
    {
        // Going byte by byte works for GBK text too: a trail byte is 0x40 or above, so it cannot
        // be taken for a blank, '$', ',' or ';'.
        const char c = text[i];
        if (c == '\t' || c == ' ')
        {
            ++i;
        }
        else if (c == '$')
        {
            if (args.empty() && !open)
            {
                error = "第一个参数不能有$";
                break;
            }
            const char* pair = std::strchr(text + i + 1, '$');
            if (!pair)
            {
                error = "$不配对";
                break;
            }
            if (open)
            {
                error = "变量中间出现 $";
                break;
            }
            // The leading '$' stays in the word and the closing one is dropped. That first
            // character is how the DoAct branch tells a variable from a number.
            const size_t close = static_cast<size_t>(pair - text);
            args.emplace_back(text + i, close - i);
            i = close + 1;
        }
        else if (c == ',')
        {
            // With no word open nothing is added, so empty parameters vanish: "a,,b" gives two
            // words, and later parameters move up a place.
            if (open)
                args.emplace_back(text + start, i - start);
            open = false;
            ++i;
        }
        else if (c == ';')
        {
            if (open)
                args.emplace_back(text + start, i - start);
            open = false;
            if (i + 1 >= len)
            {
                error = ";后面没有数据了";
                break;
            }
            // The first ';' ends the parse; whatever follows the number is ignored, and text
            // without digits gives 0.
            duration = std::atoi(text + i + 1);
            return true;
        }
        else
        {
            if (!open)
            {
                open = true;
                start = i;
            }
            ++i;
        }
    }
    if (error)
    {
        NoteBox("Act sytex error!\n%s\n%s", text, error);
        return false;
    }
    // The last word has no separator behind it, so it is closed here.
    if (open)
        args.emplace_back(text + start, len - start);
    return true;
}

// Null comes back for empty text, a syntax error, text without words and a command that builds no
// step. The new record is not adopted here: under an open Scope it is the block's pending step,
// and the caller must have it adopted before making another.
AIAction* AIAction::CreateAction(AIConfig* config, const char* text)
{
    if (!text || !*text)
        return nullptr;
    int duration = -1;
    std::vector<std::string> words;
    if (!SplitActStr(text, duration, words) || words.empty())
        return nullptr;
    std::string command = std::move(words.front());
    words.erase(words.begin());
    AIAction* action = _CreateActionFromStr(config, command, words);
    if (action)
        action->duration = duration;
    return action;
}

namespace
{
// Slightly smaller than kPi / 180. TurnDir uses it and SetDir the same digits, while the other
// angle commands use kPi; merging them would shift the stored angles a little.
constexpr float kDegToRadLegacy = 3.14159f / 180.0f;
constexpr float kPi = 3.1415927f;

int I(const std::string& s)
{
    return std::atoi(s.c_str());
}
float F(const std::string& s)
{
    return static_cast<float>(std::atof(s.c_str()));
}
// Does not check the size: the caller must know that first + 3 words are there.
AIVec3 V(const std::vector<std::string>& a, size_t first)
{
    return AIVec3{F(a[first]), F(a[first + 1]), F(a[first + 2])};
}

bool Is(const std::string& word, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (word == n)
            return true;
    return false;
}

// Returns null so that a branch can log and refuse in one statement.
AIAction* Unknown(const std::string& word)
{
    Log("AIAction::AIAction 不认识的动作定义%s", word.c_str());
    return nullptr;
}

// One record type serves several commands, so the kind and the instant flag are given here and
// tell them apart.
template <class T> T* Make(AIActKind kind, uint8_t instant)
{
    T* t = new T;
    t->kind = kind;
    t->instant = instant;
    return t;
}

// Picks the form by the number of words: three are a point, two an angle and a distance or "rand"
// with a radius, one is "rand". A single word other than "rand" leaves pos unchanged and still
// counts as good; countOk turns false only for a count that fits no form.
void ReadPos(AIActPos& pos, const std::vector<std::string>& a, bool allowRadius, bool& countOk)
{
    const size_t n = a.size();
    countOk = true;
    if (n == 1)
    {
        if (a[0] == "rand")
        {
            pos.mode = 2;
            pos.random = 1;
            pos.polarDist = -1.0f;
        }
    }
    else if (n == 2 && allowRadius)
    {
        if (a[0] == "rand")
        {
            pos.mode = 2;
            pos.random = 1;
            pos.randomRadius = F(a[1]);
        }
        else
        {
            pos.mode = 1;
            // Kept as written, without the conversion to radians that SetDir and TurnDir make.
            pos.polarAngle = F(a[0]);
            pos.polarDist = F(a[1]);
        }
    }
    else if (n == 3)
    {
        pos.mode = 0;
        pos.localPos = V(a, 0);
    }
    else
    {
        countOk = false;
    }
}
} // namespace

// Builds the record for one command; names are matched exactly, case included. Each branch checks
// its own count: some refuse with null when words are missing, while others still build the step
// and leave the fields they could not read at their defaults.
AIAction* AIAction::_CreateActionFromStr(AIConfig* config, const std::string& cmd,
                                         std::vector<std::string>& a)
{
    // One closing "*" is dropped before counting, so "SetPos,1,2,3,*" still has three parameters.
    if (!a.empty() && a.back() == "*")
        a.pop_back();
    const size_t n = a.size();

    if (Is(cmd, {"DoAct", "DoActNow", "DoActRotK"}))
    {
        if (n < 1)
            return Unknown(cmd);
        int id = -1;
        if (config)
            id = config->FindActByName(a[0].c_str());
        // The name lookup goes first, and -1 from it counts as not found; the word is then read as
        // a number. A name that is neither found nor numeric becomes 0 and is refused below.
        if (id == -1)
            id = I(a[0]);
        if (id == 0)
        {
            Log("DoAct 参数不对，数据库[%s]中不存在动作 %s", config ? config->GetDbName() : "", a[0].c_str());
            return nullptr;
        }
        auto* act = new AIActDoAct;
        act->actId = id;
        act->now = cmd == "DoActNow" ? 1 : 0;
        if (n == 2)
        {
            // The variable test comes first, so "$x" is taken as a name even for DoActRotK; substr
            // drops the sign and keeps "x".
            if (a[1][0] == '$')
                act->actParamVar = a[1].substr(1);
            else if (cmd == "DoActRotK")
            {
                act->rotFactor = F(a[1]);
                act->actParam = 0;
            }
            else
                act->actParam = I(a[1]);
        }
        return act;
    }
    if (cmd == "SetPos")
    {
        auto* act = new AIActSetPos;
        if (n == 1)
        {
            if (a[0] == "rand")
            {
                act->pos.mode = 2;
                act->pos.random = 1;
                act->pos.polarDist = -1.0f;
            }
        }
        else if (n == 3)
        {
            act->pos.mode = 0;
            act->pos.localPos = V(a, 0);
            // V has already read "nc" as 0, so "SetPos,10,nc,20" stores (10, 0, 20), and this flag
            // marks that the middle value was not given.
            if (a[1] == "nc")
                act->keepHeight = 1;
        }
        else
        {
            // A wrong count is only logged; the step is still returned, with pos at its defaults.
            Log("AIAction::AIAction SetPos 参数个数不对 ");
        }
        return act;
    }
    if (cmd == "SetDir")
    {
        auto* act = new AIActSetDir;
        // One parameter is an angle in degrees, stored in radians (90 becomes about 1.5708); three
        // are a point. Other counts keep the defaults.
        if (n == 1)
        {
            act->useAngle = 1;
            act->angle = F(a[0]) * 3.14159f / 180.0f;
        }
        else if (n == 3)
        {
            act->useAngle = 0;
            act->dirPoint = V(a, 0);
        }
        return act;
    }
    if (cmd == "AdjDir")
    {
        auto* act = new AIActAdjDir;
        // Five parameters are the two numbers plus a full offset, which starts at index 2; other
        // counts leave the record at its defaults.
        if (n == 2 || n == 5)
        {
            act->adjA = I(a[0]);
            act->adjB = I(a[1]);
            act->useOffset = n == 5 ? 1 : 0;
            if (n == 5)
                act->offset = V(a, 2);
        }
        return act;
    }
    if (Is(cmd, {"MovPos", "MovPosNoTurn", "MovPosDNoTurn", "MovPosAf"}))
    {
        auto* act = new AIActMovPos;
        act->turn = (cmd == "MovPos" || cmd == "MovPosAf") ? 1 : 0;
        act->moveStyle = cmd == "MovPosDNoTurn" ? 0 : (cmd == "MovPosAf" ? 2 : 1);
        bool countOk = true;
        ReadPos(act->pos, a, true, countOk);
        if (!countOk)
            Log("AIAction::AIAction MovPos 参数个数不对 ");
        return act;
    }
    if (cmd == "FacePos")
    {
        if (n < 3)
            return Unknown(cmd);
        auto* act = new AIActFacePos;
        act->localPos = V(a, 0);
        act->tolerance = 0.0f;
        if (n >= 4)
            act->tolerance = F(a[3]);
        if (n >= 5)
            act->turnActId = I(a[4]);
        return act;
    }
    if (cmd == "CloseObj")
    {
        auto* act = new AIActCloseObj;
        if (n >= 1)
            act->dist = F(a[0]);
        if (n >= 2)
            act->closeMode = I(a[1]);
        return act;
    }
    if (cmd == "LeaveObj")
    {
        auto* act = new AIActLeaveObj;
        if (n == 1)
        {
            if (a[0] == "max")
                act->toMax = 1;
            else
                act->dist = F(a[0]);
        }
        return act;
    }
    if (cmd == "FaceTarget")
    {
        auto* act = new AIActFaceTarget;
        if (n >= 1)
            act->faceParam = I(a[0]);
        act->tolerance = 0.0f;
        if (n >= 2)
            act->tolerance = F(a[1]);
        return act;
    }
    if (cmd == "TurnDir")
    {
        if (n < 1)
            return Unknown(cmd);
        auto* act = Make<AIActAngle>(AIAct_TurnDir, 1);
        act->angle = F(a[0]) * kDegToRadLegacy;
        return act;
    }
    if (cmd == "FaceToAValidDir")
    {
        if (n < 1)
            return Unknown(cmd);
        auto* act = Make<AIActDist>(AIAct_FaceToAValidDir, 0);
        act->SetName("FaceToAValidDir");
        act->dist = F(a[0]);
        return act;
    }
    if (cmd == "SurroundObj")
    {
        auto* act = new AIActDist;
        act->ApplyPreset(5);
        if (n == 1)
            act->dist = F(a[0]);
        return act;
    }
    // Known commands that build no step: null as for a refused one, but without Unknown's log
    // line.
    if (cmd == "RestoreTili" || cmd == "UseNuQi")
        return nullptr;
    if (cmd == "Target")
    {
        auto* act = new AIActTarget;
        if (n >= 1)
            act->ruleId = I(a[0]);
        return act;
    }
    if (cmd == "Near")
    {
        auto* act = Make<AIActDist>(AIAct_Near, 1);
        act->SetName("Near");
        // A missing number becomes -1, and the block's fold takes it into nearDist like any other
        // value.
        act->dist = n >= 1 ? F(a[0]) : -1.0f;
        return act;
    }
    if (cmd == "RushTurnAng")
    {
        auto* act = Make<AIActAngle>(AIAct_RushTurnAng, 1);
        act->SetName("RushTurnAng");
        // Without a parameter the angle is a quarter turn, pi / 2 in radians.
        act->angle = n >= 1 ? F(a[0]) * kPi / 180.0f : 1.5707964f;
        return act;
    }
    if (cmd == "UseAct")
    {
        auto* act = new AIActUseAct;
        for (const std::string& s : a)
            act->actIds.push_back(I(s));
        return act;
    }
    if (cmd == "LookAtTar")
    {
        auto* act = new AIActLookAtTar;
        if (n >= 2)
        {
            // Only a number above 0 enables, here and for ChuanQiang; SwitchG, SwitchCd, SwitchAtk
            // and Fade take any nonzero number, so -1 is off here and on there.
            act->enable = I(a[0]) > 0 ? 1 : 0;
            act->lookParam = I(a[1]);
        }
        return act;
    }
    if (cmd == "RunFun")
    {
        auto* act = new AIActRunFun;
        if (n >= 1)
            act->funName = a[0];
        return act;
    }
    if (cmd == "MapFun" || cmd == "ShowEffect")
        return nullptr;
    if (cmd == "Rush" || cmd == "RushAf")
    {
        auto* act = new AIActRush;
        if (n >= 2)
        {
            act->rushActId = I(a[0]);
            act->minTime = I(a[1]);
        }
        if (n >= 3)
            act->rushValue = F(a[2]);
        act->moveStyle = cmd == "Rush" ? 1 : 2;
        return act;
    }
    if (cmd == "ToArea")
    {
        auto* act = new AIActToArea;
        // The area needs its id and three coordinates together; with fewer words none is read, yet
        // the step is still made with the timeout of 2000.
        if (n >= 4)
        {
            act->areaId = I(a[0]);
            act->areaPos = V(a, 1);
        }
        act->timeout = n >= 5 ? I(a[4]) : 2000;
        return act;
    }
    if (cmd == "TurnRate" || cmd == "FrontDir")
    {
        // Both are instant angle settings, so Code hands their radians to the block, where they
        // can join the fold.
        auto* act = Make<AIActAngle>(cmd == "TurnRate" ? AIAct_TurnRate : AIAct_FrontDir, 1);
        if (n >= 1)
            act->angle = F(a[0]) * kPi / 180.0f;
        return act;
    }
    if (cmd == "ChuanQiang")
    {
        auto* act = Make<AIActSwitch>(AIAct_ChuanQiang, 1);
        if (n >= 1)
            act->enable = I(a[0]) > 0 ? 1 : 0;
        return act;
    }
    if (cmd == "SwitchG" || cmd == "SwitchCd")
    {
        auto* act = Make<AIActSwitch>(cmd == "SwitchG" ? AIAct_SwitchG : AIAct_SwitchCd, 1);
        if (n >= 1)
            act->enable = I(a[0]) != 0 ? 1 : 0;
        return act;
    }
    if (cmd == "SwitchAtk" || cmd == "Fade")
    {
        auto* act = Make<AIActSwitch>(cmd == "SwitchAtk" ? AIAct_SwitchAtk : AIAct_Fade, 1);
        // With a single word neither field is read, not even the switch.
        if (n >= 2)
        {
            act->enable = I(a[0]) != 0 ? 1 : 0;
            act->value = I(a[1]);
        }
        return act;
    }
    if (cmd == "AddHate")
    {
        auto* act = new AIActAddHate;
        if (n == 2)
        {
            act->objId = I(a[0]);
            act->hate = F(a[1]);
        }
        return act;
    }
    if (cmd == "TargetID")
    {
        auto* act = new AIActTargetID;
        if (n >= 1)
            act->objId = I(a[0]);
        return act;
    }
    if (cmd == "RunAway" || cmd == "Runaway")
        return Make<AIAction>(AIAct_RunAway, 1);
    if (cmd == "DecisionMode")
    {
        auto* act = new AIActDecisionMode;
        if (n >= 1)
            act->mode = I(a[0]);
        return act;
    }
    // Each branch above returns, so only a command that matched no name gets here.
    return Unknown(cmd);
}
