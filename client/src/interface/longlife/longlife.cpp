// LongLife: the login page's servers, versions, screenshots and switches.
#include "longlife.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "xevent.h"
#include "gamelib/config/myconfig.h"
#include "ixprobe.h"
#include "lm3ddev.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "qfxhelper.h"
#include "screen.h"
#include "scripttools/scripttools.h"
#include "system.h"
#include "tbdata.h"
#include "toolset.h"
#include "util/runtables.h"
#include "window.h"
#include "wininput.h"
#include "winprofile.h"
#include "winscreen.h"
#include "winwindow.h"

namespace
{
// Prepares the login page from INI files and serves it while it is open. Creation reads the chosen
// server section, fills the address list and publishes the results as window variables; GetLoginIP
// later answers from that same list and turns to the configured default while it is empty. Updates
// poll Print Screen and send a save request through the window. The edition, trial title and
// sticky-keys methods use none of the object's fields, so they don't depend on that order.
constexpr int kIniBuffer = 254;
constexpr char kGameIni[] = "kestrin.ini";

std::string runtimePath(const char* relative)
{
    return std::string(File::GetLumoDllPath()) + relative;
}

std::string readIni(const char* section, const char* key, const char* fallback, const std::string& file)
{
    char buffer[kIniBuffer] = {};
    // A value longer than the buffer is cut to 253 characters plus the terminator. The fallback
    // comes back when the file, section or key is missing.
    GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, file.c_str());
    return buffer;
}

std::string gameDefault(const char* key, const char* fallback)
{
    qfx_singlebyte::XString path;
    // The fallback is used in two cases: no path for the INI file here, or no such key in its
    // Defaults section below.
    if (!Toolset::GetIniPath(kGameIni, path))
        return fallback;
    return readIni("Defaults", key, fallback, static_cast<const char*>(path));
}

// The server addresses of one section, keys "LoginServerIP1" to "...20".
void readServers(const std::string& file, const char* section, std::vector<std::string>& out)
{
    // An empty slot is skipped and does not end the scan. With only keys 1 and 3 filled, the list
    // gets two entries and the address of key 3 has index 1.
    for (int n = 1; n <= LongLife::kMaxServers; ++n)
    {
        const std::string key = "LoginServerIP" + std::to_string(n);
        std::string value = readIni(section, key.c_str(), "", file);
        if (!value.empty())
            out.push_back(std::move(value));
    }
}

// The selfdt row of key 1, opened by the run's first instance and shared by
// every later one. Never destroyed (the database may be gone before static
// destructors run): let go at the run's end, opened again by the next run.
xref<TBDATA::CDBRow>& sharedSelfRow()
{
    static auto& row = *new xref<TBDATA::CDBRow>();
    return row;
}
// The variable carries the registration: initialising it hands over the function that empties the
// shared holder.
[[maybe_unused]] const bool selfRowReleased = ksc::releaseAtRunEnd([] { sharedSelfRow() = nullptr; });

TBDATA::CDBRow& selfRow()
{
    // This is a reference to the shared holder, so a row opened below stays there for later
    // callers.
    xref<TBDATA::CDBRow>& row = sharedSelfRow();
    if (!row)
    {
        int32_t key = 1;
        row = new TBDATA::CDBRow("GameUI.mdb", "selfdt", 0, &key, 1);
    }
    return *row;
}

void setWindowVar(Item* window, const char* name, long value)
{
    // The temporary VREF lives until the end of the full expression, so the number object exists
    // for the whole setVar call.
    window->setVar(name, VREF(new script::LongObject(value)).get());
}
} // namespace

std::string LongLife::DefaultLoginServer()
{
    return gameDefault("LoginServer", "socket:://127.0.0.1:7000");
}
std::string LongLife::DefaultCenterServer()
{
    return gameDefault("CenterServer", "socket:://127.0.0.1:7001");
}
std::string LongLife::DefaultBbs()
{
    return gameDefault("BBS", "");
}

