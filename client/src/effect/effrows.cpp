#include "effect/effrows.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "effect/effitems.h"

namespace
{
// A slot's track at frame time t as SubEffect::Update and
// ShaderControl::GetValueAtFrame read it (the stage's time since its start,
// a frame time before it counting as the start; the sub-effect's own since
// its start for its life), × 255 and truncated as EffTrackColor does. False
// past the stage or the life.
inline bool SlotValue(const SubEffSlot& slot, uint32_t t, int32_t& value)
{
    const int32_t since = int32_t(t - slot.nTrackStart);
    const int32_t inStage = since > 0 ? since : 0;
    if (!(inStage < slot.nDuration) || static_cast<int>(t - slot.nStart) > slot.nLifeLast)
        return false;
    value = static_cast<int>((slot.fFrom + float(inStage) * slot.fRate) * 255.0f);
    return true;
}

// How many frame times from now on read value again, within the stage and
// the life (at least 1: now itself). Every step of the reading is monotone
// in the frame time while no difference wraps and the value stays in
// range, so a later time that reads the same value vouches for every time
// between: the look goes ahead in doubling steps.
uint32_t StableSpan(const SubEffSlot& slot, uint32_t now, int32_t value)
{
    constexpr uint32_t kLongest = 1u << 20;
    constexpr int32_t kInRange = 1 << 30;
    constexpr int32_t kNoWrap = INT32_MAX - int32_t(kLongest);
    if (value <= -kInRange || value >= kInRange || int32_t(now - slot.nTrackStart) >= kNoWrap ||
        static_cast<int>(now - slot.nStart) >= kNoWrap)
        return 1;
    uint32_t span = 1;
    for (uint32_t ahead = 1; ahead <= kLongest; ahead *= 2)
    {
        int32_t later = 0;
        if (!SlotValue(slot, now + ahead, later) || later != value)
            break;
        span = ahead + 1;
    }
    return span;
}
} // namespace

// ---- the fading rows ----

void SubEffRowList::Grow()
{
    const uint32_t capacity = m_nCapacity * 2;
    auto grown = std::make_unique<uint32_t[]>(capacity);
    std::copy(m_pData, m_pData + m_nSize, grown.get());
    m_heap = std::move(grown);
    m_pData = m_heap.get();
    m_nCapacity = capacity;
}

void SubEffRowList::erase(size_t index)
{
    if (index >= m_nSize)
        return;
    std::copy(m_pData + index + 1, m_pData + m_nSize, m_pData + index);
    --m_nSize;
}

bool SubEffRows::Frame(SubEffSlot& slot, uint32_t now)
{
    if (!slot.bDirty && uint32_t(now - slot.nFrom) < slot.nSpan)
        return true;
    int32_t value = 0;
    if (!SlotValue(slot, now, value))
        return false;
    const uint8_t byte = uint8_t(value);
    if (byte != slot.nLast || slot.bDirty)
    {
        // A fade's colour goes into the model and its materials take it at
        // their next use; after anything else touched the model (a new
        // model file, another colour) both are written at once, as the
        // sub-effect does.
        if (slot.bDirty)
        {
            slot.pModel->WriteFade(byte);
            slot.bDirty = 0;
        }
        else
            slot.pModel->StoreFade(byte);
        slot.nLast = byte;
    }
    // A value that held since the last look may hold a while: how long is
    // looked up once. A fade that moves every frame is not looked ahead
    // and keeps no window.
    if (value == slot.nValue)
    {
        slot.nSpan = StableSpan(slot, now, value);
        slot.nFrom = now;
    }
    else
    {
        slot.nSpan = 0;
        slot.nValue = value;
    }
    return true;
}

void SubEffRows::RunRows(unsigned now)
{
    // Nothing in a row's frame adds or removes rows. A row past its stage
    // or life is the sub-effect's in this walk, which refreshes it.
    uint32_t quiet = UINT32_MAX;
    for (SubEffSlot& slot : m_rows)
        if (slot.bSteady)
        {
            if (!Frame(slot, now))
            {
                quiet = 0;
                continue;
            }
            const uint32_t into = uint32_t(now - slot.nFrom);
            quiet = into < slot.nSpan ? std::min(quiet, slot.nSpan - into) : 0;
        }
    m_nQuietFrom = now;
    m_nQuietSpan = quiet;
}

uint32_t SubEffRows::FramesLeft(const SubEffSlot& slot, uint32_t now)
{
    // The frame times now + d that SlotValue still reads (no difference
    // wraps before the stage's or the life's end).
    const int32_t since = int32_t(now - slot.nTrackStart);
    const int64_t stageLeft = int64_t(slot.nDuration) - (since > 0 ? since : 0);
    const int64_t lifeLeft = int64_t(slot.nLifeLast) - static_cast<int>(now - slot.nStart) + 1;
    const int64_t left = std::min(stageLeft, lifeLeft);
    return left <= 0 ? 0u : left >= int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(left);
}
