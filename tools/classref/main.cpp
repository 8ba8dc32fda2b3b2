// classref [--check] FOLDER
// classref --general
//
// Loads the runtime and every plug-in from this program's folder, as the
// runtime does at start, and writes the designers' class reference into
// FOLDER (docs/classes): one page per registered class and an index. With
// --check it writes nothing and compares the pages with those in FOLDER,
// naming each difference and how to regenerate; it exits with 1 when they
// differ. With --general it lists the classes whose objects scripts reach
// through the general path (no member table of the object's own class),
// each with the class whose table its dispatcher inherits.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <set>
#include <string>
#include <vector>

#include "classref.h"
#include "runtimestart.h"
#include "scrivoobject.h"
#include "window.h"

namespace
{
// The plug-ins the runtime ships, in the order the runtime's folder lists
// them; each registers its classes when loaded.
const char* const kPlugins[] = {
    "lumo2ex.lpl",    "Lumo2Ctrl.lpl",  "PanelHub.lpl", "tikoclml.lpl",  "WordSieve.lpl",
    "lumo3d.lpl",     "MotionKit2.lpl", "InspectKit.lpl", "ks_c.lpl",    "HitSelect.dll",
    "ViewRig.dll",    "NpcMind.dll",
};

// The shipped plug-in whose code holds a prototype's class (its virtual
// table), or "" when that is no plug-in of the list. A plug-in that links
// another loads it first, so what a load adds can be the other's: the
// class's own module says whose it is.
std::string pluginOf(const script::ScrivoObject* prototype)
{
    Dl_info info{};
    if (!prototype || !dladdr(*reinterpret_cast<void* const*>(prototype), &info) || !info.dli_fname)
        return std::string();
    const char* file = std::strrchr(info.dli_fname, '/');
    file = file ? file + 1 : info.dli_fname;
    for (const char* plugin : kPlugins)
        if (std::strcmp(file, plugin) == 0)
            return plugin;
    return std::string();
}

std::set<std::string> registeredNames()
{
    std::set<std::string> names;
    for (const auto& [name, prototype] : script::ScrivoObject::nativeClasses())
        names.insert(name);
    return names;
}

int usage()
{
    std::fputs("usage: classref [--check] FOLDER | classref --general\n", stderr);
    return 2;
}

// The registered classes whose objects have no member table of their own
// class, so that scripts call them through their dispatchers.
void printGeneral(const std::vector<classref::Registered>& natives)
{
    for (const classref::Registered& r : natives)
    {
        const script::MemberTable* t = r.prototype->script_memberTable();
        if (t && t->type() == typeid(*r.prototype))
            continue;
        std::printf("%s\t%s\t%s\t%s\n", r.tag.c_str(), classref::className(typeid(*r.prototype)).c_str(),
                    t ? classref::className(t->type()).c_str() : "-", r.from.c_str());
    }
}
} // namespace

int main(int argc, char** argv)
{
    bool check = false, general = false;
    std::string folder;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else if (std::strcmp(argv[i], "--general") == 0)
            general = true;
        else if (folder.empty())
            folder = argv[i];
        else
            return usage();
    }
    if (folder.empty() == !general)
        return usage();

    // The runtime's own classes, then each plug-in's: what a plug-in's load
    // adds is that plug-in's.
    std::vector<classref::Registered> natives;
    std::set<std::string> before;
    auto take = [&](const std::string& from)
    {
        for (const auto& [name, prototype] : script::ScrivoObject::nativeClasses())
            if (!before.count(name))
            {
                const std::string own = pluginOf(prototype);
                natives.push_back({name, prototype, own.empty() ? from : "the plug-in `" + own + "`"});
            }
        before = registeredNames();
    };
    InitAllClass(nullptr);
    take("the runtime (`lumo2`)");
    std::set<std::string> scriptsBefore;
    std::vector<classref::ScriptClass> scripts;
    for (const auto& [name, base] : script::ScrivoObject::scriptClasses())
    {
        scripts.push_back({name, base, "the runtime (`lumo2`)"});
        scriptsBefore.insert(name);
    }

    // Plug-ins are found beside the runtime, as at start.
    const std::string programFolder = getPluginFolder();
    for (const char* plugin : kPlugins)
    {
        if (!loadDll(plugin))
        {
            std::fprintf(stderr, "classref: cannot load %s from %s\n", plugin, programFolder.c_str());
            return 1;
        }
        take(std::string("the plug-in `") + plugin + "`");
        for (const auto& [name, base] : script::ScrivoObject::scriptClasses())
            if (scriptsBefore.insert(name).second)
                scripts.push_back({name, base, std::string("the plug-in `") + plugin + "`"});
    }

    if (general)
    {
        printGeneral(natives);
        return 0;
    }
    const classref::Files files = classref::makeReference(natives, scripts);
    if (check)
    {
        const std::vector<std::string> differences = classref::compare(files, folder);
        for (const std::string& d : differences)
            std::fprintf(stderr, "classref: %s\n", d.c_str());
        if (!differences.empty())
        {
            std::fprintf(
                stderr,
                "classref: the class reference in %s is not what the member tables say; regenerate it "
                "with\n    build/test/bin/classref docs/classes\nand commit the pages\n",
                folder.c_str());
            return 1;
        }
        std::printf("classref: %zu pages agree with the member tables\n", files.size());
        return 0;
    }
    std::string error;
    if (!classref::write(files, folder, error))
    {
        std::fprintf(stderr, "classref: %s\n", error.c_str());
        return 1;
    }
    std::printf("classref: wrote %zu pages into %s\n", files.size(), folder.c_str());
    return 0;
}
