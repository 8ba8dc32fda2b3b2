// Language files: the translation table of the texts shown to users.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gbbig5.h"
#include "ixprobe.h"
#include "languagecontex.h"
#include "qfxdiskname.h"
#include "system.h"

// Looks up shown texts in one process-wide table and records the ones it has not met. The table is
// filled from the two files once both names are set, in either order. Each lookup of an unknown
// text adds an entry and marks the table changed, and a save registered for process exit then
// writes the whole table back. The table's mutex covers building, lookup and saving.
int System::sm_bBig5Language = 0;

namespace
{
// The number at the start of a record as atoi reads it: white space, a sign,
// digits; out-of-range values are held at the int limits.
int readNumber(const unsigned char* p, const unsigned char* end)
{
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    long long value = 0;
    while (p < end && *p >= '0' && *p <= '9')
    {
        // Stops growing once past 2147483648, so a long run of digits cannot overflow: 99999999999
        // stays at 9999999999 and is then held at 2147483647. The remaining digits are still
        // stepped over.
        if (value <= 2147483648LL)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return 2147483647;
    if (value < -2147483648LL)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

void appendRecord(std::string& out, size_t number, const std::string& text)
{
    char head[32];
    std::snprintf(head, sizeof head, "%zu=", number);
    out += head;
    out += text;
    // The same ending that readRecords steps over after a text.
    out += "\xFF\xFF\r\n";
}

// The mode a rewritten file gets: the old file's, else rw-r--r--.
mode_t modeOf(const std::string& name)
{
    struct stat st{};
    if (qfx::disk::Stat(name.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return 0644;
}

// Writes bytes to a new temporary file beside name; its name on success.
bool writeTemporary(const std::string& name, const std::string& bytes, std::string& temporary)
{
    // In the same folder, because a rename cannot cross file systems.
    temporary = name + ".XXXXXX";
    const int fd = qfx::disk::MakeTemp(temporary);
    if (fd < 0)
        return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size())
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // Mode and contents are settled before the caller renames the file, so the new name never
    // shows up with unsynced data. The close below comes first in its expression so that it runs
    // after a failure too.
    ok = ok && ::fchmod(fd, modeOf(name)) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok)
        qfx::disk::Remove(temporary.c_str());
    return ok;
}

// A name a rewritten file may take: free, or an ordinary file.
bool replaceable(const std::string& name)
{
    struct stat st{};
    // LStat does not follow symbolic links, so a link is refused; a rename would replace the link
    // itself and not the file it points to.
    if (qfx::disk::LStat(name.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

LanguageContex& context()
{
    // Kept to the end of the process: lookups hand out pointers into it.
    static LanguageContex* c = []
    {
        auto* made = new LanguageContex;
        // Registered on the first use of the table, so a process that never touches it writes
        // nothing at exit.
        std::atexit([] { context().save(); });
        return made;
    }();
    return *c;
}
} // namespace

void LanguageContex::readRecords(std::string_view bytes, Records& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    while (p < end)
    {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        if (p == end)
            break;
        const int number = readNumber(p, end);
        // readNumber works on its own copy of the pointer, so the search starts at the number, and
        // anything between the digits and '=' is ignored: "12ab=Hi" is record 12 with text "Hi". A
        // record without digits counts as 0.
        const void* equals = std::memchr(p, '=', static_cast<size_t>(end - p));
        if (!equals)
            break;
        p = static_cast<const unsigned char*>(equals) + 1;
        const void* stop = std::memchr(p, 0xFF, static_cast<size_t>(end - p));
        const unsigned char* textEnd = stop ? static_cast<const unsigned char*>(stop) : end;
        std::string text(reinterpret_cast<const char*>(p), static_cast<size_t>(textEnd - p));
        // Texts are zero-terminated: a zero byte ends one.
        if (size_t zero = text.find('\0'); zero != std::string::npos)
            text.resize(zero);
        // Continues from the 0xFF and not from a zero byte that cut the text, so the bytes between
        // them are dropped and not read as a new record.
        p = textEnd;
        if (stop)
        {
            ++p;
            if (p < end && *p == 0xFF)
                ++p;
            if (p < end && *p == '\r')
                ++p;
            if (p < end && *p == '\n')
                ++p;
        }
        out.emplace(number, std::move(text));
    }
}

bool LanguageContex::loadindex(const char* file, Records& out)
{
    if (!file || !*file)
        return false;
    std::FILE* f = qfx::disk::FOpen(file, "rb");
    if (!f)
        return false;
    std::string bytes;
    char block[65536];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.append(block, n);
    // fread returns 0 both at the end and on an error; the check keeps a partly read file from
    // being used as a whole one.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return false;
    readRecords(bytes, out);
    return true;
}

void LanguageContex::setSourceFile(const char* name)
{
    {
        // The guard's block ends before build() is called, because build takes the same mutex and
        // std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> guard(m_lock);
        m_source = name ? name : "";
        if (m_target.empty())
            return;
    }
    build();
}

void LanguageContex::setTargetFile(const char* name)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_target = name ? name : "";
        if (m_source.empty())
            return;
    }
    build();
}

void LanguageContex::build()
{
    std::lock_guard<std::mutex> guard(m_lock);
    Records source, target;
    if (!loadindex(m_source.c_str(), source))
    {
        ixprobe::getInstance()->trace("load language source file failed(%s)", m_source.c_str());
        return;
    }
    ixprobe::getInstance()->trace("load language source file succeeded(%s)", m_source.c_str());
    // A target that cannot be read is not fatal: its records stay empty, and the source texts
    // enter the table without translation.
    if (loadindex(m_target.c_str(), target))
        ixprobe::getInstance()->trace("load language target file succeeded(%s)", m_target.c_str());
    else
        ixprobe::getInstance()->trace("load language target file failed(%s)", m_target.c_str());
    // emplace keeps the first entry even when it has no translation. With "Open" as records 1 and
    // 2 and a target for 2 only, "Open" stays untranslated.
    for (const auto& [number, text] : source)
    {
        auto translation = target.find(number);
        if (translation != target.end())
            m_table.emplace(text, Entry{translation->second, true});
        else
            m_table.emplace(text, Entry{});
    }
}

const char* LanguageContex::lookup(const char* text, bool big5)
{
    if (!text)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_table.find(std::string_view(text));
    // A known text is returned as stored, whatever big5 says. The pointers stay valid because map
    // nodes do not move and entries are neither erased nor changed once added.
    if (found != m_table.end())
        return found->second.translated ? found->second.translation.c_str() : found->first.c_str();
    m_changed = true;
    if (!big5)
    {
        m_table.emplace(text, Entry{text, true});
        // The first lookup hands back the caller's own pointer; later ones return the table's
        // copy.
        return text;
    }
    std::string converted(text);
    // Converting in place works because the length does not change.
    gb2312ToBig5(converted.data(), static_cast<int>(converted.size()), converted.data());
    auto made = m_table.emplace(text, Entry{std::move(converted), true}).first;
    return made->second.translation.c_str();
}

bool LanguageContex::save()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_changed || m_source.empty())
        return false;
    std::string sourceBytes, targetBytes;
    size_t number = 0;
    // Records are numbered afresh from 0 in the table's byte order, and the numbers read earlier
    // are not kept. What matters is that a text and its translation get the same number in both
    // files.
    for (const auto& [text, entry] : m_table)
    {
        appendRecord(sourceBytes, number, text);
        // An entry without translation is shown as its source text.
        appendRecord(targetBytes, number, entry.translated ? entry.translation : text);
        ++number;
    }
    const bool withTarget = !m_target.empty();
    // Both names are checked before anything is written, so an unsuitable target also stops the
    // source from being replaced.
    if (!replaceable(m_source) || (withTarget && !replaceable(m_target)))
        return false;
    std::string sourceTemporary, targetTemporary;
    if (!writeTemporary(m_source, sourceBytes, sourceTemporary))
        return false;
    if (withTarget && !writeTemporary(m_target, targetBytes, targetTemporary))
    {
        qfx::disk::Remove(sourceTemporary.c_str());
        return false;
    }
    // The source is renamed last, so when this rename fails it is still untouched and both
    // temporaries can be dropped.
    if (withTarget && qfx::disk::Rename(targetTemporary.c_str(), m_target.c_str()) != 0)
    {
        qfx::disk::Remove(sourceTemporary.c_str());
        qfx::disk::Remove(targetTemporary.c_str());
        return false;
    }
    if (qfx::disk::Rename(sourceTemporary.c_str(), m_source.c_str()) != 0)
    {
        qfx::disk::Remove(sourceTemporary.c_str());
        return false;
    }
    // Cleared only after the renames succeed; after a failure the flag stays set and a later save
    // tries again.
    m_changed = false;
    return true;
}

void System::loadLanguageFile(const char* sourceFile) { context().setSourceFile(sourceFile); }

void System::setSaveLanguageFile(const char* targetFile) { context().setTargetFile(targetFile); }

void System::closeLanguageFile() {}

// The flag is read on each call, so switching it affects only texts that are not in the table yet.
const char* System::getLanguageStr(const char* text) { return context().lookup(text, sm_bBig5Language != 0); }
