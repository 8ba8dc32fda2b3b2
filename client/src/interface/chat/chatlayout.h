#pragma once
// The chat layout file's record: a version word and ten frames of twenty
// channel values, a 256-byte name and a reserved word; 3,404 bytes,
// little-endian, read and written field by field.
#include <cstdint>

struct ChatFrameRecord
{
    int32_t channels[20];
    char name[256];
    int32_t reserved; // written and read with the file, used by nothing
};

struct ChatConfigRecord
{
    static constexpr int kVersion = 6;
    static constexpr int kFrames = 10;
    static constexpr int kChannels = 20;
    static constexpr int kFileSize = 3404;

    int32_t version = 0;
    ChatFrameRecord frames[kFrames] = {};

    void Encode(uint8_t* out) const;
    void Decode(const uint8_t* in);
};

// Reads a layout file into the record: 1 only for a file of exactly the
// record's size and version; otherwise 0 and the record is unchanged.
int ReadChatLayoutFile(const char* path, ChatConfigRecord& into);
