// The plug-in loader: libraries of the runtime's folder, loaded once by
// name, and their pending ".lnew" updates.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "item.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "runtimestart.h"
#include "system.h"

namespace
{
struct Loader
{
    std::mutex lock; // the folder may be set by a test on another thread
    std::string folder;
    std::map<std::string, HMODULE> loaded; // by the name exactly as given
};

Loader& loader()
{
    static Loader l;
    return l;
}

bool hasFolderPart(const std::string& name)
{
    return name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool endsWithNoCase(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && lowerAscii(text.substr(text.size() - tail.size())) == lowerAscii(tail);
}

// The file of the folder that a plug-in name stands for: "X.dll" is the
// shared object "libX.so" or "X.so", else the plug-in "X.lpl" (scripts name
// plug-ins by their ".dll" names); other names stand as they are. Letter case
// is ignored. Empty when there is none.
std::string findPluginFile(const std::string& folder, const std::string& name)
{
    std::vector<std::string> candidates;
    if (endsWithNoCase(name, ".dll"))
    {
        const std::string stem = name.substr(0, name.size() - 4);
        candidates = {"lib" + stem + ".so", stem + ".so", stem + ".lpl"};
    }
    else
        candidates = {name};
    for (const std::string& candidate : candidates)
    {
        qfx::disk::DirEntry entry;
        if (qfx::disk::FindEntry(folder.c_str(), candidate.c_str(), true, entry))
            return folder + entry.name;
    }
    return {};
}

void verbose(const char* format, const char* a, const char* b = nullptr)
{
    if (g_SystemLog)
        ixprobe::getInstance()->traceLevel(1, format, a, b);
}

// Renames the update over the plug-in in one step, so a failed rename
// keeps the old plug-in.
void applyUpdate(const std::string& folder, const std::string& lowered)
{
    const std::string target = lowered.substr(0, lowered.size() - 5);
    if (hasFolderPart(lowered) || target.empty())
    {
        verbose("update refused [%s]\n", lowered.c_str());
        return;
    }
    qfx::disk::DirEntry update;
    if (!qfx::disk::FindEntry(folder.c_str(), lowered.c_str(), true, update))
    {
        verbose("rename err [%s] [%s]\n", lowered.c_str(), target.c_str());
        return;
    }
    qfx::disk::DirEntry old;
    const std::string targetPath =
        folder + (qfx::disk::FindEntry(folder.c_str(), target.c_str(), true, old) ? old.name : target);
    if (qfx::disk::Rename((folder + update.name).c_str(), targetPath.c_str()) != 0)
        verbose("rename err [%s] [%s]\n", lowered.c_str(), target.c_str());
    else
        verbose("rename ok [%s] [%s]\n", lowered.c_str(), target.c_str());
}
} // namespace

std::string getPluginFolder()
{
    {
        std::lock_guard<std::mutex> hold(loader().lock);
        if (!loader().folder.empty())
            return loader().folder;
    }
    return File::GetLumoDllPath();
}

void setPluginFolder(const char* folder)
{
    std::lock_guard<std::mutex> hold(loader().lock);
    loader().folder = folder ? folder : "";
    if (!loader().folder.empty() && loader().folder.back() != '/')
        loader().folder += '/';
}

HMODULE loadDll(const char* name)
{
    if (!name)
        return nullptr;
    setStartAppMsg((std::string("载入:") + name).c_str());
    const std::string given = name;
    const std::string folder = getPluginFolder();
    const std::string lowered = lowerAscii(given);
    if (lowered.find(".lnew") != std::string::npos)
    {
        applyUpdate(folder, lowered);
        return nullptr;
    }
    if (loader().loaded.count(given))
    {
        verbose("dll [%s] 已经载入\n", name);
        return nullptr;
    }

    const int64_t t0 = xcurrentTimeMillis();
    std::printf("start load dll...%s", name);
    std::fflush(stdout);
    HMODULE module = nullptr;
    int error = ENOENT;
    std::string why = "no such plug-in in the runtime's folder";
    const std::string path = hasFolderPart(given) ? std::string() : findPluginFile(folder, given);
    if (!path.empty())
    {
        dlerror();
        module = static_cast<HMODULE>(qfx::disk::DlOpen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
        if (!module)
        {
            error = 0;
            const char* text = dlerror();
            why = text ? text : "";
        }
    }
    if (module)
    {
        const int delay = static_cast<int>(xcurrentTimeMillis() - t0);
        std::printf("ok... delay:%d\r\n", delay);
        std::fflush(stdout);
        ixprobe::getInstance()->trace("load dll [%s] delay=%d\n", name, delay);
        if (g_SystemLog)
            ixprobe::getInstance()->traceLevel(1, "load dll [%s] delay=%d\n", name, delay);
    }
    else
    {
        std::printf("\n");
        ixprobe::getInstance()->trace("load dll err [%s]\n", name);
        ixprobe::getInstance()->trace("%s\n", why.c_str());
        System::Alert("load dll err [%s] err=%d\n", name, error);
    }
    loader().loaded[given] = module;
    return module;
}

void autoLoadDll(const char* pattern)
{
    if (!pattern)
        return;
    // The pattern is "*" followed by the ending to match.
    const std::string ending = pattern[0] == '*' ? std::string(pattern + 1) : std::string(pattern);
    std::vector<qfx::disk::DirEntry> entries;
    if (!qfx::disk::List(getPluginFolder().c_str(), entries))
        return;
    for (const qfx::disk::DirEntry& entry : entries)
        if (entry.isFile && endsWithNoCase(entry.name, ending))
            loadDll(entry.name.c_str());
}
