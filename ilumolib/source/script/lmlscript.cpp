// LmlScript: loading pages and scripts into an object, download notices, and
// the argument lists that script members build from one text.
#include "lmlscript.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ixprobe.h"
#include "lumofile.h"
#include "qfxformat.h"
#include "system.h"
#include "trustedorigin.h"

using qfx_singlebyte::XString;

namespace
{
// Brings pages, scripts and other files into an object, and splits one text into typed script
// values. A load goes from load to download, which offers the address to the installed web
// downloader, then to a background thread, and otherwise reads the file at once and calls
// OnDownload itself. OnDownload decides by status, file name and origin whether content is run,
// shown as markup or only announced to the script. Separately, GetArgument uses getParamByStr to
// cut a string by a list of type letters. The downloader pointer is shared by all objects and
// atomic, so it can be replaced while another thread reads it.
std::atomic<LmlScript::WebDownloader> g_webDownloader{nullptr};

bool contains(const char* text, const char* part)
{
    return text && std::strstr(text, part) != nullptr;
}

// A file as the designer wrote it: relative to the game's folder when it
// lies in it.
std::string designerName(const char* path)
{
    const std::string p = path ? path : "";
    const char* base = File::getCurPath();
    const size_t n = base ? std::strlen(base) : 0;
    // The folder may or may not end in a separator, and one is dropped either way: with "C:/game/"
    // or "C:/game", the path "C:/game/ui/a.lml" becomes "ui/a.lml". Paths that do not start with
    // the folder come back whole.
    if (n > 0 && p.size() > n && p.compare(0, n, base) == 0)
        return p.substr(p[n - 1] == '/' || p[n - 1] == '\\' ? n : n + 1);
    return p;
}

// Leading blanks as the C library's number readers skip them.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer from [p, end): blanks, an optional sign, digits up to
// the first other character; 0 without digits. Clamped to 32 bits.
long readInteger(const char* p, const char* end)
{
    while (p < end && isBlank(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    long long value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        // Holding the value here after each digit keeps a long run of digits from overflowing. The
        // limit is one above the largest positive result because the negative range reaches that
        // far: "9999999999" ends as 2147483647, "-9999999999" as -2147483648.
        if (value > 2147483648LL)
            value = 2147483648LL;
    }
    if (negative)
        value = -value;
    return static_cast<long>(std::clamp<long long>(value, -2147483648LL, 2147483647LL));
}

// A decimal floating-point number from [p, end): blanks, a sign, digits, an
// optional point and fraction, an optional exponent; 0 without digits.
float readFloat(const char* p, const char* end)
{
    while (p < end && isBlank(*p))
        ++p;
    // The number is copied out because the range need not end in a terminator; strtof on the
    // original text could read on past end.
    std::string number;
    if (p < end && (*p == '+' || *p == '-'))
        number.push_back(*p++);
    bool digits = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, digits = true)
        number.push_back(*p);
    if (p < end && *p == '.')
    {
        number.push_back(*p++);
        for (; p < end && *p >= '0' && *p <= '9'; ++p, digits = true)
            number.push_back(*p);
    }
    if (!digits)
        return 0;
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        // The exponent is collected apart and joined only if it has a digit, so "2e+" reads as 2
        // and "1.5e3" as 1500.
        std::string exponent(1, 'e');
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-'))
            exponent.push_back(*q++);
        if (q < end && *q >= '0' && *q <= '9')
        {
            for (; q < end && *q >= '0' && *q <= '9'; ++q)
                exponent.push_back(*q);
            number += exponent;
        }
    }
    return std::strtof(number.c_str(), nullptr);
}

// Stores the bytes [s, end) of text in value by its type letter; other
// letters store nothing.
void storeValue(script::VARDATA& value, char type, const char* text, int s, int end)
{
    // An end before the start counts as an empty value.
    const int n = std::max(end - s, 0);
    switch (type)
    {
    case 'd':
    case 'i':
        value.setInt(readInteger(text + s, text + s + n));
        break;
    case 'f':
        value.setFloat(readFloat(text + s, text + s + n));
        break;
    case 's':
        value.copyStr(text + s, n);
        break;
    case 'v':
        value.copyVoid(text + s, n);
        break;
    default:
        break;
    }
}

// The first position of c in [from, length), or -1.
int findIn(const char* text, int from, int length, char c)
{
    // Callers may pass a start beyond the text; without this test the length would turn negative
    // and become a huge size_t.
    if (from >= length)
        return -1;
    const void* p = std::memchr(text + from, c, static_cast<size_t>(length - from));
    return p ? static_cast<int>(static_cast<const char*>(p) - text) : -1;
}
} // namespace

void LmlScript::setWebDownloader(WebDownloader downloader)
{
    // Takes effect for every object's next download; a null pointer turns the web route off.
    g_webDownloader.store(downloader);
}

