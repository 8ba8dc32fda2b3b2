// Key-time tables: the lookup, building, and the XBC and flat forms.
//
// Loaders read into a table of their own and hand its keys over only when
// every check passed, so a refused table leaves the one it was meant to
// replace as it was. Counts are checked against the bytes that hold the
// keys before anything is allocated.
#include "model/keytime.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "modelio.h"

namespace k3d::model
{
namespace
{
// The checks every stored table passes: times that do not descend, made
// relative to the first key, and a Duration that is not beyond the last.
bool RebaseTimes(uint32_t* times, uint32_t count, uint32_t duration)
{
    for (uint32_t i = 1; i < count; ++i)
        if (times[i] < times[i - 1])
            return false;
    const uint32_t first = times[0];
    for (uint32_t i = 0; i < count; ++i)
        times[i] -= first;
    return duration <= times[count - 1];
}

// "Version" 1, the only form there is.
bool IsVersion1(const XbcNode* node)
{
    int32_t version = 0;
    return node->GetValueI("Version", version) && version == 1;
}
} // namespace

_KeyTime::_KeyTime(const _KeyTime& src) : Duration(src.Duration), FrameCount(src.FrameCount)
{
    if (src.KeyCount && src.Times && CreateTimes(src.KeyCount))
        std::memcpy(Times, src.Times, size_t(KeyCount) * 4);
}

_KeyTime& _KeyTime::operator=(const _KeyTime& src)
{
    if (this == &src)
        return *this;
    FinalCleanup();
    Duration = src.Duration;
    FrameCount = src.FrameCount;
    if (src.KeyCount && src.Times && CreateTimes(src.KeyCount))
        std::memcpy(Times, src.Times, size_t(KeyCount) * 4);
    return *this;
}

_KeyTime::~_KeyTime()
{
    FinalCleanup();
}

void _KeyTime::FinalCleanup()
{
    Duration = 0;
    FrameCount = 0;
    DeleteObjects();
}

void _KeyTime::DeleteObjects()
{
    KeyCount = 0;
    K3D_FREE_ARRAY(Times);
}

void _KeyTime::__SetDurationFrame(uint32_t duration, uint32_t frameCount)
{
    Duration = duration;
    FrameCount = frameCount;
}

uint32_t* _KeyTime::CreateTimes(uint32_t count)
{
    if (count == KeyCount && Times)
        return Times;
    DeleteObjects();
    Times = K3D_ALLOC_ARRAY(uint32_t, count);
    KeyCount = Times ? count : 0;
    return Times;
}

int _KeyTime::GetTweenTimeParam(int64_t time, TweenParam& out) const
{
    if (KeyCount <= 1 || Duration == 0 || !Times)
    {
        out = TweenParam{0, 0, 1.0f};
        return 1;
    }
    // The cycle is formed in 64 bits, so a Duration of 0xFFFFFFFF wraps as
    // well; the remainder is taken into [0, Duration] for negative times too.
    const int64_t cycle = int64_t(Duration) + 1;
    int64_t wrapped = time % cycle;
    if (wrapped < 0)
        wrapped += cycle;
    const uint32_t t = uint32_t(wrapped);

    const uint32_t* begin = Times;
    const uint32_t* end = begin + KeyCount;
    const uint32_t* at = std::lower_bound(begin, end, t);
    // A loaded table always finds a key, and finds key 0 only on an exact
    // hit; a table a caller built may not, and then answers its nearest end.
    if (at == end)
    {
        out = TweenParam{KeyCount - 1, KeyCount - 1, 1.0f};
        return 1;
    }
    const uint32_t i = uint32_t(at - begin);
    if (*at == t || i == 0)
    {
        out = TweenParam{i, i, 1.0f};
        return 1;
    }
    const uint32_t before = Times[i - 1];
    out.from = i - 1;
    out.to = i;
    out.fraction = float(double(t - before) / double(*at - before));
    return 1;
}

void _KeyTime::Adopt(_KeyTime& loaded)
{
    DeleteObjects();
    Duration = loaded.Duration;
    FrameCount = loaded.FrameCount;
    KeyCount = loaded.KeyCount;
    Times = loaded.Times;
    loaded.KeyCount = 0;
    loaded.Times = nullptr;
}

int _KeyTime::Load(XbcNode* node)
{
    if (!node)
        return 0;
    try
    {
        if (!IsVersion1(node))
            return 0;
        _KeyTime loaded;
        node->GetValueDW("Duration", loaded.Duration);
        node->GetValueDW("FrameCount", loaded.FrameCount);
        uint32_t count = 0;
        node->GetValueDW("KeyCount", count);
        if (count == 0)
            return 0;
        io::DataBlock block(node);
        if (!block.Holds(uint64_t(count) * 4) || !loaded.CreateTimes(count))
            return 0;
        std::memcpy(loaded.Times, block.Data(), size_t(count) * 4);
        if (!RebaseTimes(loaded.Times, count, loaded.Duration))
            return 0;
        Adopt(loaded);
        return 1;
    }
    catch (const std::exception&)
    {
        // A value of the wrong kind.
        return 0;
    }
}

int _KeyTime::PreLoad(XbcNode* node)
{
    if (!node)
        return 0;
    try
    {
        if (!IsVersion1(node))
            return 0;
        uint32_t duration = 0, frames = 0;
        node->GetValueDW("Duration", duration);
        node->GetValueDW("FrameCount", frames);
        Duration = duration;
        FrameCount = frames;
        return 1;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

int _KeyTime::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    node->SetValueI("Version", 1);
    node->SetValueDW("Duration", Duration);
    node->SetValueDW("FrameCount", FrameCount);
    node->SetValueDW("KeyCount", KeyCount);
    if (KeyCount == 0)
        return 1;
    return Times && io::WriteAll(node->m_data, Times, uint64_t(KeyCount) * 4);
}

int _KeyTime::Load(VMemoryReader& reader)
{
    // Each field takes what is left of it; a header cut short reads zeros.
    _KeyTime loaded;
    uint32_t count = 0;
    reader.Read(&loaded.Duration, 4);
    reader.Read(&loaded.FrameCount, 4);
    reader.Read(&count, 4);
    if (count == 0 || uint64_t(count) * 4 > reader.Left() || !loaded.CreateTimes(count))
        return 0;
    reader.Read(loaded.Times, count * 4);
    if (!RebaseTimes(loaded.Times, count, loaded.Duration))
        return 0;
    Adopt(loaded);
    return 1;
}

int _KeyTime::PreLoad(VMemoryReader& reader)
{
    Duration = 0;
    FrameCount = 0;
    reader.Read(&Duration, 4);
    reader.Read(&FrameCount, 4);
    return 1;
}

int _KeyTime::Save(VFile_Base& file) const
{
    const uint32_t head[3] = {Duration, FrameCount, KeyCount};
    if (!io::WriteAll(file, head, sizeof head))
        return 0;
    if (KeyCount == 0)
        return 1;
    return Times && io::WriteAll(file, Times, uint64_t(KeyCount) * 4);
}
} // namespace k3d::model
