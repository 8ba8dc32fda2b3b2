// ixkeel and ixerrreport.
#include <cstdarg>
#include <string>

#include "ixerrreport.h"
#include "ixkeel.h"
#include "qfxformat.h"
#include "qfxmodule.h"
#include "windebug.h"
#include "xkeel_services.h"

namespace
{
class xkeelImp : public ixkeel
{
public:
    int isStopping() override { return 0; }

    const char* lookup(const char* name) override
    {
        if (!name || std::string(name) != "processname")
            return nullptr;
        static const std::string processName = [] {
            std::string path = qfxGetProgramPath();
            return path.substr(path.rfind('/') + 1);
        }();
        return processName.empty() ? nullptr : processName.c_str();
    }

    int control(int, int64_t, int, int) override { return 0; }
    int notify(int, int) override { return 0; }
};

class xerrreportImp : public ixerrreport
{
public:
    void report(const char* file, int line, const char* func, int code, const char* fmt, ...) override
    {
        std::string message;
        if (fmt)
        {
            va_list args;
            va_start(args, fmt);
            message = _qfxVFormatStringA(fmt, args);
            va_end(args);
        }
        std::string text = _qfxFormatStringA("ixerrreport %s(%d) %s [%d]: %s", file ? file : "", line,
                                             func ? func : "", code, message.c_str());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        text += "\r\n";
        OutputDebugStringA(text.c_str());
    }
};
} // namespace

namespace xkeel
{
ixkeel& keelService()
{
    static xkeelImp* service = new xkeelImp;
    return *service;
}

ixerrreport& errreportService()
{
    static xerrreportImp* service = new xerrreportImp;
    return *service;
}
} // namespace xkeel
