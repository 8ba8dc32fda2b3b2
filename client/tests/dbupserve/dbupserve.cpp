// dbupserve FOLDER SCRIPT [SECONDS]: the serving side of the row update
// exchange for the tests' clients, as a tool built on this runtime runs it,
// in a process of its own (its database is not the client's). The runtime's
// item tree on the headless window layer, the game's classes registered,
// the server's side of the tests' game database (dbuptables.h) in memory,
// FOLDER as the runtime's folder (the record file and the plug-ins the
// script loads lie there); the gml file
// SCRIPT runs in the window and keeps its listening connection in the
// variable "server".
//
// Standard output, one line each: "port N" once the script ran, every trace
// and printed text as "trace TEXT", every message box as "box TEXT", and
// "serving item deleted" once the item the script keeps in the variable
// "serving" has gone. The tool ends when its standard input closes, or after
// SECONDS (60 unless given).
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#define TBDATAFIXTURE_CHECK(condition) ((condition) ? (void)0 : std::abort())
#include "dbuptables.h"
#include "download.h"
#include "frame_harness.h"
#include "lumofile.h"
#include "pluginclasses.h"
#include "qfxformat.h"
#include "screen.h"
#include "start/kscclasses.h"
#include "window.h"
#include "winmsgbox.h"
#include "xio.h"
#include "xkeel.h"
#include "xlumoimp.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
std::mutex g_out;

// One line of output; line feeds inside the text become blanks.
void line(const std::string& kind, std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    std::lock_guard<std::mutex> hold(g_out);
    std::fprintf(stdout, "%s %s\n", kind.c_str(), text.c_str());
    std::fflush(stdout);
}

// The trace service: every line at every level to standard output.
class LineProbe : public xprobenull
{
public:
    void print(const char* text) override { line("trace", text ? text : ""); }
    int trace(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        const int n = vtrace(fmt, args);
        va_end(args);
        return n;
    }
    int vtrace(const char* fmt, va_list args) override
    {
        const std::string s = _qfxVFormatStringA(fmt, args);
        line("trace", s);
        return static_cast<int>(s.size());
    }
    void traceLevel(unsigned, const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        vtrace(fmt, args);
        va_end(args);
    }
    void vtraceLevel(unsigned, const char* fmt, va_list args) override { vtrace(fmt, args); }
    int isLevelOn(unsigned) override { return 1; }
};

const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new LineProbe), "2010/2/11"); }
} g_publisher;

bool inputClosed()
{
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char c;
    return ::read(0, &c, 1) <= 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: dbupserve FOLDER SCRIPT [SECONDS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), {});
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 60;

    platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            line("box", std::string(call.text));
            return IDOK;
        });
    File::SetLumoDllPathForTest(folder.c_str());
    if (!dbuptables::define(dbuptables::Side::Server))
    {
        std::fprintf(stderr, "dbupserve: the game database cannot be had\n");
        return 1;
    }
    DownLoad::install();
    lumo2::registerPluginClasses(ksc::builtClasses());
    xlumo::Controller ctr;
    XIo::setController(&ctr);
    int status = 0;
    {
        script::VREFT<Screen> screen(new Screen());
        Screen::screen = screen.get();
        script::VREFT<Window> window(new Window());
        window->setParent(screen.get(), nullptr);
        InitAllClass(window.get());
        frameharness::FrameHarness harness(screen.get());
        window->lml(script.c_str());
        auto* server = dynamic_cast<XIo*>(window->getObjectOfValue("server"));
        if (!server || server->getListenPort() <= 0)
        {
            line("error", "the script keeps no listening connection in \"server\"");
            status = 1;
        }
        else
            line("port", std::to_string(server->getListenPort()));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bool reported = false;
        while (status == 0 && !inputClosed() && std::chrono::steady_clock::now() < end)
        {
            harness.frames(1, 10);
            ctr.pump();
            ctr.wait(2);
            auto* serving = dynamic_cast<Item*>(window->getObjectOfValue("serving"));
            if (serving && serving->isDestroyed() && !reported)
            {
                reported = true;
                line("serving", "item deleted");
            }
        }
        window->lml("serving = null;");
        window = nullptr;
        screen->del();
        screen->__tidy();
        for (int i = 0; i < 20; ++i)
            ctr.pump();
    }
    Screen::screen = nullptr;
    script::ScrivoObject::collectGarbage();
    XIo::setController(nullptr);
    DownLoad::shutdown();
    return status;
}