// Returns a new[] block that the caller must release with delete[]. On failure it returns nullptr
// and leaves size untouched. The size is taken after readAsGbk, so it can differ from the file's,
// and it does not count the added terminator.
char* LmlScript::loadFile(const char* file, long& size)
{
    if (!file || !file[0])
        return nullptr;
    File f;
    const char* data = f.load(file, "rb");
    const int n = f.size();
    if (!data || n < 0)
    {
        ixprobe::getInstance()->trace("ERR:load [%s]\n", f.getFileName());
        return nullptr;
    }
    std::string text(data, static_cast<size_t>(n));
    readAsGbk(text, f.getFileName());
    char* block = new char[text.size() + 1];
    std::memcpy(block, text.data(), text.size());
    block[text.size()] = '\0';
    size = static_cast<long>(text.size());
    return block;
}

XString LmlScript::getBaseFilePath()
{
    return XString(File::getBasePath());
}

void LmlScript::print(const char* format, ...)
{
    if (!format)
        return;
    char text[10000];
    va_list args;
    va_start(args, format);
    // If formatting fails, the bare format text is printed in place of nothing.
    if (_qfxVFormatA(text, sizeof text, format, args) < 0)
        std::snprintf(text, sizeof text, "%s", format);
    va_end(args);
    text[sizeof text - 1] = '\0';
    // Script print and script errors are for the designer: the terminal.
    ixprobe::getInstance()->print(text);
}

void LmlScript::load(const char* file, int number)
{
    XString full(file ? file : "");
    File::getFullFileName(full);
    // The name "load" matters: OnDownload runs or announces a finished file only under that name.
    download(full, "load", number, 0, 0);
}

void LmlScript::download(const char* address, const char* function, int, int, long background)
{
    if (!address)
        address = "";
    if (m_downloadByThread)
        background = 1;
    // The pointer is read once into a local, so the test and the call use the same downloader. A
    // false return means it did not take the address, and the routes below are tried.
    if (WebDownloader web = g_webDownloader.load(); web && web(address, this, function, true))
    {
        _downloadstart();
        return;
    }
    if (background)
    {
        // Called before the thread starts, so the start notice comes ahead of anything the thread
        // reports.
        _downloadstart();
        File::LoadByThread(this, address, function);
        return;
    }
    File f(address, "rb");
    const int size = f.size();
    if (size < 1)
    {
        // Only the last failed address is remembered. Asking for it again goes to the trace, while
        // a different failing address is printed afresh.
        if (m_failedLoad == address)
        {
            ixprobe::getInstance()->trace("ERR:load [%s]\n", address);
            return;
        }
        // Told once, at the page or script line that asked (the script
        // running now, else the tag that made this object).
        m_failedLoad = address;
        std::string where = script::ScrivoObject::scriptPosition();
        if (where.empty() && getCreateFile() && *getCreateFile())
            where = designerName(getCreateFile()) + ":" + std::to_string(getCreateLine()) + ": ";
        const std::string line = where + "ERR:load [" + designerName(address) + "]";
        ixprobe::getInstance()->print(line.c_str());
        return;
    }
    // After a success, a later failure is printed again, even for the same address.
    m_failedLoad.clear();
    OnDownload(nullptr, address, address, size, 100, function);
}

void LmlScript::OnDownload(void*, const char* address, const char* file, int, int status,
                           const char* function)
{
    if (status == -1)
    {
        scriptprc("downloaderr", script::ARGS(address ? address : ""));
        return;
    }
    // Only status 100 means finished; other values apart from -1 are passed over.
    if (status != 100 || !function || std::strcmp(function, "load") != 0)
        return;
    if (!lumoNamesScriptOrPage(file))
    {
        script::ARGS args;
        args.add(address ? address : "");
        args.add(file ? file : "");
        scriptprc("OnDownloaded", args);
        return;
    }
    // Pages and scripts from the web run only from trusted origins; a page
    // from any other origin is shown as markup, its scripts refused.
    const bool trusted = lumoIsTrustedOrigin(address);
    const bool page = contains(file, ".lml") || contains(file, ".htm");
    // An address that is null or not a web address counts as trusted, so local files pass. From an
    // unlisted web origin a .gml file stops here, while a page goes on to the markup-only branch.
    if (!trusted && !page)
    {
        ixprobe::getInstance()->trace("untrusted origin, not run: [%s]\n", address);
        return;
    }
    // The current path is shared, and it is changed below so that relative names inside the
    // content resolve from where it was loaded. The copy lets it be put back afterwards.
    const XString saved(File::getCurPath());
    File f(file, "rb");
    const int size = f.size();
    if (size < 1 || !f.getFileBuf())
        return;
    XString local(file ? file : "");
    System::getFilePath(local, 0);
    const char* name = address ? address : static_cast<const char*>(local);
    File::setCurPath(name);
    // The text is copied out so that the file can be freed before the content runs, which may
    // itself load files.
    std::string text(f.getFileBuf(), static_cast<size_t>(size));
    f.free();
    readAsGbk(text, name);
    if (trusted)
        scripttxt(text.c_str(), name, false);
    else
    {
        ixprobe::getInstance()->trace("untrusted origin, markup only: [%s]\n", address);
        pagetxtMarkupOnly(text.c_str(), name);
    }
    // An empty current path cannot be set again; the working folder
    // resolves relative names the same way.
    File::setCurPath(saved.IsEmpty() ? static_cast<const char*>(getFullPath("x", true))
                                     : static_cast<const char*>(saved));
}