void LongLife::OnCreat()
{
    Item* window = getWindow();
    // Clears only the maximize-box bit and writes the other style bits back as they were read.
    if (auto* w = dynamic_cast<Window*>(window))
        if (HWND hwnd = w->getHWnd())
            SetWindowLongA(hwnd, GWL_STYLE,
                           LONG(DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & ~DWORD(WS_MAXIMIZEBOX)));
    // Without a window there is nowhere to publish, so the address list stays empty too.
    if (!window)
        return;

    const std::string setup = runtimePath("html\\setup.ini");
    const std::string patch = runtimePath("..\\patch.ini");
    const std::string launcher = runtimePath("html\\launcher.ini");

    // UserChoose holds the name of another section in the same file; both the server name and the
    // addresses are read from that section.
    const std::string chosen = readIni("Info", "UserChoose", "server1", setup);
    const std::string name = readIni(chosen.c_str(), "name", "DEFAULT", setup);
    TBDATA::CDBRow& self = selfRow();
    // A row that isn't ready only skips storing the name; the address setup below still runs.
    if (self.IsReady())
    {
        self.SetString(4, name.c_str());
        self.Update();
    }

    readServers(setup, chosen.c_str(), m_servers);
    // The patch file is a substitute, not an addition: its addresses are read only when the chosen
    // section gave none.
    if (m_servers.empty())
        readServers(patch, "ConSv", m_servers);
    // An empty list is published as 1, because GetLoginIP still has one address to give, the
    // default.
    setWindowVar(window, "LOGINSERVERNUM", long(m_servers.empty() ? 1 : m_servers.size()));
    VREF router = window->getVar("_router");
    if (router && !m_servers.empty())
    {
        // The router text is put directly in front of the first address, with nothing added
        // between them.
        const std::string login = std::string(router->to_string()) + m_servers.front();
        window->setVar("LOGINIP", login.c_str());
        ixprobe::getInstance()->trace("loginip:: %s\n", login.c_str());
    }
    window->setVar("GAMECENTERIP",
                   readIni("ConSv", "CenterServerIP", DefaultCenterServer().c_str(), patch).c_str());
    window->setVar("BBS", readIni("Url", "BBS", DefaultBbs().c_str(), patch).c_str());

    // The server variables are already set at this point; without the launcher file only the two
    // g_Ini variables are left out.
    if (!IsFileExist(launcher.c_str()))
    {
        window->scriptprc("NoLauncherIni");
        return;
    }
    setWindowVar(window, "g_IniModel", long(std::atoi(readIni("game", "model", "-1", launcher).c_str())));
    window->setVar("g_IniRegurl", readIni("url", "regurl", "", launcher).c_str());
}

void LongLife::OnCreated()
{
    ScriptTools::DeleteFolderTree(runtimePath("downtmp/*").c_str());
    Item::OnCreated();
}

void LongLife::OnUpdate(unsigned long count)
{
    // Bit 0x8000 means the key is down now. The latch makes a key held over many updates count as
    // one screenshot, and the release clears it for the next press.
    if (!(GetAsyncKeyState(kPrintScreen) & 0x8000))
        m_iPrintLatch = 0;
    else if (m_iPrintLatch == 0)
    {
        m_iPrintLatch = 1;
        TakeScreenshot();
    }
    Item::OnUpdate(count);
}

std::string LongLife::TakeScreenshot()
{
    std::string folder = runtimePath("\\..\\prtscreen\\");
    System::createDirectoryS(folder.data());
    const std::string file = folder + std::to_string(currentTimeMillis()) + ".jpg";
    // The page shows the absolute form ("." and ".." resolved).
    char full[PATH_MAX + 1] = {};
    // If the path can't be resolved, the unresolved form is used, so full holds a path in both
    // cases.
    if (!_qfxFullPath(full, file.c_str()))
        std::snprintf(full, sizeof full, "%s", file.c_str());
    Item* window = getWindow();
    if (!window)
        return {};
    // Holds a reference to this object while the event and the page script run, since either may
    // drop others.
    script::VREFT<LongLife> keep(this);
    Event save(LM3D_MSG_SAVESCREEN, 0, 0, this);
    // The event carries the address of the local buffer, so full has to outlive outEvent.
    save.x = reinterpret_cast<intptr_t>(full);
    window->outEvent(&save, true, false);
    // Copied only after the event, so a path rewritten through save.x is the one shown and
    // returned.
    const std::string shown = full;
    script::ARGS args{long(kScreenshotTip)};
    args.add(shown.c_str());
    window->scriptprc("ShowTipFromId", args);
    return shown;
}

