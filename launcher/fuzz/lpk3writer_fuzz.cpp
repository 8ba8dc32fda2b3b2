// The package writer on a package file of any bytes: it opens it, adds a
// file and saves. Afterwards the file's directory lists the new file with
// its bytes, and every file the open found keeps its bytes: new data and
// the new directory never go over a stored file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ixprobe.h"
#include "lpk3writer.h"
#include "qfxdiskname.h"
#include "winprocess.h"

// No trace sink in the harness.
ixprobe* ixprobe::getInstance() { return nullptr; }

namespace
{
bool readAll(int fd, uint64_t offset, void* buffer, size_t count)
{
    return ::pread(fd, buffer, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path = []
    {
        // Any fatal end of the writer is a finding.
        platform_win::SetExitProcessHook([](UINT) -> bool { std::abort(); });
        std::string name = "/tmp/lpk3writer_fuzz-XXXXXX";
        const int fd = qfx::disk::MakeTemp(name);
        if (fd < 0)
            std::abort();
        ::close(fd);
        // A copy that outlives the string, for the removal at exit.
        static char removed[64];
        std::snprintf(removed, sizeof removed, "%s", name.c_str());
        std::atexit([] { qfx::disk::Remove(removed); });
        return name;
    }();
    const int fd = qfx::disk::Open(path.c_str(), O_RDWR | O_TRUNC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);

    // The size of the added file comes from the input: small, one granule
    // or more.
    const size_t added = size ? (data[0] % 4) * 30000 + data[size - 1] : 7;
    std::string bytes(added, '\0');
    for (size_t i = 0; i < added; ++i)
        bytes[i] = static_cast<char>(i * 31 + 7);

    gatehouse::LPK3* pkg = gatehouse::OpenPackage(path.c_str());
    if (!pkg)
        std::abort();
    // What the open found, with the checksums of the bytes it points at.
    const std::map<std::string, lpk3::Entry> before = pkg->Entries();
    std::map<std::string, uint32_t> sums;
    for (const auto& [name, e] : before)
    {
        std::string b;
        if (!pkg->Read(name.c_str(), b))
            std::abort();
        sums[name] = lpk3::checksum(b.data(), b.size());
    }
    if (!pkg->AddFile("fuzz/new.bin", bytes.data(), bytes.size()) || !pkg->SaveDirectory())
        std::abort();
    gatehouse::CloseAllPackages();

    const int in = qfx::disk::Open(path.c_str(), O_RDONLY);
    const off_t end = ::lseek(in, 0, SEEK_END);
    const lpk3::Directory dir = lpk3::readDirectory(
        [in](uint64_t offset, void* buffer, size_t count) { return readAll(in, offset, buffer, count); },
        static_cast<uint64_t>(end));
    if (dir.status != lpk3::Status::Ok || dir.recovered)
        std::abort();
    auto check = [&](const std::string& name, uint32_t sum, size_t length)
    {
        auto it = dir.entries.find(name);
        if (it == dir.entries.end() || it->second.size != length)
            std::abort();
        std::vector<char> b(it->second.size);
        if (!readAll(in, it->second.offset, b.data(), b.size()) || lpk3::checksum(b.data(), b.size()) != sum)
            std::abort();
    };
    check("fuzz/new.bin", lpk3::checksum(bytes.data(), bytes.size()), bytes.size());
    for (const auto& [name, e] : before)
        if (name != "fuzz/new.bin")
            check(name, sums[name], e.size);
    ::close(in);
    return 0;
}
