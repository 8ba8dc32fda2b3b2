// Package entries read from a file on arbitrary bytes, then read again after
// the package file changed under the reader (replaced, or rewritten in
// place), each entry passed to the protected-file decoder the way the file
// library hands it every file it creates.
//
// Input: one flag byte (bit 0: rewrite in place instead of replacing), two
// bytes of length of the first package, the first package, the second one.
// Whatever is read must be exactly an entry's bytes with a matching checksum.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ixmalloc.h"
#include "lpk3.h"
#include "qfxdiskname.h"
#include "xleafdecode.h"

// The decoder's installer is not used here.
ixleafFactory* ixleafFactory::getInstance()
{
    return nullptr;
}

namespace
{
std::string g_path;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void Write(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = qfx::disk::FOpen(path.c_str(), "wb");
    Check(f != nullptr);
    if (size)
        Check(std::fwrite(data, 1, size, f) == size);
    Check(std::fclose(f) == 0);
}

lpk3::Directory DirectoryOf(const uint8_t* data, size_t size)
{
    return lpk3::readDirectory(
        [data, size](uint64_t offset, void* buffer, size_t count)
        {
            if (offset > size || count > size - offset)
                return false;
            std::memcpy(buffer, data + offset, count);
            return true;
        },
        size);
}

void Decode(const std::string& key, const xleafBytes& bytes)
{
    // The library hands the decoder a block with a zero byte after it.
    xleafDecode decoder;
    decoder.AddRef();
    uint32_t size = bytes.size();
    char* out = decoder.OnFileCreated(key.c_str(), bytes.data(), &size);
    if (out && out != bytes.data())
    {
        Check(size <= bytes.size());
        Check(out[size] == 0);
        ixmalloc::getInstance()->free(out, __FILE__, __LINE__, "entry_fuzz");
    }
    else if (out)
    {
        Check(size == bytes.size());
    }
}

// Reads every key of both directories from the package; what reads must be
// the entry of the package the file holds now.
void ReadAll(lpk3::Package& pkg, const lpk3::Directory& now, const uint8_t* data, const lpk3::Directory& other)
{
    for (const lpk3::Directory* dir : {&now, &other})
        for (const auto& [key, unused] : dir->entries)
        {
            (void)unused;
            xleafBytes bytes;
            if (!pkg.read(key, bytes))
                continue;
            const auto it = now.entries.find(key);
            Check(it != now.entries.end());
            Check(bytes.size() == it->second.size);
            Check(std::memcmp(bytes.data(), data + it->second.offset, bytes.size()) == 0);
            Check(bytes.data()[bytes.size()] == 0);
            Decode(key, bytes);
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_path = "/tmp/entry_fuzz." + std::to_string(getpid()) + ".lpk";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > (1 << 20))
        return 0;
    const bool inPlace = data[0] & 1;
    const size_t firstSize = std::min<size_t>(size - 3, size_t(data[1]) | size_t(data[2]) << 8);
    const uint8_t* first = data + 3;
    const uint8_t* second = first + firstSize;
    const size_t secondSize = size - 3 - firstSize;

    const lpk3::Directory a = DirectoryOf(first, firstSize);
    const lpk3::Directory b = DirectoryOf(second, secondSize);
    qfx::disk::Remove(g_path.c_str());
    Write(g_path, first, firstSize);
    {
        lpk3::Package pkg(g_path);
        ReadAll(pkg, a, first, b);
        if (inPlace)
        {
            Write(g_path, second, secondSize);
        }
        else
        {
            const std::string next = g_path + ".next";
            Write(next, second, secondSize);
            Check(qfx::disk::Rename(next.c_str(), g_path.c_str()) == 0);
        }
        ReadAll(pkg, b, second, a);
        // Gone altogether: nothing reads.
        qfx::disk::Remove(g_path.c_str());
        for (const auto& [key, unused] : b.entries)
        {
            (void)unused;
            xleafBytes bytes;
            Check(!pkg.read(key, bytes));
        }
    }
    return 0;
}
