#pragma once
// CheckM: the trigger check points the server arms on the current map. Each
// point watches one subject for one kind of check for a limited time; the
// first point a subject enters fires once, is removed, and its result goes
// back to the server. A plain class; its owner (the logic map) runs the
// expiry itself. Main thread only.
#include <cstdint>
#include <vector>

#include "k3vector.h"

class CheckM
{
public:
    struct Record
    {
        int32_t tag = 0; // the creator's; not read here
        int32_t id = 0;  // the removal key
        int32_t type = 0;
        K3Vector3 position{0, 0, 0};
        int32_t subject = 0; // compared for equality only
        int32_t result = 0;  // what a firing answers
        float radius = 0;
        int32_t lifetime = 0; // ms
        int64_t addTime = 0;  // ms, stamped by Add
    };

    // A copy is appended, stamped with the process clock.
    void Add(const Record& record);
    // Drops every record whose age (now - addTime) has reached its lifetime.
    void Expire();
    void RemoveById(int32_t id);
    void Clear() { m_records.clear(); }
    int Count() const { return int(m_records.size()); }
    bool Empty() const { return m_records.empty(); }
    // The first record (in list order) of that type and subject whose
    // radius reaches the position fires: it is removed and its result
    // answered. -1 when none fires.
    int32_t inCheckp(int32_t type, const K3Vector3& position, int32_t subject);

    const std::vector<Record>& Records() const { return m_records; }

private:
    std::vector<Record> m_records;
};
