// The extraction walk on archives of any bytes, through a listener that
// writes nothing: no crash, and every path handed on lies below the
// destination with no ".." step, each file's pieces followed by its end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "ixprobe.h"
#include "qfxdiskname.h"
#include "unzipcmd.h"
#include "winmsgbox.h"
#include "winprocess.h"

// No trace sink in the harness.
ixprobe* ixprobe::getInstance() { return nullptr; }

namespace
{
const char kDestination[] = "/nonexistent-unzip-fuzz/dest/";

class Checker : public gatehouse::UnZipNotify
{
public:
    bool WantFile(const char*) override { return false; }
    void Data(const char* path, const void* bytes, uint32_t count) override
    {
        const std::string p = path ? path : "";
        if (p.compare(0, sizeof kDestination - 1, kDestination) != 0 || p.size() == sizeof kDestination - 1)
            std::abort();
        if (("/" + p + "/").find("/../") != std::string::npos)
            std::abort();
        if (bytes && count)
        {
            if (!m_open.empty() && m_open != p)
                std::abort();
            m_open = p;
        }
        else
        {
            if (!m_open.empty() && m_open != p)
                std::abort();
            m_open.clear();
        }
    }

private:
    std::string m_open;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path = []
    {
        // Damaged archives show their message and would end the process.
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        platform_win::SetExitProcessHook([](UINT) { return true; });
        std::string name = "/tmp/unzip_fuzz-XXXXXX";
        const int fd = qfx::disk::MakeTemp(name);
        if (fd < 0)
            std::abort();
        ::close(fd);
        static char removed[64];
        std::snprintf(removed, sizeof removed, "%s", name.c_str());
        std::atexit([] { qfx::disk::Remove(removed); });
        return name;
    }();
    const int fd = qfx::disk::Open(path.c_str(), O_RDWR | O_TRUNC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
    gatehouse::ArchiveHandle archive = gatehouse::OpenArchive(path);
    if (!archive)
        return 0;
    Checker checker;
    gatehouse::ExtractAll(archive, kDestination, &checker, (size & 1) != 0);
    gatehouse::CloseArchive(archive);
    return 0;
}
