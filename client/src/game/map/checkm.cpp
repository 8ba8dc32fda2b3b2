/*
 * Keeps the armed check points in the order they were added and lets each fire at most once. Add
 * stamps a point with the clock, and Expire compares that stamp with the lifetime. inCheckp
 * doesn't look at the age, so the owner must run Expire first if a point past its time is not to
 * fire.
 */
#include "game/map/checkm.h"

#include <algorithm>
#include <cmath>

#include "system.h"
#include "ixprobe.h"

void CheckM::Add(const Record& record)
{
    Record copy = record;
    copy.addTime = System::currentTimeMillis();
    m_records.push_back(copy);
}

void CheckM::Expire()
{
    const int64_t now = System::currentTimeMillis();
    // A record added at 1000 with lifetime 500 survives at 1499 and goes at 1500.
    std::erase_if(m_records, [now](const Record& r) { return now - r.addTime >= int64_t(r.lifetime); });
}

void CheckM::RemoveById(int32_t id)
{
    std::erase_if(m_records, [id](const Record& r) { return r.id == id; });
}

int32_t CheckM::inCheckp(int32_t type, const K3Vector3& position, int32_t subject)
{
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
    {
        if (it->type != type || it->subject != subject)
            continue;
        const float dx = it->position.x - position.x;
        const float dy = it->position.y - position.y;
        const float dz = it->position.z - position.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The edge counts as inside: an offset of (3, 4, 0) fires a radius of 5.
        if (it->radius >= distance)
        {
            if (ixprobe* probe = ixprobe::getInstance())
                probe->trace("CheckM::inCheckp 检测机触发 检测类型:[%d],检测到的距离:[%f]\n", type,
                             double(distance));
            // The result is read before the erase, which invalidates the iterator; returning at
            // once keeps the loop from using it.
            const int32_t result = it->result;
            m_records.erase(it);
            return result;
        }
    }
    return -1;
}
