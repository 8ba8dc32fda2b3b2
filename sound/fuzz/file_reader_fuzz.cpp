// The wave reader (its RIFF walker over a file) and the Ogg reader opened
// from a file on arbitrary bytes, each way a file is opened: directly from
// disk, mapped by name and through an open stream. No input may crash a
// reader or make the wave reader deliver more than its "data" chunk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "drain.h"
#include "qfxdiskname.h"
#include "qfxfile.h"
#include "sxoggreader.h"
#include "sxwavefile.h"

namespace
{
std::string g_path;

void Exercise(SX_BufferReader* r, bool wave, uint32_t seekTo)
{
    std::vector<uint8_t> buf(4096);
    const uint32_t bytes = r->GetSize();
    if (wave && Drain(r, buf) > bytes)
        std::abort();
    if (r->Seek(int32_t(seekTo), int(seekTo % 3)) == S_OK && wave && Drain(r, buf) > bytes)
        std::abort();
    r->ResetFile();
    Drain(r, buf);
    r->Close();
}

template <class Reader> void EachWay(bool wave, uint32_t seekTo)
{
    {
        REF<Reader> r(new Reader());
        if (r->OpenDirect(g_path.c_str()) == S_OK)
            Exercise(r.get(), wave, seekTo);
    }
    {
        REF<Reader> r(new Reader());
        if (r->SX_BufferReader::Open(g_path.c_str()) == S_OK)
            Exercise(r.get(), wave, seekTo);
    }
    {
        VFile file;
        if (!file.Open(g_path.c_str(), VFile::modeRead | VFile::shareDenyWrite))
            std::abort();
        REF<Reader> r(new Reader());
        if (r->SX_BufferReader::Open(file) == S_OK)
            Exercise(r.get(), wave, seekTo);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_path = "/tmp/file_reader_fuzz." + std::to_string(getpid()) + ".snd";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    FILE* f = qfx::disk::FOpen(g_path.c_str(), "wb");
    if (!f)
        std::abort();
    if (std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();
    const uint32_t seekTo = size >= 4 ? uint32_t(data[size - 1]) << 8 | data[size - 2] : 0;
    EachWay<SX_WaveFile>(true, seekTo);
    EachWay<SX_OggReader>(false, seekTo);
    qfx::disk::Remove(g_path.c_str());
    return 0;
}
