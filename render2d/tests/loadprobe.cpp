// Started by the renderer's tests as a child process: loads flatrender from
// its own folder in a fresh process and prints one "key=value" line per fact
// it sees. Modes:
//   load     load, call the export, output one frame
//   unload   as load, then unload the library
//   exit     as load, then end the process with the library loaded
//   noalloc  load with an allocator that refuses every block
// A second argument names an image file: its id, its name back from the id,
// and its size as the library's image table loads it are printed as well.
// In unload and exit, a counting system timer stands in for xkeel's and
// prints "timer-stop" each time it is stopped.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ixgraphics.h"
#include "ixmalloc.h"
#include "ixsystemTimer.h"
#include "qfxformat.h"
#include "qfxmodule.h"
#include "xservice.h"
#include "xsharedatamap.h"

namespace
{
class CountingTimer : public ixsystemTimer
{
public:
    void stop() override
    {
        std::fputs("timer-stop\n", stdout);
        std::fflush(stdout);
    }
    ixtimerlist* timerList(int) override { return nullptr; }
    size_t pump(int64_t) override { return 0; }
    int64_t now() override { return 0; }
    void setClock(int64_t (*)()) override {}
};

class RefusingMalloc : public ixmalloc
{
public:
    void* allocate(size_t, int, const char*, int, const char*) override { return nullptr; }
    void free(void*, const char*, int, const char*) override {}
    void* reallocate(void*, size_t, int, const char*, int, const char*) override { return nullptr; }
    uint64_t handleOf(void*) override { return 0; }
    void* blockOf(uint64_t) override { return nullptr; }
    ixmem* createMem(const char*, int, const char*, size_t, uint16_t) override { return nullptr; }
    size_t blockSize(void*) override { return 0; }
    size_t liveBlocks() override { return 0; }
    size_t liveBytes() override { return 0; }
    size_t reportLeaks() override { return 0; }
};

uint64_t key(const char* name)
{
    return xsharedatamap::instance()->get(name);
}

void fact(const char* name, const std::string& value)
{
    std::printf("%s=%s\n", name, value.c_str());
    std::fflush(stdout);
}

void fact(const char* name, bool value)
{
    fact(name, std::string(value ? "1" : "0"));
}
} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "load";
    const bool counting = std::strcmp(mode, "unload") == 0 || std::strcmp(mode, "exit") == 0;

    fact("ixmalloc-before", key("_system_instance_save_ixmalloc") != 0);
    if (counting)
    {
        // xkeel publishes its own timer when it loads; ours goes in after.
        LoadLibraryBesideProgram("xkeel.dll");
        xservice::publish("ixsystemTimer", static_cast<ixsystemTimer*>(new CountingTimer),
                          ixsystemTimer::buildDate);
    }

    if (std::strcmp(mode, "noalloc") == 0)
        xservice::publish("ixmalloc", static_cast<ixmalloc*>(new RefusingMalloc), ixmalloc::buildDate);

    void* lib = LoadLibraryBesideProgram("flatrender.dll");
    fact("loaded", lib != nullptr);
    if (!lib)
        return 1;
    fact("published",
         key("_system_instance_save_ixgraphics") != 0 || key("_system_instance_save_time_ixgraphics") != 0);
    void* object = reinterpret_cast<void*>(static_cast<uintptr_t>(key("_system_instance_save_ixgraphics")));
    const char* date =
        reinterpret_cast<const char*>(static_cast<uintptr_t>(key("_system_instance_save_time_ixgraphics")));
    fact("object", _qfxFormatStringA("%p", object));
    fact("date", std::string(date ? date : "(none)"));

    auto create = reinterpret_cast<flatrender_create_fn>(qfxGetProcAddress(lib, FLATRENDER_CREATE_NAME));
    ixgraphics* g = create ? create(FLATRENDER_BUILD_DATE) : nullptr;
    fact("create-null", g == nullptr);
    fact("create-same", g != nullptr && static_cast<void*>(g) == object);
    if (!g)
    {
        fact("end", true);
        return 0;
    }
    fact("xprobe-before-render", key("_system_instance_save_ixprobe") != 0);
    fact("render", std::to_string(g->renderToScreen(0)));
    fact("xprobe", key("_system_instance_save_ixprobe") != 0);
    fact("reservedC", std::to_string(g->reservedC(0, 0, 0, 0, 0)));
    if (argc > 2)
    {
        const int id = g->getImageId(argv[2]);
        const char* name = g->getImageName(id);
        fact("image-id", std::to_string(id));
        fact("image-name-same", name != nullptr && std::strcmp(name, argv[2]) == 0);
        ImageInfo info{};
        const int loaded = g->getImageInfo(id, 0, 1, &info);
        fact("image-info", _qfxFormatStringA("%d %dx%d", loaded, info.width, info.height));
    }

    if (std::strcmp(mode, "unload") == 0)
        fact("freed", qfxFreeLibrary(lib));
    fact("end", true);
    return 0;
}
