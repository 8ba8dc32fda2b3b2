// AttackState: reading the attack windows and opening and closing them.
#include "attackstate.h"

#include <cstring>

#include "gamelib/fsm/statescript.h"
#include "ihitbody.h"
#include "item.h"
#include "ixprobe.h"
#include "qfxnativeobjects.h"
#include "system.h"

namespace
{
ixprobe* probe()
{
    return ixprobe::getInstance();
}

constexpr int kColPartId = 1;
constexpr int kColStart = 4;
constexpr int kColEnd = 5;
constexpr int kColKind = 14;
constexpr int kColParts = 20;
constexpr int kColStateScript = 6;
// Closing is due this many ms before the window's end.
constexpr int32_t kCloseEarly = 10;

// Only whether a name can be found matters here; the name is dropped and the receiver gets the
// whole script text. A null script counts as no emitter.
bool parsesAsEmitter(const char* script)
{
    std::string name;
    return script && ksc::fsm::FindEmitterName(script, name);
}

// Empty pieces are skipped, so "3,,-1," gives 3 and -1. A piece that is not a number gives 0
// through strtol, and null or empty text gives an empty list.
std::vector<int32_t> splitInts(const char* text)
{
    std::vector<int32_t> out;
    if (!text)
        return out;
    const char* p = text;
    while (*p)
    {
        while (*p == ',')
            ++p;
        if (!*p)
            break;
        const char* piece = p;
        while (*p && *p != ',')
            ++p;
        out.push_back(int32_t(std::strtol(std::string(piece, p).c_str(), nullptr, 10)));
    }
    return out;
}

int32_t nowMs()
{
    return int32_t(System::currentTimeMillis());
}
} // namespace

// The conditions and the matrix are copied, so the result does not lean on the record, which
// OpenWindow goes on changing from part to part.
HitData AttackState::ToHitData(const AttackBoxData& record)
{
    HitData d;
    d.word0 = record.act;
    d.boxId = record.partId;
    d.startTime = record.start;
    d.endTime = record.end;
    d.time3 = record.elapsed;
    d.word5 = record.kind;
    d.word6 = record.stateStart;
    d.word7 = record.duration;
    d.word8 = record.mode;
    std::memcpy(d.matrix, record.boxMatrix, sizeof d.matrix);
    d.list = record.conditions;
    return d;
}

void AttackState::ReadAttackData()
{
    m_entries.clear();
    m_emitterScript.clear();
    m_emitterPending = 0;
    // The process rows and the attack rows come from the state's own
    // relation set, so a row count and its rows always agree.
    for (const xref<TBDATA::CDBRow>& row : RelatedRows("stateprcdef"))
    {
        const char* script = row->GetString(1);
        m_emitterScript = script ? script : "";
        if (parsesAsEmitter(script))
        {
            m_emitterPending = 1;
            // The first process row that parses wins. If none does, the text left by the last row
            // is replaced below by the state's own script.
            break;
        }
    }
    if (!m_emitterPending)
    {
        const char* script = RowReady() ? m_pmydbrow->GetString(kColStateScript) : nullptr;
        m_emitterScript = script ? script : "";
        // The text is kept even when it does not parse; m_emitterPending alone decides whether it
        // is used.
        m_emitterPending = parsesAsEmitter(script) ? 1 : 0;
    }
    for (const xref<TBDATA::CDBRow>& row : RelatedRows("stateattackdef"))
    {
        Entry e;
        // The columns hold fractions of the state's duration: 0.25 with a duration of 800 ms gives
        // a start of 200.
        e.start = TruncMs(row->GetFloat(kColStart) * float(m_duration));
        e.end = TruncMs(row->GetFloat(kColEnd) * float(m_duration));
        e.partId = row->GetInt(kColPartId);
        e.kind = row->GetInt(kColKind);
        e.parts = splitInts(row->GetString(kColParts));
        if (xref<TBDATA::CRelateTable> cond = row->GetRelateTable("attcond"))
            cond->GetRelatedRows(e.conditions);
        m_entries.push_back(std::move(e));
    }
    m_entryCount = int32_t(m_entries.size());
}

void AttackState::Update(int32_t frameMs)
{
    KsStateBase::Update(frameMs);
    UpdateAttackBoxes();
}

void AttackState::PlayStateAct()
{
    KsStateBase::PlayStateAct();
    // Runs at each play, because OpenWindow and CloseWindow overwrite the times with -1; without a
    // fresh read the windows of a replayed state would stay shut.
    ReadAttackData();
}

void AttackState::OnSwitchOther()
{
    KsStateBase::OnSwitchOther();
    if (!m_hitBoxes)
        return;
    // Closes what is still open when the state is left early. Windows already closed are skipped
    // by their end of -1, and those not yet opened are disabled as well.
    for (Entry& e : m_entries)
        CloseWindow(e, false);
}

void AttackState::UpdateAttackBoxes()
{
    if (!m_hitBoxes)
        return;
    const int32_t elapsed = TruncMs(m_elapsed);
    for (Entry& e : m_entries)
    {
        // A start of -1 marks a window already opened. The comparison is strict, so a start of 0
        // opens on the first update with time elapsed.
        if (e.start >= 0 && m_elapsed > float(e.start))
            OpenWindow(e, elapsed);
        // An end of 500 closes from 490 on. Opening is tested first, so a long frame that jumps
        // from 190 to 320 over a window of 200 to 300 still opens and arms it before closing it.
        if (e.end > 0 && m_elapsed + float(kCloseEarly) >= float(e.end))
            CloseWindow(e, true);
    }
}