// Splits text at commas into one value per type letter and returns how many were stored, or -1 for
// more than 30 letters. The array must have room for every letter. With types "si", "abc,12" gives
// "abc" and 12. A negative length means the whole string.
int LmlScript::getParamByStr(const char* types, const char* text, script::VARDATA* values, int length)
{
    const int n = types ? static_cast<int>(std::strlen(types)) : 0;
    if (n > 30)
    {
        System::Alert("more than 30 argumentes，n=%d %s", n, types);
        return -1;
    }
    if (!text || !values || n == 0)
        return 0;
    if (length < 0)
        length = static_cast<int>(std::strlen(text));
    if (length < 1)
        return 0;
    int s = 0;
    int k = 0;
    for (int i = 0; i < length; ++i)
    {
        const char c = text[i];
        const bool atEnd = i + 1 == length;
        if (c == '(')
        {
            // An opening parenthesis restarts the value, dropping what came before it: "move(3,4)"
            // with "ii" gives 3 and 4, since the integer reader stops at the closing one.
            s = i + 1;
            continue;
        }
        if (!atEnd && c != ',' && c != '"')
            continue;
        int end = i;
        int next = i;
        // The last type takes all that remains, commas included: "1,a,b" with "is" gives 1 and
        // "a,b".
        bool last = k + 1 >= n || atEnd;
        if (last)
            end = length;
        if (c == '"' && types[k] != 'v')
        {
            // A quoted value: its closing quote is sought from the second
            // character on, so it holds at least one.
            const int open = i;
            s = i + 1;
            const int q = findIn(text, s + 1, length, '"');
            if (q < 0)
            {
                end = length;
                last = true;
            }
            else
            {
                // The next value starts after the comma that follows the closing quote, so commas
                // inside quotes do not split: "si" applied to "a,b",7 with its quotes gives a,b
                // and 7.
                const int m = findIn(text, q + 1, length, ',');
                if (m < 0)
                {
                    end = q;
                    last = true;
                }
                else if (last)
                {
                    // More text follows the quoted part but no type is left for it, so the value
                    // keeps everything from the opening quote on.
                    s = open;
                    end = length;
                }
                else
                {
                    end = q;
                    next = m;
                }
            }
        }
        storeValue(values[k], types[k], text, s, end);
        ++k;
        s = next + 1;
        i = next;
        if (last || k == n)
            return k;
        // A later 'v' takes the rest of the text raw, quotes and commas included. The return above
        // guarantees that k is still a valid index here.
        if (types[k] == 'v')
        {
            values[k].copyVoid(text + s, length - s);
            return k + 1;
        }
    }
    // Reached when the text ends on an opening parenthesis or on the comma after a quoted value,
    // leaving types unfilled.
    return k;
}

// Always returns a new list, which the caller hands to DelArgs. Only a string object is split;
// anything else becomes the single argument as it is.
script::ARGS* LmlScript::GetArgument(const char* types, script::ScriptObject* value, script::ARGS*)
{
    auto* list = new script::ARGS();
    if (!value)
        return list;
    VREF inner = value->exuviate();
    if (!types || !inner || !inner->QueryInterface("StringObject"))
    {
        list->add(value);
        return list;
    }
    const int n = static_cast<int>(std::strlen(types));
    // At least one element, so an empty type list still has a valid array.
    auto* values = new script::VARDATA[std::max(n, 1)];
    const script::CHashString text = value->to_string();
    const int k = getParamByStr(types, text, values, -1);
    // Fewer than two parts, or the -1 for too many types, means there was nothing to split, and
    // the original object is passed on unchanged.
    if (k < 2)
        list->add(value);
    else
    {
        for (int i = 0; i < k; ++i)
        {
            switch (types[i])
            {
            case 's':
            case 'v':
            {
                const XString& bytes = values[i].getBytes();
                list->add(new script::StringObject(bytes, bytes.GetLength()));
                break;
            }
            case 'i':
            case 'd':
                list->add(new script::LongObject(values[i].getInt()));
                break;
            case 'f':
                list->add(static_cast<double>(values[i].getFloat()));
                break;
            default:
                System::Alert("GetArgument no this type %c", types[i]);
                // The null holds the place, so the arguments after it keep their positions.
                list->add(static_cast<script::ScriptObject*>(nullptr));
                break;
            }
        }
    }
    delete[] values;
    return list;
}

void LmlScript::DelArgs(script::ARGS* args)
{
    delete args;
}
