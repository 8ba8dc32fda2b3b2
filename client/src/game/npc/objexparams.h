#pragma once
// The configuration record of a simple object ("SetParams" from the server)
// and its position message ("SyncPose"). Plain readers over bounded bytes,
// so that their fuzz target needs nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

// On the wire (little-endian, packed): type id, area (int32); position x,
// y, z, rotation quaternion x, y, z, w and scale (float); role id (int32);
// the length n of the script text (uint16) and its n bytes (no terminator);
// then the age in milliseconds (int32).
struct ObjExParams
{
    // The bytes before the script text.
    static constexpr size_t kHeadSize = 46;

    int32_t typeId = 0;
    int32_t areaId = 0;
    float pos[3] = {0, 0, 0};
    float quat[4] = {0, 0, 0, 1};
    float scale = 1.0f;
    int32_t roleId = 0;
    // Points into the bytes read; scriptLength bytes, no terminator.
    const char* script = nullptr;
    uint16_t scriptLength = 0;
    // The bytes after the script text (the age first) and their count.
    const char* tail = nullptr;
    size_t tailLength = 0;
    int32_t age = 0;

    // Reads a record from at most size bytes. False (out unchanged) when the
    // head, the script text or the age runs past them, or a position,
    // rotation or scale value is not finite.
    static bool Read(const char* data, size_t size, ObjExParams* out);
    // The record's bytes; the script text is appended as given.
    std::string Write() const;
};

// The 12-byte position of "SyncPose".
struct ObjExPose
{
    static constexpr size_t kSize = 12;
    float pos[3] = {0, 0, 0};

    // False when the bytes are short or a coordinate is not finite.
    static bool Read(const char* data, size_t size, ObjExPose* out);
    std::string Write() const;
};
