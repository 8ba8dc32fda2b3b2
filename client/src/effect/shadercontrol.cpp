/*
 * Loads tracks of timed ramps and works out their value at a given moment. Init or AddStage fills
 * the list, Start sets the clock, and GetValue then reads the track, calling Advance once the
 * front stage has run out. Init leaves the track stopped, so Start must follow it. Whatever
 * changes the list must also refresh m_front, because the quick path in GetValueAt reads that copy
 * and not the list.
 */
#include "shadercontrol.h"

#include <map>
#include <string>

#include "gamestatic/gamestatic.h"
#include "system.h"
#include "tbdata.h"
#include "util/runtables.h"
#include "winmsgbox.h"

namespace
{
// The stages read per table track id; filled on a first successful read and
// kept for the run: the next run reads its own table.
std::map<int, std::vector<ShaderStage>>& stageCache()
{
    static std::map<int, std::vector<ShaderStage>> cache;
    return cache;
}
// Only the registration made by the initializer counts; the flag itself is not read.
[[maybe_unused]] const bool stagesReleased = ksc::releaseAtRunEnd([] { stageCache().clear(); });
int g_selects = 0;
} // namespace

// A ramp from 1 to 0 in 500 ms has a rate of -0.002 per ms.
ShaderStage::ShaderStage(float start, float end, int duration)
    : fStart(start), fEnd(end), iDuration(duration), fRate((end - start) / float(duration))
{
}

int ShaderControl::SelectCount()
{
    return g_selects;
}

void ShaderControl::ClearCacheForTest()
{
    stageCache().clear();
}

bool ShaderControl::Init(int id)
{
    if (id == -1)
        return false;
    m_stages.clear();
    m_startTime = 0;

    // Done by hand here because the failing exits below skip SyncFront; the copy must not outlive
    // the emptied list.
    m_front = ShaderStage();
    auto cached = stageCache().find(id);
    if (cached != stageCache().end())
    {
        m_stages = cached->second;
        SyncFront();
        return true;
    }

    ++g_selects;
    const std::string sql =
        std::string("SELECT * FROM ") + "shadercontrol" + " WHERE " + "id" + "=" + std::to_string(id);
    TBDATA::CDBTable table;
    table.Select(CGameStatic::kClientDb, sql.c_str(), nullptr, true);
    const int count = table.GetRowCount();
    if (count < 1)
        return false;

    // Collected in a local list, so a failure halfway leaves neither a partial track nor a partial
    // cache entry. Failures aren't cached, and the next Init with that id selects again.
    std::vector<ShaderStage> stages;
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        if (!row || !row->IsValid())
            continue;
        // Rows must arrive in stage order: the third row has to carry the number 3.
        if (row->GetInt(2) != i + 1)
        {
            const std::string text = "effect shadercontrol阶段数校对出现错误 id " + std::to_string(id);
            MessageBoxA(nullptr, text.c_str(), "错误", MB_OK);
            return false;
        }
        stages.emplace_back(row->GetFloat(3), row->GetFloat(4), row->GetInt(5));
    }
    // The cache takes its copy before the move below, which empties the local list.
    stageCache()[id] = stages;
    m_stages = std::move(stages);
    SyncFront();
    return true;
}

void ShaderControl::AddStage(int number, float start, float end, int duration)
{
    if (number == 1)
        m_stages.clear();
    else if (number != int(m_stages.size()) + 1)
    {
        const std::string text = "设置阶段错误,阶段：" + std::to_string(number);
        MessageBoxA(nullptr, text.c_str(), "错误", MB_OK);
        return;
    }
    m_stages.emplace_back(start, end, duration);
    SyncFront();
}

void ShaderControl::Start()
{
    const int64_t now = System::currentTimeMillis();
    m_startTime = now != 0 ? now : 1;
}

// Unlike Init, this also clears the loop flag.
void ShaderControl::Reset()
{
    m_startTime = 0;
    m_loop = 0;
    m_stages.clear();
    SyncFront();
}

bool ShaderControl::GetValue(float* value)
{
    return GetValueAt(System::currentTimeMillis(), value);
}

// Expects a list that isn't empty. Without a loop, stages of 100 and 200 ms at 250 ms drop the
// first, leaving 150 ms in the second.
bool ShaderControl::Advance(int64_t elapsed, float* value)
{
    // A looping track goes round whole cycles at once; one whose cycle does
    // not move time forward (no stage holds: durations 0 or below) would go
    // round for ever, so it gives up after one pass, its stages in order.
    size_t passed = 0;
    int64_t cycleStart = elapsed;
    for (;;)
    {
        // A copy, since the erase and push_back below would invalidate a reference.
        const ShaderStage stage = m_stages.front();
        if (elapsed < int64_t(stage.iDuration))
        {
            SyncFront();
            if (value)
                *value = stage.fStart + float(elapsed) * stage.fRate;
            return true;
        }
        elapsed -= stage.iDuration;
        // The start time grows by what elapsed loses, so their sum stays the moment asked for.
        m_startTime += stage.iDuration;
        m_stages.erase(m_stages.begin());
        if (!m_loop)
        {
            if (m_stages.empty())
            {
                SyncFront();
                return false;
            }
            continue;
        }
        m_stages.push_back(stage);
        if (++passed < m_stages.size())
            continue;
        const int64_t cycle = cycleStart - elapsed;
        if (cycle <= 0)
        {
            SyncFront();
            return false;
        }
        // With looping stages of 100 and 200 ms at 950 ms, the first pass leaves 650 and a cycle
        // of 300. Two cycles, 600 ms, are skipped, and the remaining 50 ms fall in the first
        // stage.
        const int64_t skipped = (elapsed / cycle) * cycle;
        elapsed -= skipped;
        m_startTime += skipped;
        passed = 0;
        cycleStart = elapsed;
    }
}