std::string LongLife::GetLoginIP(long index) const
{
    if (m_servers.empty())
        return DefaultLoginServer();
    // The cast keeps the remainder signed. With three servers, index 4 gives entry 1, while -1
    // leaves a remainder of -1, which is raised to 0 below.
    long i = index % long(m_servers.size());
    if (i < 0)
        i = 0;
    return m_servers[size_t(i)];
}

int LongLife::GetGameEdition()
{
    qfx_singlebyte::XString ini;
    if (Toolset::GetIniPath("..\\patch.ini", ini))
        if (const int version = int(GetPrivateProfileIntA("Info", "Version", 0, static_cast<const char*>(ini))))
            return version;
    qfx_singlebyte::XString package;
    Toolset::GetModePath(package, "..\\ks\\clinet.lpk");
    FILE* f = qfx::disk::FOpen(static_cast<const char*>(package), "rb");
    if (!f)
        return 0;
    struct stat st
    {
    };
    // The size is read through the open descriptor, so this has to come before fclose.
    const int ok = fstat(fileno(f), &st);
    std::fclose(f);
    // Keeps the last seven decimal digits: a size of 123456789 bytes gives 3456789. A failed fstat
    // gives 0, as does a package that can't be opened.
    return ok == 0 ? int(uint64_t(st.st_size) % 10000000u) : 0;
}

void LongLife::SetTryTitle(const char* page)
{
    const std::string path = runtimePath("html//") + (page ? page : "");
    // Starts out empty, so SetTry still gets a valid text when the page file is missing.
    char title[256] = {};
    if (IsFileExist(path.c_str()))
        GetPrivateProfileStringA("try", "title", "", title, sizeof title, path.c_str());
    if (Screen::screen)
        Screen::screen->scriptprc("SetTry", script::ARGS(static_cast<const char*>(title)));
}

void LongLife::ActivateStickyHotkey(bool on)
{
    // Windows requires the structure size to be filled in before the settings are queried.
    STICKYKEYS keys{sizeof(STICKYKEYS), 0};
    if (!SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof keys, &keys, 0))
        return;
    // Nothing is written to the system when the hotkey is already in the wanted state.
    if (bool(keys.dwFlags & SKF_HOTKEYACTIVE) == on)
        return;
    // Changes only the hotkey bit; the user's other sticky-keys flags go back as they were read.
    keys.dwFlags = on ? keys.dwFlags | SKF_HOTKEYACTIVE : keys.dwFlags & ~DWORD(SKF_HOTKEYACTIVE);
    // The last argument 0 applies the setting without saving it to the user profile or
    // broadcasting the change.
    SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof keys, &keys, 0);
}

const script::MemberTable& LongLife::scriptMemberTable()
{
    using M = script::Members<LongLife>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<LongLife, Item>({
        M::method("GetLoginIP",
                  [](LongLife& l, MemberArgs& a)
                  { return Ret::text(l.GetLoginIP(a.count() > 0 ? a.toLong(0) : 0)); })
            .doc("([index]) the login server address: entry index mod count, the first without an index; the "
                 "configured default when none is listed"),
        M::method("GetGameEdition", [](LongLife&, MemberArgs&) { return Ret::integer(LongLife::GetGameEdition()); })
            .doc("() the edition number: patch.ini's Info/Version, else the package's size mod 10,000,000"),
        M::method("SetTryTitle",
                  [](LongLife& l, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string page(a.text(0));
                      l.SetTryTitle(page.c_str());
                      return Ret::ok();
                  })
            .doc("(page name) the trial page's try/title handed to the screen's SetTry (empty without the page)"),
        M::method("ActivateStickyHotkey",
                  [](LongLife&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      LongLife::ActivateStickyHotkey(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(flag) turns the sticky-keys hotkey on (not 0) or off"),
        M::event("NoLauncherIni", "() raised on the window at creation when html\\launcher.ini is missing"),
        M::event("ShowTipFromId", "(30154, full path) raised on the window after a screenshot was saved"),
        M::event("SetTry", "(title) raised on the screen by SetTryTitle"),
    });
    return t;
}
