/*
 * Turns text that a page hands to the launcher into actions: text behind the marker #SCRIPT# is
 * cut at '#' into fields, the first field picks a handler from one of two tables, and the handler
 * gets the control, its host window and the fields. HandleScriptText checks the page's address and
 * drops a repeated text before it splits and looks up; PerformLauncherCommand does neither and
 * knows the launcher table only. Handlers answer by calling mfcsetvalue in the page. The path
 * helpers give an empty string for a path outside the program folder, and the file helpers take
 * that as failure. The last text and the instance lock outlive a call until ResetPageCommands
 * clears them.
 */
#include "pagecmd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codepage.h"
#include "cryptodigest.h"
#include "dibfile.h"
#include "download.h"
#include "gatehouse.h"
#include "instancelock.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "qfxhelper.h"
#include "qfxmodule.h"
#include "qfxtrust.h"
#include "qfxurl.h"
#include "unzipcmd.h"
#include "wincursor.h"
#include "wingdi.h"
#include "wininput.h"
#include "winmessage.h"
#include "winmsgbox.h"
#include "winprocess.h"
#include "winprofile.h"
#include "winscreen.h"
#include "winwindow.h"
#include "xmswndui.h"
#include "xudp.h"

namespace gatehouse
{
namespace
{
// Without a probe the message is dropped, but the arguments have been evaluated by then, so an
// argument must not have effects that depend on tracing.
template <class... Args> void trace(const char* format, Args... args)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, args...);
}

// sizeof counts the closing zero too, so FindCommand takes one off and compares 8 characters.
const char kMarker[] = "#SCRIPT#";
// "参数不允许超过8个" in GBK.
const char kTooManyFields[] = "\xB2\xCE\xCA\xFD\xB2\xBB\xD4\xCA\xD0\xED\xB3\xAC\xB9\xFD"
                              "8"
                              "\xB8\xF6";

// The last whole text that HandleScriptText let through, shared by all controls.
std::string& lastText()
{
    static std::string text;
    return text;
}

// True when p starts a double-byte character whose second byte is present. A lead byte right
// before the closing zero counts as a single byte, so a loop that skips two bytes cannot step over
// the terminator. Scans need this because a second byte may have the value 0x5C, the same as a
// backslash.
bool lead(const char* p)
{
    return codepage::IsDBCSLeadByte(static_cast<unsigned char>(p[0])) && p[1] != 0;
}

