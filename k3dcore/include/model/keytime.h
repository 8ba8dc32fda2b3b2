#pragma once
// Key-time tables: the times of the keys of one animated resource on one
// clock, and the lookup every animation makes with them: at this time,
// between which two keys, and how far from the first to the second. The
// table interpolates nothing; callers blend their own data with the answer
// (value[from] + (value[to] - value[from]) * fraction).
//
// Every animation repeats: a lookup takes the time modulo Duration + 1, so
// both 0 and Duration lie inside one cycle; a negative time wraps into the
// cycle like any other.
//
// A loaded table holds at least one key, its first time is 0, its times
// ascend (equal neighbours allowed) and Duration is not above the last
// time. A stored table that begins later is made relative to its first
// key; one whose times descend does not load. A failed load leaves the
// table as it was.
//
// Two stored forms: the content of an XBC node ("Version" 1, "Duration",
// "FrameCount", "KeyCount" and KeyCount x 4 bytes of times in the node's
// data block) and the flat form (Duration, FrameCount, KeyCount, then the
// times; 32-bit little-endian each) that other flat formats embed.
//
// No locks: after loading, lookups are const and may run on any thread
// while nobody changes the table.
#include <cstdint>

#include "k3dcore_api.h"

class XbcNode;
class XbcNodeWriter;
class VFile_Base;
struct VMemoryReader;

namespace k3d::model
{
// The answer of a lookup: the key at or before the time, the key at or
// after it, and how far the time lies from the one to the other (1.0 when
// they are the same key).
struct TweenParam
{
    uint32_t from = 0;
    uint32_t to = 0;
    float fraction = 1.0f;
};

class K3DCORE_API _KeyTime
{
public:
    _KeyTime() = default;
    // The copy owns a times array of its own with the same contents.
    _KeyTime(const _KeyTime& src);
    _KeyTime& operator=(const _KeyTime& src);
    ~_KeyTime();

    // Everything zero, the times released.
    void FinalCleanup();
    // No keys; Duration and FrameCount stay.
    void DeleteObjects();
    // For code that builds a table instead of loading one.
    void __SetDurationFrame(uint32_t duration, uint32_t frameCount);
    // The times array for count keys, for the caller to fill: the present
    // one when count is KeyCount, else a new one (contents undefined).
    // Null, with no keys, when count is 0 or the array cannot be had.
    uint32_t* CreateTimes(uint32_t count);

    // Always 1. Fewer than two keys or a zero Duration answer key 0 with
    // fraction 1. O(log KeyCount), allocates nothing.
    int GetTweenTimeParam(int64_t time, TweenParam& out) const;

    // The XBC form. PreLoad reads the version, Duration and FrameCount
    // only, leaving the keys alone. Save appends the times to the node's
    // data block; 1 when it took all of them.
    int Load(XbcNode* node);
    int PreLoad(XbcNode* node);
    int Save(XbcNodeWriter* node) const;
    // The flat form, read from the reader's position on. A failed Load may
    // have advanced the reader.
    int Load(VMemoryReader& reader);
    int PreLoad(VMemoryReader& reader);
    int Save(VFile_Base& file) const;

    uint32_t Duration = 0;   // one cycle; lookups wrap at Duration + 1
    uint32_t FrameCount = 0; // the frames the clip was authored with; kept only
    uint32_t KeyCount = 0;
    uint32_t* Times = nullptr; // KeyCount times in key order, or null

private:
    // Takes the keys of a table that passed its checks.
    void Adopt(_KeyTime& loaded);
};
} // namespace k3d::model
