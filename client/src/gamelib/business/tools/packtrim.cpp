// Pack tidying on working copies: the merge pass, the move pass, the plan's
// wire form and the stack-limit text.
#include "packtrim.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace
{
// Writes the lowest byte first whatever the host's byte order. The shifts work on an unsigned
// copy, so a negative value goes out in two's complement: -1 becomes four 0xFF bytes.
void put32(std::string& out, int32_t v)
{
    const uint32_t u = uint32_t(v);
    const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
    out.append(b, 4);
}

int32_t toInt(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int64_t v = 0;
    // The cap is applied at every digit, so v never exceeds 2147483648 and the next multiplication
    // by ten cannot overflow 64 bits. The cap sits one above INT32_MAX so that a minus sign can
    // still reach INT32_MIN. "99999999999" gives 2147483647.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t(INT32_MAX) + 1);
    v = negative ? -v : v;
    return int32_t(std::min<int64_t>(v, INT32_MAX));
}
} // namespace

int32_t PackStackLimit(const char* text, int32_t packId)
{
    if (!text)
        return 0;
    const std::string_view t(text);
    int32_t first = 0;
    int32_t index = 0;
    size_t i = 0;
    while (i < t.size())
    {
        // Runs of commas are skipped without raising the index, so empty items don't count: in
        // "20,,99" pack 1 gets 99.
        while (i < t.size() && t[i] == ',')
            ++i;
        size_t j = i;
        while (j < t.size() && t[j] != ',')
            ++j;
        if (j > i)
        {
            const int32_t value = toInt(t.substr(i, j - i));
            if (index == 0)
                first = value;
            if (index == packId)
                return value;
            ++index;
        }
        i = j;
    }
    // Reached when no item's index equals the pack id, which includes a negative id. "20,99" with
    // pack 5 gives 20, and a text of commas alone gives 0.
    return first;
}

void PackTrimWork::Add(const PackTrimRecord& record, int32_t stackLimit)
{
    // Only the first record of an entry sets the limit; a different limit passed with a later one
    // is ignored.
    auto [group, fresh] = groups.try_emplace(record.entryId);
    if (fresh)
        group->second.stackLimit = stackLimit;
    records.push_back(record);
    // The groups and the index keep this raw pointer. It stays valid because appending to a deque
    // doesn't move its elements, but a copy of the whole struct would still point into the
    // source's records.
    PackTrimRecord* r = &records.back();
    group->second.records.push_back(r);
    positions[r->position] = r;
}

void PackTrimWork::Merge()
{
    for (auto& [entry, group] : groups)
    {
        const int64_t limit = group.stackLimit;
        auto& list = group.records;
        for (size_t d = 0; d < list.size();)
        {
            PackTrimRecord* donor = list[d];
            if (donor->count < limit)
            {
                // Receivers are tried from the front, on both sides of the donor. With limit 20
                // and counts 5, 18, 10, the first stack gives 2 to the second and 3 to the third,
                // leaving 20 and 13.
                for (size_t r = 0; r < list.size() && donor->count > 0; ++r)
                {
                    PackTrimRecord* receiver = list[r];
                    if (r == d || receiver->count >= limit)
                        continue;
                    const int64_t room = limit - receiver->count;
                    if (room < donor->count)
                    {
                        receiver->count = int16_t(limit);
                        donor->count = int16_t(donor->count - room);
                        merges.push_back({donor->position, receiver->position, int32_t(room)});
                    }
                    else
                    {
                        receiver->count = int16_t(receiver->count + donor->count);
                        merges.push_back({donor->position, receiver->position, donor->count});
                        donor->count = 0;
                    }
                }
            }
            if (donor->count > 0)
            {
                ++d;
                continue;
            }
            auto at = positions.find(donor->position);
            // A later record added at the same position may have replaced the donor in the index,
            // and its entry must then stay.
            if (at != positions.end() && at->second == donor)
                positions.erase(at);
            // Since d isn't advanced, the next record slides into this slot and becomes the next
            // donor. The record itself stays in the deque, so other pointers hold.
            list.erase(list.begin() + std::ptrdiff_t(d));
        }
    }
}

void PackTrimWork::Compact()
{
    int32_t target = 0;
    for (auto& [entry, group] : groups)
        for (PackTrimRecord* record : group.records)
        {
            // Positions are 16-bit in the rows; a pack never holds more.
            if (target > INT16_MAX)
                return;
            if (record->position != target)
            {
                const int32_t old = record->position;
                moves.push_back({old, target});
                auto there = positions.find(target);
                if (there != positions.end() && there->second != record)
                {
                    // The displaced record takes the vacated position and is handled later from
                    // there. If A stands at 3 and B at 0, moving A writes {3, 0} and puts B at 3.
                    // Each step therefore assumes the ones before it were carried out.
                    there->second->position = int16_t(old);
                    positions[old] = there->second;
                }
                else
                {
                    auto at = positions.find(old);
                    if (at != positions.end() && at->second == record)
                        positions.erase(at);
                }
                record->position = int16_t(target);
                positions[target] = record;
            }
            ++target;
        }
}

std::string PackTrimWork::Message(int32_t packId) const
{
    std::string out;
    // The 12 covers the pack id and the two counts; one merge and one move make 12 + 12 + 8 = 32
    // bytes.
    out.reserve(12 + 12 * merges.size() + 8 * moves.size());
    put32(out, packId);
    put32(out, int32_t(merges.size()));
    for (const MergeStep& m : merges)
    {
        put32(out, m.from);
        put32(out, m.to);
        put32(out, m.amount);
    }
    put32(out, int32_t(moves.size()));
    for (const MoveStep& m : moves)
    {
        put32(out, m.from);
        put32(out, m.to);
    }
    return out;
}
