// The two settings readers on arbitrary file bytes: the settings record
// (1,496 bytes of version 1022) and the chat layout (3,404 bytes of version
// 6). Only a file of exactly the size and the version loads, and it loads as
// its bytes say; any other file leaves the record as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamelib/config/myconfig.h"
#include "interface/chat/chatlayout.h"
#include "qfxdiskname.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()

namespace
{
const std::string& scratch()
{
    static const std::string name = []
    {
        std::string path = "/tmp/ksc_settings_fuzz_XXXXXX";
        const int fd = qfx::disk::MakeTemp(path);
        if (fd < 0)
            std::abort();
        close(fd);
        return path;
    }();
    return name;
}

void writeScratch(const uint8_t* data, size_t size)
{
    FILE* f = qfx::disk::FOpen(scratch().c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size))
        std::abort();
    std::fclose(f);
}

int32_t le32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

template <class Record>
void check(const uint8_t* data, size_t size, int (*read)(const char*, Record&), size_t recordSize,
           int32_t version)
{
    Record record;
    std::memset(static_cast<void*>(&record), 0x5A, sizeof record);
    Record before = record;
    const bool loads = size == recordSize && le32(data) == version;
    const int r = read(scratch().c_str(), record);
    if (r != (loads ? 1 : 0))
        std::abort();
    if (!loads)
    {
        if (std::memcmp(&record, &before, sizeof record) != 0)
            std::abort();
        return;
    }
    // Loaded as the bytes say: written back, they are the same bytes.
    std::string again(recordSize, '\0');
    record.Encode(reinterpret_cast<uint8_t*>(again.data()));
    if (std::memcmp(again.data(), data, recordSize) != 0)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    // A version word at the front makes whole files of both kinds likely.
    writeScratch(data, size);
    check<Myconfig>(data, size, ReadSettingsFile, Myconfig::kFileSize, Myconfig::kVersion);
    check<ChatConfigRecord>(data, size, ReadChatLayoutFile, ChatConfigRecord::kFileSize,
                            ChatConfigRecord::kVersion);
    return 0;
}
