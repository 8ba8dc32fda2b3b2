#pragma once
// The NPC records that come from the server and from the agent client: the
// init record and the agent's state frame. Plain readers over bounded bytes,
// so that their fuzz target needs nothing else.
#include <cstdint>
#include <string>

// The NPC's init record, decoded. On the wire (little-endian, packed):
// object id, role id (int32); spawn x, y, z and direction (float16); data
// id (int16); area (int32); a role value and the life value (float); scale
// (float16); mode (int8); fight-at-creation and boss flags; the length n of
// the init script and its n bytes (no terminator).
struct NpcInitData
{
    static constexpr int kHeadSize = 36;
    // The head of "NpcInit2" before the record.
    static constexpr int kInit2Head = 13;

    int32_t objectId = 0;
    int32_t roleId = 0;
    float pos[3] = {0, 0, 0};
    float dir = 0;
    int16_t dataId = 0;
    int32_t area = 0;
    float value22 = 1.0f;
    float life = 0;
    float scale = 1.0f;
    int8_t mode = 0;
    uint8_t fightAtCreation = 0;
    uint8_t boss = 0;
    // Points into the bytes read; scriptLength bytes, no terminator.
    const char* script = nullptr;
    uint8_t scriptLength = 0;

    // Reads a record from at most length bytes. False (out unchanged) when
    // the head or the script runs past them, or the spawn place is not finite.
    static bool Read(const char* data, int length, NpcInitData* out);
    // The record's bytes; the script is appended as given.
    std::string Write() const;
};

// The agent's state frame "M0" (16 bytes): serial (uint16), state index
// (int16), position x, y, z, rotation and the action values A and B
// (float16).
struct NpcStateFrame
{
    static constexpr int kSize = 16;
    uint16_t serial = 0;
    int16_t state = 0;
    float pos[3] = {0, 0, 0};
    float rot = 0;
    float actA = 0;
    float actB = 0;

    // False when the bytes are short or the place or rotation is not finite.
    static bool Read(const char* data, int length, NpcStateFrame* out);
};
