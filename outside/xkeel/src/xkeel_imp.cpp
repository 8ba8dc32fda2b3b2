// ixkeel and ixerrreport.
#include <csignal>
#include <cstdarg>
#include <mutex>
#include <set>
#include <string>

#include "ixerrreport.h"
#include "ixkeel.h"
#include "qfxformat.h"
#include "qfxmodule.h"
#include "windebug.h"
#include "winprofile.h"
#include "xkeel_services.h"

namespace
{
constexpr char kSettingsFile[] = "xkeel.ini";
constexpr char kSettingsSection[] = "xkeel";

// Setting keys compare without ASCII case, as profile keys do.
bool isProcessName(const char* name)
{
    static constexpr char key[] = "processname";
    for (size_t i = 0; i < sizeof key; ++i)
    {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != key[i])
            return false;
    }
    return true;
}

// Set by SIGINT or SIGTERM once the main loop has asked.
volatile std::sig_atomic_t g_stopSignal = 0;

void onStopSignal(int) { g_stopSignal = 1; }

// The handlers go in when the main loop first asks, so only a process that
// runs the loop ends it on Ctrl+C; a second signal acts as usual. A signal
// the program already handles (the launcher turns it into a close of its
// window) is left to the program.
void watchStopSignals()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       struct sigaction action{};
                       action.sa_handler = onStopSignal;
                       sigemptyset(&action.sa_mask);
                       action.sa_flags = SA_RESETHAND;
                       for (int signal : {SIGINT, SIGTERM})
                       {
                           struct sigaction current{};
                           if (sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
                               current.sa_handler != SIG_DFL)
                               continue;
                           sigaction(signal, &action, nullptr);
                       }
                   });
}

class xkeelImp : public ixkeel
{
public:
    int isStopping() override
    {
        watchStopSignals();
        return g_stopSignal ? 1 : 0;
    }

    const char* lookup(const char* name) override
    {
        if (!name || !*name)
            return nullptr;
        // Read at every call, so a changed file counts at once. A value
        // cannot hold a line break, so the default tells a missing key.
        char value[512];
        std::string ini = qfxGetProgramFolder() + kSettingsFile;
        GetPrivateProfileStringA(kSettingsSection, name, "\n", value, sizeof value, ini.c_str());
        std::string text = value;
        if (text == "\n")
        {
            if (!isProcessName(name))
                return nullptr;
            std::string path = qfxGetProgramPath();
            text = path.substr(path.rfind('/') + 1);
            if (text.empty())
                return nullptr;
        }
        // Callers keep the text: every value answered stays for the process.
        std::lock_guard<std::mutex> hold(m_lock);
        return m_values.insert(text).first->c_str();
    }

    int control(int, int64_t, int, int) override { return 0; }
    int notify(int, int) override { return 0; }

private:
    std::mutex m_lock;
    std::set<std::string> m_values;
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
