// The getter protocol.
#include "xservice.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "qfxformat.h"
#include "qfxmodule.h"
#include "winmsgbox.h"
#include "winprocess.h"

namespace
{
// Each service takes two table entries, its name behind one prefix for the object and behind the
// other for its date text.
const char kInstanceKey[] = "_system_instance_save_";
const char kTimeKey[] = "_system_instance_save_time_";
const char kCaption[] = "错误报告";

// The system's boxes are formatted into a 1024-byte buffer.
std::string formatBoxText(const char* fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    _qfxVFormatA(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

void* reportMissing(const char* iname)
{
    std::string text = formatBoxText("严重错误:\r\n  无法找到[%s]对象的实例，可能未正确加载相应的dll库！", iname);
    MessageBoxA(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONERROR);
    ExitProcess(platform_win::kFatalExitCode);
    return nullptr;
}
} // namespace

namespace xservice
{
void publish(const char* iname, void* object, const char* date)
{
    if (!iname)
        return;
    xsharedatamap* map = xsharedatamap::instance();
    // The date goes in before the object, so a lookup on another thread that already sees the
    // object also finds its date.
    map->set((std::string(kTimeKey) + iname).c_str(), reinterpret_cast<uintptr_t>(date));
    // The table stores bare addresses as numbers. Both the object and the date text must stay
    // valid for as long as lookups can happen.
    map->set((std::string(kInstanceKey) + iname).c_str(), reinterpret_cast<uintptr_t>(object));
}

void* lookup(const char* iname, const char* provider, const char* date, OnMissing onMissing)
{
    if (!iname)
        return nullptr;
    xsharedatamap* map = xsharedatamap::instance();
    const std::string instanceKey = std::string(kInstanceKey) + iname;
    const std::string timeKey = std::string(kTimeKey) + iname;

    void* object = reinterpret_cast<void*>(static_cast<uintptr_t>(map->get(instanceKey.c_str())));
    // The provider is loaded only when the service is not yet published, and the object is then
    // read a second time.
    if (!object && provider)
    {
        // The provider's static initialisers publish its services.
        LoadLibraryBesideProgram(provider);
        object = reinterpret_cast<void*>(static_cast<uintptr_t>(map->get(instanceKey.c_str())));
    }
    // Read after the possible load, since that load may be what published the date.
    const char* found = reinterpret_cast<const char*>(static_cast<uintptr_t>(map->get(timeKey.c_str())));

    // With OnMissing::Fatal a service without a date counts as missing too. Otherwise only a
    // missing object ends the lookup here, with null.
    if (!object || (!found && onMissing == OnMissing::Fatal))
        return onMissing == OnMissing::Fatal ? reportMissing(iname) : nullptr;

    // The texts are compared by content, as the two sides may hold separate copies of the same
    // date. A null date from the caller skips the check.
    if (date && (!found || std::strcmp(found, date) != 0))
    {
        std::string text = formatBoxText("严重错误:\r\n  dll[%s]版本时间不一致[%s] [%s]！", provider ? provider : "",
                                         found ? found : "", date);
        int answer = MessageBoxA(nullptr, text.c_str(), kCaption, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDRETRY)
        {
            ExitProcess(platform_win::kFatalExitCode);
            return nullptr;
        }
    }
    return object;
}
} // namespace xservice