void AttackState::OpenWindow(Entry& e, int32_t elapsed)
{
    AttackBoxData record;
    record.act = m_stateIndex;
    record.partId = e.partId;
    record.start = e.start;
    record.end = e.end;
    record.elapsed = elapsed;
    record.kind = e.kind;
    // Keeps the low 32 bits of the enter time; going through unsigned types makes a large value
    // wrap.
    record.stateStart = int32_t(uint32_t(uint64_t(m_enterTime)));
    record.duration = m_duration;
    record.hitBoxes = m_hitBoxes;
    for (const xref<TBDATA::CDBRow>& c : e.conditions)
        if (c)
            record.conditions.push_back(c->GetInt(1));
    // Opens the entry's own box first, so the record already has a matrix if a projectile or a
    // part of -1 uses it without opening another box.
    OpenBox(record, e.partId);

    // Asked anew for each part, since the answer changes. With partId -1 and parts -1 and 3, the
    // first goes to the projectile, which sets partId to 0 and clears the pending flag; part 3
    // then arms a box.
    const auto projectile = [&] { return m_emitterPending && m_attackTarget && record.partId == -1; };
    if (!e.parts.empty())
    {
        for (int32_t v : e.parts)
        {
            if (projectile())
            {
                HandProjectile(record, e.partId);
                continue;
            }
            record.mode = AttackBoxData::kModeBox;
            // A part of -1 opens no box of its own: the record is handed over with the part and
            // matrix it holds at that point.
            if (v != -1)
            {
                record.partId = v;
                OpenBox(record, v);
                probe()->traceLevel(61000, "攻击盒子打开,partsid:%d, 时间:%d: 数据库:%s 状态:%d\n", e.partId, nowMs(),
                                    TableName(), RowIndex());
            }
            HandToBoxes(record);
        }
    }
    else if (projectile())
        HandProjectile(record, e.partId);
    else
    {
        record.mode = AttackBoxData::kModeBox;
        HandToBoxes(record);
        probe()->traceLevel(61000, "攻击盒子打开,partsid:%d, 时间:%d: 数据库:%s 状态:%d\n", e.partId, nowMs(),
                            TableName(), RowIndex());
    }
    // Marks the window as opened, so later updates do not arm it again.
    e.start = -1;
}

void AttackState::CloseWindow(Entry& e, bool log)
{
    // An end of -1 means already closed, so closing by time and then leaving the state disables
    // the boxes once.
    if (e.end == -1)
        return;
    if (!e.parts.empty())
    {
        for (int32_t v : e.parts)
        {
            if (v == -1)
                m_hitBoxes->EnableBoxes(false, 0);
            else
            {
                m_hitBoxes->EnableBox(v, false);
                if (log)
                    probe()->traceLevel(61000, "攻击盒子关闭,partsid:%d, 时间:%d: 数据库:%s 状态:%d\n", e.partId,
                                        nowMs(), TableName(), RowIndex());
            }
        }
    }
    else
    {
        m_hitBoxes->EnableBox(e.partId, false);
        if (log)
            probe()->traceLevel(61000, "攻击盒子关闭,partsid:%d, 时间:%d: 数据库:%s 状态:%d\n", e.partId, nowMs(),
                                TableName(), RowIndex());
    }
    e.end = -1;
}

void AttackState::OpenBox(AttackBoxData& record, int32_t partId)
{
    m_hitBoxes->EnableBox(partId, true);
    // Without a matrix the record keeps the one it had. Otherwise the rows are laid end to end, so
    // entry 13 is m[3][1], and 12 to 14 are the position traced below.
    if (const D3DXMATRIX* m = m_hitBoxes->GetBoxMatrix(partId, true))
        for (int i = 0; i < 16; ++i)
            record.boxMatrix[i] = m->m[i / 4][i % 4];
    probe()->trace("ssssssss 打开的攻击盒子 = %d 中心位置:x:[%f]y:[%f]z:[%f]\n", partId, record.boxMatrix[12],
                   record.boxMatrix[13], record.boxMatrix[14]);
}

void AttackState::HandToBoxes(const AttackBoxData& record)
{
    const HitData d = ToHitData(record);
    // ArmBox gets the address of a local, valid only until this method returns.
    m_hitBoxes->ArmBox(&d);
}

void AttackState::HandProjectile(AttackBoxData& record, int32_t entryPartId)
{
    // Changes the caller's record: with partId no longer -1, the parts that follow in the same
    // window count as boxes.
    record.partId = 0;
    record.mode = AttackBoxData::kModeProjectile;
    script::VREFT<Item> target(m_attackTarget);
    {
        // The receiver gets a handle, valid for this call only.
        qfx::NativeCallHandle handle(AttackBoxData::kHandleType, &record);
        script::ARGS args;
        args.add(m_emitterScript.c_str());
        args.add(long(handle.handle()));
        target->fun("SetAttackInfo", args);
    }
    probe()->traceLevel(61000, "设置飞行道具攻击,partsid:%d, 时间:%d: 数据库:%s 状态:%d 发射器ID:%s \n", entryPartId,
                        nowMs(), TableName(), RowIndex(), m_emitterScript.c_str());
    // One projectile for each reading of the attack data: later parts and windows arm boxes until
    // ReadAttackData sets the flag again.
    m_emitterPending = 0;
}

const char* AttackState::TableName() const
{
    const char* name = RowReady() ? m_pmydbrow->GetTableName() : nullptr;
    // Never null, because the traces print it with %s.
    return name ? name : "";
}

int32_t AttackState::RowIndex() const
{
    return RowReady() ? m_pmydbrow->GetInt(0) : 0;
}
