// Loading the engine library beside the program: once per module, and the
// same engine for all, since the library is loaded once per process.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "engineview.h"
#include "windebug.h"

namespace web
{
namespace
{
// The folder of the running program, with its trailing '/'.
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "./";
    const std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

Engine* load()
{
    // Only the program's folder: a library of that name elsewhere is never
    // taken for it.
    const std::string path = programFolder() + kEngineLibrary;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        const char* why = dlerror();
        OutputDebugStringA(("web: no web engine: " + std::string(why ? why : path) + "\r\n").c_str());
        return nullptr;
    }
    auto entry = reinterpret_cast<EngineEntry>(dlsym(library, kEngineEntryName));
    Engine* engine = entry ? entry() : nullptr;
    if (!engine)
        OutputDebugStringA(("web: the web engine cannot start here (" + path + ")\r\n").c_str());
    // Kept loaded: the engine's processes and views live to the end.
    return engine;
}
} // namespace

Engine* LoadEngine()
{
    static Engine* const engine = load();
    return engine;
}
} // namespace web