// Changes ASCII letters only, whatever the locale, and keeps the length, so a position found in
// the lowered text also fits the original. TrustedDocument relies on that.
std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// An absolute path with '.' and '..' steps folded and '\\' as '/'; relative
// paths are taken against the current directory.
std::string folded(const std::string& path)
{
    std::string text = path;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (lead(text.c_str() + i))
            ++i;
        else if (text[i] == '\\')
            text[i] = '/';
    }
    if (text.empty() || text[0] != '/')
    {
        text = qfx::disk::CurrentDir() + "/" + text;
    }
    // The steps are kept as a stack: "/a/b/../c" pushes a and b, drops b at "..", then pushes c
    // and gives "/a/c". A ".." at the root finds the stack empty and does nothing. The work is on
    // the text alone, so symbolic links are not followed.
    std::vector<std::string> parts;
    size_t start = 0;
    // The test includes start == size for the empty piece behind a trailing '/'; start then
    // becomes size + 1 and the loop ends.
    while (start <= text.size())
    {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// _qfxNormalizePath changes its buffer in place, so the path is copied with a closing zero and
// read back up to the first zero.
std::string normalised(std::string path)
{
    std::vector<char> text(path.begin(), path.end());
    text.push_back(0);
    _qfxNormalizePath(text.data());
    return text.data();
}

// The program folder, folded and normalised, ending in '/'.
std::string programFolder()
{
    std::string folder = normalised(folded(ProgramFolder()));
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// The path must be folded already, or a ".." step would pass as text. The folder key ends in '/',
// so with "/g/" the path "/g/a" is inside and "/gx/a" is not. The key must be longer than the
// folder, so the folder itself does not count as inside.
bool insideProgramFolder(const std::string& foldedPath)
{
    const std::string folder = programFolder();
    const std::string key = normalised(foldedPath);
    return key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0;
}

// The three path forms; empty when the path leads out of the program folder.
std::string programPath(const std::string& arg)
{
    if (arg.empty())
        return {};
    // A leading slash of either kind or a colon anywhere makes the argument absolute. Anything
    // else, such as "data/a.txt", is put under the program folder, whatever the current directory
    // is at that moment.
    const bool absolute = arg[0] == '/' || arg[0] == '\\' || arg.find(':') != std::string::npos;
    std::string path = folded(absolute ? arg : ProgramFolder() + "/" + arg);
    return insideProgramFolder(path) ? normalised(path) : std::string();
}

// Unlike programPath, a relative argument is taken against the current directory; the result must
// still lie in the program folder.
std::string fullPath(const std::string& arg)
{
    if (arg.empty())
        return {};
    std::string path = folded(arg);
    return insideProgramFolder(path) ? normalised(path) : std::string();
}

// As fullPath, but the folded path comes back in its own spelling; the normalised form serves only
// for the folder check. Commands that create, rename or remove files use this form for the name on
// disk.
std::string rawPath(const std::string& arg)
{
    if (arg.empty())
        return {};
    std::string path = folded(arg);
    return insideProgramFolder(path) ? path : std::string();
}

// The whole file; false when it cannot be read.
bool readWhole(const std::string& path, std::string& out)
{
    // An empty path is how the path helpers refuse, so it fails here without reaching the disk.
    FILE* f = path.empty() ? nullptr : qfx::disk::FOpen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[4096];
    size_t n;
    out.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    // fread answers 0 both at the end and on an error, and ferror tells them apart. On an error,
    // out may already hold the first part of the file.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Answers -1 for an empty path, a missing file and anything that is not a regular file, which
// keeps an empty file (0) distinct. The command fileexits asks for at least 1 byte and so answers
// 'false' for an empty file.
long long sizeOf(const std::string& path)
{
    struct stat st{};
    if (path.empty() || qfx::disk::Stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

// Replaces the file and puts a '\r' before each '\n', as a text-mode stream on Windows does:
// "a\nb" is stored as four bytes.
bool writeText(const std::string& path, const std::string& text)
{
    FILE* f = path.empty() ? nullptr : qfx::disk::FOpen(path.c_str(), "wb");
    if (!f)
        return false;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // as well, because buffered bytes may reach the disk only then.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

bool copyNew(const std::string& from, const std::string& to)
{
    std::string bytes;
    if (from.empty() || to.empty() || !readWhole(from, bytes))
        return false;
    // O_EXCL makes the test for an existing target and its creation one step: an existing file is
    // never overwritten, and copying a file onto itself fails.
    int fd = qfx::disk::Open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take fewer bytes than it was given, so the loop goes on from where it stopped. A
    // result of 0 or -1 leaves done short of the size, which the check below turns into a failure.
    while (done < bytes.size())
    {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool ok = ::close(fd) == 0 && done == bytes.size();
    // This point is reached only when the call above created the file, so the removal takes away
    // an incomplete copy and not a file that was there before.
    if (!ok)
        qfx::disk::Remove(to.c_str());
    return ok;
}

// "scheme://host:port" in small letters with the scheme's default port, as
// the one address parser reads it; empty for anything but http:// and
// https:// and for addresses it refuses.
std::string originOf(const std::string& address)
{
    const std::optional<qfx::url::WebAddress> parsed = qfx::url::ParseWebAddress(address);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https"))
        return {};
    return parsed->origin();
}

// Builds script source for a reply: 800 and 600 give "new Array(800,600)".
std::string array2(int a, int b)
{
    char text[64];
    std::snprintf(text, sizeof text, "new Array(%d,%d)", a, b);
    return text;
}

// The borders and caption are what the outer size has over the client size, and they are added to
// the wanted client size. A window of 816 by 639 with a client area of 800 by 600 that is asked
// for 1024 by 768 is set to 1040 by 807. Position, stacking order and activation stay as they are.
void setClientSize(HWND hwnd, int width, int height)
{
    RECT outer{}, client{};
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    const int w = width + (outer.right - outer.left) - (client.right - client.left);
    const int h = height + (outer.bottom - outer.top) - (client.bottom - client.top);
    SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

using Args = std::vector<std::string>;
// The argument i, or empty.
const std::string& arg(const Args& a, size_t i)
{
    // Static because a reference to it is returned. No handler has its field count checked, so a
    // field the page left out reads as empty text, and as 0 through atoi.
    static const std::string none;
    return i < a.size() ? a[i] : none;
}

// The expression goes to the page as script source: numbers and arrays are passed as they are,
// while free text has to be quoted first, with QuoteForPage or scriptString.
void reply(LM2WebCtrl* c, const std::string& expression)
{
    CallPage(c, "mfcsetvalue", expression.c_str());
}

// ---- window commands: performed on the control's host window ----

using Command = std::function<void(LM2WebCtrl* c, HWND host, const Args& a)>;

// Names match in exact case, and field 0 is the name itself, so values start at field 1.
// HandleScriptText looks here before the launcher table, so a name in both would be served from
// here.
const std::map<std::string, Command>& windowCommands()
{
    static const std::map<std::string, Command> table{
        {"close",
         [](LM2WebCtrl* c, HWND host, const Args&)
         {
             // The flag, and the stamp when the host is the frame window, are set first because
             // SendMessageA comes back only after the window has handled the close.
             c->closed = true;
             if (host == FrameWindow())
                 StampExit();
             SendMessageA(host, WM_CLOSE, 0, 0);
         }},
        {"exit",
         [](LM2WebCtrl*, HWND, const Args&)
         {
             StampExit();
             if (HWND frame = FrameWindow())
                 SendMessageA(frame, WM_CLOSE, 0, 0);
         }},
        {"title", [](LM2WebCtrl*, HWND host, const Args& a) { SetWindowTextA(host, arg(a, 1).c_str()); }},
        {"setwndsize", [](LM2WebCtrl*, HWND host, const Args& a)
         { setClientSize(host, std::atoi(arg(a, 1).c_str()), std::atoi(arg(a, 2).c_str())); }},
        {"getwndsz",
         [](LM2WebCtrl* c, HWND host, const Args&)
         {
             RECT r{};
             GetClientRect(host, &r);
             reply(c, array2(r.right - r.left, r.bottom - r.top));
         }},
        {"getwndpos",
         [](LM2WebCtrl* c, HWND host, const Args&)
         {
             RECT r{};
             GetWindowRect(host, &r);
             reply(c, array2(r.left, r.top));
         }},
        {"setwndpos", [](LM2WebCtrl*, HWND host, const Args& a)
         {
             SetWindowPos(host, nullptr, std::atoi(arg(a, 1).c_str()), std::atoi(arg(a, 2).c_str()), 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
         }},
        {"GetCursorPos",
         [](LM2WebCtrl* c, HWND, const Args&)
         {
             POINT p{};
             GetCursorPos(&p);
             reply(c, array2(p.x, p.y));
         }},
        {"GetWndMsg",
         [](LM2WebCtrl* c, HWND host, const Args&)
         {
             char title[321] = {};
             GetWindowTextA(host, title, 320);
             char tail[32];
             // Completes an answer such as new Array("Title",1), where 1 means that the host is
             // the foreground window.
             std::snprintf(tail, sizeof tail, ",%d)", GetForegroundWindow() == host ? 1 : 0);
             reply(c, "new Array(" + QuoteForPage(title) + tail);
         }},
    };
    return table;
}

// ---- launcher commands ----

// The text as a JavaScript string body: backslashes, quotes and line breaks
// escaped; double-byte characters untouched.
std::string scriptString(const char* text)
{
    // Unlike QuoteForPage, this adds no quotes around the result and keeps a backslash as an
    // escaped backslash instead of turning it into '/'.
    std::string out;
    for (const char* p = text; *p; ++p)
    {
        if (lead(p))
        {
            out += p[0];
            out += p[1];
            ++p;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            // Control characters without a short form are written as a hexadecimal escape: a tab,
            // value 9, becomes \x09. That takes five bytes with the closing zero.
            if (c < 0x20)
            {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\x%02x", c);
                out += esc;
            }
            else
                out += *p;
            break;
        }
    }
    return out;
}

// Library names are looked for in the program folder only (and its "bin"
// and "system" subfolders): no absolute names, drive letters or ".." steps.
bool plainLibraryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
        return false;
    // With a slash at both ends, a ".." step is found at the start, in the middle or at the end by
    // the same search: "../a" becomes "/../a/" and is refused, while "a..b" has no such step and
    // passes.
    const std::string text = "/" + name + "/";
    for (const char* step : {"/../", "/..\\", "\\../", "\\..\\"})
        if (text.find(step) != std::string::npos)
            return false;
    std::string slashed = text;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return slashed.find("/../") == std::string::npos;
}

// ---- processes ----

// A command line split as programs of the other system split theirs:
// blanks separate outside double quotes; 2n backslashes before a quote give
// n and the quote toggles quoting, 2n+1 give n and a literal quote; "" in
// quotes is a literal quote; other backslashes are literal.
std::vector<std::string> splitCommandLine(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = line.size();
    while (true)
    {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t')))
        {
            if (line[i] == '\\')
            {
                // A run of backslashes is counted first, since its meaning depends on what
                // follows. Before a quote, three give one backslash and a literal quote; two give
                // one backslash and leave the quote for the next turn, which toggles quoting.
                // Before anything else the run is kept unchanged.
                size_t k = 0;
                while (i < n && line[i] == '\\')
                    ++k, ++i;
                if (i < n && line[i] == '"')
                {
                    word.append(k / 2, '\\');
                    if (k % 2)
                    {
                        word += '"';
                        ++i;
                    }
                }
                else
                    word.append(k, '\\');
            }
            else if (line[i] == '"')
            {
                // The doubled quote is tested before toggling, so inside quotes it adds one quote
                // and quoting goes on. A pair opened outside quotes toggles on and off, and the
                // empty word it leaves is still pushed as an argument.
                if (quoted && i + 1 < n && line[i + 1] == '"')
                {
                    word += '"';
                    i += 2;
                }
                else
                {
                    quoted = !quoted;
                    ++i;
                }
            }
            else
                word += line[i++];
        }
        out.push_back(word);
    }
    return out;
}

// The normalised path of a process's program; empty when unknown.
std::string processPath(pid_t pid)
{
    // The exe link in /proc names the program a process runs. Folding and normalising it the same
    // way as the program folder makes the two comparable as text.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
    const std::string name = qfx::disk::ReadLink(link);
    return name.empty() ? std::string() : normalised(folded(name));
}

void startProgram(const std::string& program, const std::string& arguments)
{
    // An argument the page did not quote itself is handed on whole, as one
    // argument, quotes and all; a quoted one is split by the quoting rules.
    // The text is limited as the command line was: 1023 bytes.
    std::vector<std::string> words;
    // Arguments shorter than three bytes are left out altogether, here and in the other branch.
    if (arguments.size() >= 3 && arguments[0] != '"')
    {
        words = splitCommandLine(program);
        // A program text of 20 bytes leaves room for 1000. The comparison comes before the
        // subtraction because the sizes are unsigned and would wrap; a program text that is too
        // long leaves an empty argument.
        const size_t room = program.size() + 3 < 1023 ? 1023 - program.size() - 3 : 0;
        words.push_back(arguments.substr(0, room));
    }
    else
    {
        std::string line = program;
        if (arguments.size() >= 3)
            line += " " + arguments;
        if (line.size() > 1023)
            line.resize(1023);
        words = splitCommandLine(line);
    }
    if (words.empty())
        return;
    // Only the first word is resolved, and it must name a regular file in the program folder. The
    // resolved path then replaces it, so the started program gets that path as its first argument.
    const std::string path = programPath(words[0]);
    struct stat st{};
    if (path.empty() || qfx::disk::Stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        trace("openexe: [%s] is not a program of the program folder\n", words[0].c_str());
        return;
    }
    words[0] = path;
    if (qfx::disk::Spawn(path.c_str(), words) < 0)
        trace("openexe: cannot start [%s]: %d\n", path.c_str(), errno);
}

// Mode 0 accepts a process whose program path begins with path, so a folder finds the programs
// below it; other modes need the exact path. The first match in the order of the listing is
// returned, and 0 stands for none.
pid_t findProcess(const std::string& path, int mode)
{
    std::vector<qfx::disk::DirEntry> entries;
    if (!qfx::disk::List("/proc", entries))
        return 0;
    for (const qfx::disk::DirEntry& e : entries)
    {
        char* end = nullptr;
        const long pid = std::strtol(e.name.c_str(), &end, 10);
        // Only entries that are a positive number throughout are processes: "self" converts to 0,
        // and in a name like "12x" end stops at the 'x'.
        if (pid <= 0 || *end != 0)
            continue;
        const std::string exe = processPath(static_cast<pid_t>(pid));
        if (exe.empty())
            continue;
        if (mode == 0 ? exe.compare(0, path.size(), path) == 0 : exe == path)
            return static_cast<pid_t>(pid);
    }
    return 0;
}

void killProcess(pid_t pid)
{
    // kill reads 0 and negative numbers as process groups, or as every process for -1, so only a
    // positive number may go further.
    if (pid <= 0)
        return;
    const std::string exe = processPath(pid);
    const std::string folder = programFolder();
    // The number comes from the page, so the process is judged by the program it runs. A path that
    // cannot be read is empty, fails the length test and is refused as well.
    if (exe.size() <= folder.size() || exe.compare(0, folder.size(), folder) != 0)
    {
        trace("\nOpen Process fAiled:%d\n", EACCES);
        return;
    }
    if (::kill(pid, SIGKILL) != 0)
    {
        trace("\nOpen Process fAiled:%d\n", errno);
        return;
    }
    // Our own child is reaped; another process is watched until it is gone.
    if (::waitpid(pid, nullptr, 0) == pid)
        return;
    // waitpid fails for a process that is not a child, and then this loop watches it. Signal 0
    // sends nothing and only tells whether the process can still be signalled; 500 pauses of 10 ms
    // limit the wait to about 5 seconds.
    for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i)
    {
        struct timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// ---- the single-instance lock and the window shape ----

InstanceLock& instanceLock()
{
    // One lock for the whole process, whichever control asks: UnlockUniqueInstance and
    // ResetPageCommands release the same lock that LockUniqueInstance took.
    static InstanceLock lock;
    return lock;
}

// Bitmaps larger than this are no window shapes.
constexpr long long kMaxShapeFile = 64ll << 20;
// Rectangles go into regions this many at a time; the pieces are united.
constexpr size_t kRegionPiece = 2000;

HRGN regionOf(const RECT* rects, size_t count)
{
    // The header and the rectangles have to lie one after the other in a single block. The vector
    // fills it with zeros, so header fields not set below are 0; a count of 0 leaves just the
    // header.
    std::vector<char> bytes(sizeof(RGNDATAHEADER) + count * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(count);
    data->rdh.nRgnSize = static_cast<DWORD>(count * sizeof(RECT));
    if (count)
        std::memcpy(data->Buffer, rects, count * sizeof(RECT));
    return ExtCreateRegion(nullptr, static_cast<DWORD>(bytes.size()), data);
}

// Shapes the frame window after the bitmap; a bitmap that cannot be read
// takes the shape away.
void setupRegion(const std::string& file, const std::string& colour)
{
    HWND frame = FrameWindow();
    if (!frame)
        return;
    const std::string path = rawPath(file);
    // The size is known before any byte is read, so a file over the limit is never loaded. The
    // first test that fails sets the error; when all pass, ReadDib reports its own through the
    // same string.
    const long long size = sizeOf(path);
    std::string bytes;
    DibImage image;
    std::string error;
    if (path.empty())
        error = "not a file of the program folder";
    else if (size < 0)
        error = "no such file";
    else if (size > kMaxShapeFile)
        error = "the file is too large";
    else if (!readWhole(path, bytes))
        error = "the file cannot be read";
    else
        ReadDib(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, error);
    if (!error.empty())
    {
        trace("SetupRegion [%s]: %s\n", file.c_str(), error.c_str());
        SetWindowRgn(frame, nullptr, TRUE);
        return;
    }
    const std::vector<RECT> rects = OpaqueRuns(image, static_cast<uint32_t>(std::atoi(colour.c_str())));
    // The first piece is made even when there are no rectangles, and the others are united into
    // it. 4500 rectangles go in as pieces of 2000, 2000 and 500.
    HRGN region = regionOf(rects.data(), std::min(rects.size(), kRegionPiece));
    for (size_t at = kRegionPiece; region && at < rects.size(); at += kRegionPiece)
    {
        HRGN piece = regionOf(rects.data() + at, std::min(rects.size() - at, kRegionPiece));
        if (piece)
        {
            CombineRgn(region, region, piece, RGN_OR);
            DeleteObject(piece);
        }
    }
    // Once SetWindowRgn has accepted the region, the system owns it. That is why it is not deleted
    // here, while the pieces are.
    SetWindowRgn(frame, region, TRUE);
}

using TextEntry = const char* (*)(const char*);

std::string callLibrary(const std::string& library, const std::string& entry, const std::string& text)
{
    void* module = nullptr;
    // A library that is already started is taken from the map, without the name check or a search.
    // The page tells the outcomes apart by the text: "nodll" when there is no module, "noprc" when
    // it lacks the entry, else what the entry answers.
    const auto& started = StartedLibraries();
    auto it = started.find(library);
    if (it != started.end())
        module = it->second;
    else if (plainLibraryName(library))
    {
        // Loading moves the current folder to the library's; the game that
        // runs meanwhile opens its files from the folder it was started in.
        const std::string saved = qfx::disk::CurrentDir();
        module = FindLibrary(library.c_str());
        qfx::disk::ChangeDir(saved.c_str());
    }
    if (!module)
        return "nodll";
    auto call = reinterpret_cast<TextEntry>(qfxGetProcAddress(module, entry.c_str()));
    if (!call)
        return "noprc";
    // The text is copied into the returned string, so the library's pointer is not needed after
    // the call; null becomes an empty answer.
    const char* result = call(text.c_str());
    return result ? result : "";
}

// A failed command does not always answer: readfile and readini stay silent when there is nothing
// to give, while writefile, filerename and CopyFile reply 'err'.
const std::map<std::string, Command>& launcherCommands()
{
    static const std::map<std::string, Command> table{
        {"download", [](LM2WebCtrl*, HWND, const Args& a) { PageDownload(a, programPath(arg(a, 2))); }},
        {"checkdownload", [](LM2WebCtrl* c, HWND, const Args&) { PageCheckDownload(c); }},
        {"unzip", [](LM2WebCtrl*, HWND, const Args& a) { ExtractToFolder(arg(a, 1), arg(a, 2)); }},
        {"unziptolpk", [](LM2WebCtrl* c, HWND, const Args& a)
         { ExtractThroughPage(c, arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)); }},
        {"deflpk", [](LM2WebCtrl*, HWND, const Args& a) { DeclarePackageFolder(arg(a, 1), arg(a, 2), arg(a, 3)); }},
        {"wtbuftolpk", [](LM2WebCtrl*, HWND, const Args& a)
         { WriteBufferToPackage(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)); }},
        {"wtbuftofile", [](LM2WebCtrl*, HWND, const Args& a) { WriteBufferToFile(arg(a, 1), arg(a, 2), arg(a, 3)); }},
        {"GetPingAndUserCount",
         [](LM2WebCtrl* c, HWND, const Args& a)
         {
             // Both start at -1, which stays the answer for a value that PingCommand does not set.
             int ping = -1;
             int count = -1;
             PingCommand(std::atoi(arg(a, 1).c_str()), arg(a, 2).c_str(), ping, count);
             char text[32];
             std::snprintf(text, sizeof text, "%d,%d", ping, count);
             reply(c, text);
         }},
        {"getcmdline", [](LM2WebCtrl* c, HWND, const Args&) { reply(c, QuoteForPage(CommandLine().c_str())); }},
        {"GetModuleFileName",
         [](LM2WebCtrl* c, HWND, const Args&)
         {
             reply(c, QuoteForPage(qfx::disk::ReadLink("/proc/self/exe").c_str()));
         }},
        {"readfile",
         [](LM2WebCtrl* c, HWND, const Args& a)
         {
             std::string text;
             if (readWhole(fullPath(arg(a, 1)), text) && !text.empty())
                 reply(c, QuoteForPage(text.c_str()));
         }},
        {"writefile", [](LM2WebCtrl* c, HWND, const Args& a)
         { reply(c, writeText(rawPath(arg(a, 1)), arg(a, 2)) ? "'yes'" : "'err'"); }},
        {"removefile",
         [](LM2WebCtrl* c, HWND, const Args& a)
         {
             const std::string path = rawPath(arg(a, 1));
             const bool removed = !path.empty() && qfx::disk::Remove(path.c_str()) == 0;
             // errno is read before trace makes other calls that could change it. A refused path
             // never got to the system, so EACCES stands in for its error.
             const int error = removed ? 0 : (path.empty() ? EACCES : errno);
             const char* rtn = removed ? "0" : "1";
             trace("remove file[%s] rtn=%s err=%d\r\n", arg(a, 1).c_str(), rtn, error);
             reply(c, QuoteForPage(rtn));
         }},
        {"filerename",
         [](LM2WebCtrl* c, HWND, const Args& a)
         {
             const std::string from = rawPath(arg(a, 1));
             const std::string to = rawPath(arg(a, 2));
             // Like the system's rename: an existing target is not replaced.
             const bool ok = !from.empty() && !to.empty() &&
                             qfx::disk::Rename(from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0;
             reply(c, ok ? "'yes'" : "'err'");
         }},
        {"CopyFile", [](LM2WebCtrl* c, HWND, const Args& a)
         { reply(c, copyNew(rawPath(arg(a, 1)), rawPath(arg(a, 2))) ? "'yes'" : "'err'"); }},
        {"printf",
         [](LM2WebCtrl*, HWND, const Args& a)
         {
             std::fputs(arg(a, 1).c_str(), stdout);
             std::fputc('\n', stdout);
             std::fflush(stdout);
         }},
        {"fileexits", [](LM2WebCtrl* c, HWND, const Args& a)
         { reply(c, sizeOf(rawPath(arg(a, 1))) >= 1 ? "'true'" : "'false'"); }},
        {"getfilesize", [](LM2WebCtrl* c, HWND, const Args& a)
         { reply(c, std::to_string(sizeOf(rawPath(arg(a, 1))))); }},
        {"runjs",
         [](LM2WebCtrl* c, HWND, const Args& a)
         {
             std::string text;
             if (readWhole(fullPath(arg(a, 1)), text) && !text.empty())
                 CallPage(c, "eval", QuoteForPage(text.c_str()).c_str());
         }},
        {"readini",
         [](LM2WebCtrl* c, HWND, const Args& a)
         {
             const std::string file = programPath(arg(a, 1));
             if (file.empty())
                 return;
             // A missing key reads as "0". A key that is there but empty gives a length of 0, and
             // then the page gets no reply. Longer values are cut to fit the buffer.
             char value[256] = {};
             DWORD n = GetPrivateProfileStringA(arg(a, 2).c_str(), arg(a, 3).c_str(), "0", value, sizeof value,
                                                file.c_str());
             if (n != 0)
                 reply(c, QuoteForPage(value));
         }},
        {"writeini",
         [](LM2WebCtrl*, HWND, const Args& a)
         {
             const std::string file = programPath(arg(a, 1));
             if (!file.empty())
                 WritePrivateProfileStringA(arg(a, 2).c_str(), arg(a, 3).c_str(), arg(a, 4).c_str(), file.c_str());
         }},
        {"setWebVisible", [](LM2WebCtrl* c, HWND, const Args& a) { c->SetVisible(std::atoi(arg(a, 1).c_str())); }},
        {"ShowWindow",
         [](LM2WebCtrl*, HWND host, const Args& a)
         {
             // Any other word is ignored and leaves the window as it is.
             static const std::map<std::string, int> words{
                 {"true", SW_SHOW}, {"false", SW_HIDE}, {"min", SW_MINIMIZE}, {"max", SW_SHOWMAXIMIZED}};
             auto it = words.find(arg(a, 1));
             if (it != words.end())
                 ShowWindow(host, it->second);
         }},
        {"wndborder", [](LM2WebCtrl*, HWND host, const Args& a) { ApplyBorderWord(host, arg(a, 1).c_str()); }},
        // There is no console to allocate: standard output stays where it is.
        {"AllocConsole", [](LM2WebCtrl*, HWND, const Args&) {}},
        {"setInhibiPaint", [](LM2WebCtrl*, HWND, const Args&) {}},
        {"centerToScreen",
         [](LM2WebCtrl*, HWND host, const Args&)
         {
             if (IsZoomed(host))
                 return;
             RECT r{};
             GetWindowRect(host, &r);
             // Half of the space the window leaves free goes to each side: a screen 1920 wide and
             // a window 800 wide give a left edge of 560. A window larger than the screen gets a
             // negative position.
             const int left = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
             const int top = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
             SetWindowPos(host, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
         }},
        {"setWebPosAndSize", [](LM2WebCtrl* c, HWND, const Args& a)
         { SetLayout(c, arg(a, 1).c_str(), arg(a, 2).c_str(), arg(a, 3).c_str(), arg(a, 4).c_str()); }},
        {"createBorderWeb", [](LM2WebCtrl*, HWND, const Args& a)
         {
             ShowBorderPage(arg(a, 1).c_str(), arg(a, 2).c_str(), arg(a, 3).c_str(), arg(a, 4).c_str(),
                            arg(a, 5).c_str());
         }},
        {"openexe", [](LM2WebCtrl*, HWND, const Args& a) { startProgram(arg(a, 1), arg(a, 2)); }},
        {"FindProcessByPath",
         [](LM2WebCtrl* c, HWND, const Args& a)
         {
             // A refused path gives 0 without a search. A missing mode field reads as 0, which
             // selects the match by beginning.
             const std::string path = programPath(arg(a, 1));
             const pid_t pid = path.empty() ? 0 : findProcess(path, std::atoi(arg(a, 2).c_str()));
             if (pid == 0)
                 trace("FindProcessByPath no:%s\r\n", arg(a, 1).c_str());
             reply(c, std::to_string(pid));
         }},
        {"KillProcess",
         [](LM2WebCtrl* c, HWND, const Args& a)
         {
             killProcess(static_cast<pid_t>(std::atoi(arg(a, 1).c_str())));
             reply(c, "-1");
         }},
        {"GetMD5",
         [](LM2WebCtrl* c, HWND, const Args& a)
         {
             const std::string& text = arg(a, 1);
             reply(c, QuoteForPage(platform_crypto::Md5WordText(platform_crypto::Md5Of(text.data(), text.size())).c_str()));
         }},
        {"MD5File",
         [](LM2WebCtrl* c, HWND, const Args& a)
         {
             const std::string path = rawPath(arg(a, 1));
             std::string text;
             if (!path.empty() && platform_crypto::Md5FileText(path.c_str(), text))
                 reply(c, QuoteForPage(text.c_str()));
             else
                 reply(c, "'0'");
         }},
        {"dllprc", [](LM2WebCtrl* c, HWND, const Args& a)
         { reply(c, "\"" + scriptString(callLibrary(arg(a, 1), arg(a, 2), arg(a, 3)).c_str()) + "\""); }},
        {"opendll",
         [](LM2WebCtrl*, HWND host, const Args& a)
         {
             // "open dll...【%s】 【%s】"
             trace("open dll...\xA1\xBE%s\xA1\xBF \xA1\xBE%s\xA1\xBF\r\n", arg(a, 1).c_str(), arg(a, 2).c_str());
             if (!plainLibraryName(arg(a, 1)))
             {
                 trace("opendll: [%s] is not a library of the program folder\n", arg(a, 1).c_str());
                 return;
             }
             // The request travels as a pointer in the message, so after a successful post it
             // belongs to the receiver and must not be touched here. When posting fails nobody
             // will receive it, and it is deleted at once. Posting rather than sending lets the
             // command return before the library is dealt with.
             auto* request = new OpenDllRequest{arg(a, 1), arg(a, 2), host, 0};
             if (!PostMessageA(host, WM_OPENDLL, reinterpret_cast<WPARAM>(request), 0))
                 delete request;
         }},
        {"dragwindow",
         [](LM2WebCtrl*, HWND host, const Args&)
         {
             POINT p{};
             GetCursorPos(&p);
             // x goes into the low 16 bits and y into the high ones: (100, 50) gives 50 * 65536 +
             // 100 = 3276900. The masks keep a negative x from spilling into y. A button press on
             // HTCAPTION makes the window act as if its caption had been grabbed.
             const LPARAM where = static_cast<LPARAM>((static_cast<uint32_t>(p.x) & 0xFFFF) |
                                                      ((static_cast<uint32_t>(p.y) & 0xFFFF) << 16));
             PostMessageA(host, WM_NCLBUTTONDOWN, HTCAPTION, where);
         }},
        {"LockUniqueInstance",
         [](LM2WebCtrl* c, HWND host, const Args& a)
         {
             const std::string name = InstanceLock::NameFor(programFolder(), arg(a, 1));
             reply(c, instanceLock().Lock(name, host) ? "'yes'" : "'no'");
         }},
        {"UnlockUniqueInstance", [](LM2WebCtrl*, HWND, const Args&) { instanceLock().Unlock(); }},
        {"SetupRegion", [](LM2WebCtrl*, HWND, const Args& a) { setupRegion(arg(a, 1), arg(a, 2)); }},
        {"DisableRegion",
         [](LM2WebCtrl*, HWND, const Args&)
         {
             if (HWND frame = FrameWindow())
                 SetWindowRgn(frame, nullptr, TRUE);
         }},
    };
    return table;
}
} // namespace

// Gives a complete string literal with its quotes; null gives an empty one. A backslash becomes
// '/' instead of being escaped, but one that is the second byte of a double-byte character stays.
// Reading stops at the first zero byte, so a file's text is cut there.
std::string QuoteForPage(const char* text)
{
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p)
    {
        if (lead(p))
        {
            out += p[0];
            out += p[1];
            ++p;
            continue;
        }
        switch (*p)
        {
        case '\\': out += '/'; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += *p; break;
        }
    }
    return out + "\"";
}

void CallPage(LM2WebCtrl* control, const char* name, const char* expression)
{
    // Once the exit stamp is set no more script is run, so replies from handlers that finish
    // during the close are dropped.
    if (ExitStamp().load() != 0)
        return;
    RunPageScript(control, name, expression ? expression : "");
}

// Answers a pointer into text just behind the first marker, valid as long as text is:
// "x#SCRIPT#title#Hi" gives "title#Hi". Double-byte characters are stepped over whole, so the
// marker is looked for only where a character starts.
const char* FindCommand(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = sizeof kMarker - 1;
    for (const char* p = text; *p; ++p)
    {
        if (std::strncmp(p, kMarker, n) == 0)
            return p + n;
        if (lead(p))
            ++p;
    }
    return nullptr;
}

// There is always at least one field, an empty one for null or empty text, so callers may read
// fields[0]. "a##b" gives "a", an empty field and "b".
bool SplitCommand(const char* command, std::vector<std::string>& fields)
{
    fields.assign(1, std::string());
    for (const char* p = command ? command : ""; *p; ++p)
    {
        if (lead(p))
        {
            fields.back() += p[0];
            fields.back() += p[1];
            ++p;
        }
        else if (*p == '#')
        {
            // Eight fields are allowed, the command name included, so the eighth '#' is refused.
            // What was split up to there stays in fields.
            if (fields.size() == 8)
                return false;
            fields.emplace_back();
        }
        else
            fields.back() += *p;
    }
    return true;
}

// A file address is accepted only when it lies in the program folder, a web address only by its
// origin, and any other scheme is refused.
bool TrustedDocument(const std::string& address)
{
    const std::string text = lower(address);
    if (text.rfind("file://", 0) == 0)
    {
        std::string path = address.substr(7);
        // "file:///x" and "file://localhost/x" name the same file.
        if (lower(path).rfind("localhost/", 0) == 0)
            path = path.substr(9);
        // Taking off the 9 letters of "localhost" leaves the slash in place. Any other host name
        // is still in front of the path here, as in "server/x", and is refused.
        if (path.empty() || path[0] != '/')
            return false;
        return insideProgramFolder(folded(path));
    }
    const std::string origin = originOf(address);
    if (origin.empty())
        return false;
    // An origin the installation trusts ("origins" of [trust] in lumo2.ini),
    // or the one the player named on the command line.
    if (qfx::trust::OriginListed(address))
        return true;
    const std::string& line = CommandLine();
    for (const char* scheme : {"http://", "https://"})
    {
        // The search runs in the lowered copy so that the scheme is found in any letter case, and
        // the address is then cut from the original at the same position, up to the next blank or
        // quote. Origins are compared, so the page may have another path than the address on the
        // command line.
        const std::string lowered = lower(line);
        for (size_t at = lowered.find(scheme); at != std::string::npos; at = lowered.find(scheme, at + 1))
        {
            const size_t end = line.find_first_of(" \t\"", at);
            if (originOf(line.substr(at, end == std::string::npos ? std::string::npos : end - at)) == origin)
                return true;
        }
    }
    return false;
}

void HandleScriptText(LM2WebCtrl* control, const char* text)
{
    if (!control || !text)
        return;
    const char* command = FindCommand(text);
    if (!command)
        return;
    // The document shown now, when the back-end tells it: a page that has
    // just replaced a trusted one speaks for itself, not for the one before.
    const std::string& page = control->shownAddress.empty() ? control->documentAddress : control->shownAddress;
    // Tested before the text is remembered, so a refused page does not change what counts as the
    // last text.
    if (!TrustedDocument(page))
    {
        trace("command of an untrusted page [%s] ignored: %s\n", page.c_str(), text);
        return;
    }
    // The whole text is compared, with whatever stands before the marker. The same command twice
    // in a row therefore runs once, even from two controls; a page that wants it again has to
    // change the text or send another one between.
    if (lastText() == text)
        return;
    // Stored before the handler runs, since handlers can send window messages: should the same
    // text come in again meanwhile, it is dropped.
    lastText() = text;

    std::vector<std::string> fields;
    if (!SplitCommand(command, fields))
    {
        MessageBoxA(nullptr, kTooManyFields, "err", MB_OK);
        ExitProcess(platform_win::kFatalExitCode);
        return;
    }
    HWND host = control->host;
    auto w = windowCommands().find(fields[0]);
    if (w != windowCommands().end())
    {
        w->second(control, host, fields);
        return;
    }
    auto l = launcherCommands().find(fields[0]);
    if (l != launcherCommands().end())
    {
        l->second(control, host, fields);
        return;
    }
    trace("no this com:[%s]\n", command);
}

// Registers HandleScriptText as the receiver of script texts; it has to run before pages can give
// commands this way.
void InstallPageCommands()
{
    SetScriptTextHandler([](LM2WebCtrl* control, const char* text) { HandleScriptText(control, text); });
}

// Afterwards the text sent last counts as new again, and the instance lock is free to be taken.
void ResetPageCommands()
{
    lastText().clear();
    instanceLock().Unlock();
}

// Takes the command without the marker, for callers that answer for it themselves: no page address
// is checked and no repeat is dropped. Window commands are reported as unknown, and a command with
// too many fields is ignored instead of ending the process.
void PerformLauncherCommand(LM2WebCtrl* control, const char* command)
{
    std::vector<std::string> fields;
    if (!control || !SplitCommand(command, fields))
        return;
    auto l = launcherCommands().find(fields[0]);
    if (l != launcherCommands().end())
        l->second(control, control->host, fields);
    else
        trace("no this com:[%s]\n", command);
}

std::string ScriptStringForPage(const char* text) { return scriptString(text ? text : ""); }

// An empty answer means that the path was refused, so callers have to test for it before using the
// result.
std::string ResolveProgramPath(const std::string& arg)
{
    return programPath(arg);
}

std::string ResolveRawPath(const std::string& arg)
{
    return rawPath(arg);
}

// Ends in '/', so other normalised paths can be tested against it by their beginning.
std::string ProgramFolderKey()
{
    return programFolder();
}
} // namespace gatehouse
