// The chat layout record's codec and reader.
#include "chatlayout.h"

#include <cstring>

#include "gamelib/config/myconfig.h"

namespace
{
// Translates the chat layout record to and from its fixed byte image and loads it from a file.
// Encode and Decode use the same offsets, so a change to one needs the same change in the other.
constexpr int kFrameSize = 340;
} // namespace

void ChatConfigRecord::Encode(uint8_t* out) const
{
    ksc::writeLe32(out, version);
    for (int f = 0; f < kFrames; ++f)
    {
        // Frame 0 starts at byte 4, after the version, and frame 9 at 3064, ending at 3404.
        uint8_t* p = out + 4 + kFrameSize * f;
        for (int c = 0; c < kChannels; ++c)
            ksc::writeLe32(p + 4 * c, frames[f].channels[c]);
        // 80 is twenty channels of 4 bytes; the name's 256 bytes then end at 336.
        std::memcpy(p + 80, frames[f].name, sizeof frames[f].name);
        ksc::writeLe32(p + 336, frames[f].reserved);
    }
}

void ChatConfigRecord::Decode(const uint8_t* in)
{
    version = ksc::readLe32(in);
    for (int f = 0; f < kFrames; ++f)
    {
        const uint8_t* p = in + 4 + kFrameSize * f;
        for (int c = 0; c < kChannels; ++c)
            frames[f].channels[c] = ksc::readLe32(p + 4 * c);
        std::memcpy(frames[f].name, p + 80, sizeof frames[f].name);
        frames[f].reserved = ksc::readLe32(p + 336);
    }
}

static_assert(4 + kFrameSize * ChatConfigRecord::kFrames == ChatConfigRecord::kFileSize);

int ReadChatLayoutFile(const char* path, ChatConfigRecord& into)
{
    uint8_t bytes[ChatConfigRecord::kFileSize];
    if (!BaseConfig::ReadfrmFile(path, bytes, ChatConfigRecord::kFileSize))
        return 0;
    // Decoding into a local keeps a file of another version from touching the caller's record.
    ChatConfigRecord read;
    read.Decode(bytes);
    if (read.version != ChatConfigRecord::kVersion)
        return 0;
    into = read;
    return 1;
}
