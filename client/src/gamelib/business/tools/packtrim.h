#pragma once
// Pack tidying's working state: copies of the pack rows grouped by entry, the
// position index, and the merge and move steps of the plan sent to the
// server.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// One working record of pack tidying: a copy of the fields of a pack row.
struct PackTrimRecord
{
    int64_t serial = 0;
    int32_t entryId = 0;
    int16_t position = 0;
    int16_t quality = 0;
    int16_t count = 0;
};

// The records of one entry in pack order, with the entry's stack limit.
struct PackTrimGroup
{
    int32_t stackLimit = 0;
    std::vector<PackTrimRecord*> records;
};

// The working state of one tidying: records (stable addresses), groups by
// entry id, the position index, and the steps written so far.
struct PackTrimWork
{
    struct MergeStep
    {
        int32_t from, to, amount;
    };
    struct MoveStep
    {
        int32_t from, to;
    };

    std::deque<PackTrimRecord> records;
    std::map<int32_t, PackTrimGroup> groups;
    std::unordered_map<int32_t, PackTrimRecord*> positions;
    std::vector<MergeStep> merges;
    std::vector<MoveStep> moves;

    // Creates the entry's group with the limit when it has none yet, then
    // appends the record and enters it at its position.
    void Add(const PackTrimRecord& record, int32_t stackLimit);
    // Merges partly filled stacks of each entry, dropping emptied records.
    void Merge();
    // Moves the remaining records to positions 0, 1, ... in entry order,
    // each move an exchange with whatever stands at the target.
    void Compact();
    // The "TrimPackItem" message body for the pack.
    std::string Message(int32_t packId) const;
};

// The stack limit of a pack id from an Items column 6 text ("20,99"): the
// value at the pack id's index, the first when past the end or when the list
// has one value, 0 for an empty text.
int32_t PackStackLimit(const char* text, int32_t packId);
