// ScanFileToDB: a folder into a table, and two file operations.
#include "scanfiletodb.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "codepage.h"
#include "qfxdiskname.h"

namespace
{
// The characters of a GBK text: a lead byte and its trail stay together.
std::vector<std::string> characters(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();)
    {
        // A lead byte that is the last byte of the text counts as one character, so the trail is
        // never read past the end. The bytes 0x41 0xB0 0xA1 give two entries, "A" and one two-byte
        // character.
        const size_t n = (codepage::IsDBCSLeadByte(uint8_t(text[i])) && i + 1 < text.size()) ? 2 : 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Only single bytes are compared without case. The trail byte of a GBK character can lie in the
// range of the ASCII letters, so folding it would make two different characters equal.
bool sameCharacter(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    if (a.size() == 1)
    {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(a[0]) == lower(b[0]);
    }
    return a == b;
}

// Both texts are already split by characters(), so '?' takes a whole two-byte character and a star
// never stops in the middle of one.
bool matchFrom(const std::vector<std::string>& p, size_t pi, const std::vector<std::string>& n, size_t ni)
{
    // Greedy with one back-track point per star, as a glob matcher does.
    size_t starP = std::string::npos, starN = 0;
    while (ni < n.size())
    {
        // The star is tested before equality; otherwise a '*' in the name would use up the
        // pattern's star as a plain character.
        if (pi < p.size() && p[pi] == "*")
        {
            starP = pi++;
            starN = ni;
        }
        else if (pi < p.size() && (p[pi] == "?" || sameCharacter(p[pi], n[ni])))
        {
            ++pi;
            ++ni;
        }
        else if (starP != std::string::npos)
        {
            // A mismatch after a star lets that star take one more character and tries the rest
            // again. For "a*c" on "abcc" the star first takes "b", the pattern then ends one
            // character early, and the retry lets the star take "bc" so that the last "c" matches.
            pi = starP + 1;
            ni = ++starN;
        }
        else
            return false;
    }
    // Stars left over match an empty run, so "ab*" takes "ab". An empty name matches only an empty
    // pattern or one made of stars.
    while (pi < p.size() && p[pi] == "*")
        ++pi;
    return pi == p.size();
}

// The last separator of a GBK path ('/' or a '\\' that is no trail byte);
// npos when there is none.
size_t lastSeparator(const std::string& path)
{
    size_t last = std::string::npos;
    for (size_t i = 0; i < path.size();)
    {
        // Both bytes are stepped over together because a trail byte can be 0x5C, the code of '\\',
        // and would be taken for a separator.
        if (codepage::IsDBCSLeadByte(uint8_t(path[i])) && i + 1 < path.size())
        {
            i += 2;
            continue;
        }
        if (path[i] == '/' || path[i] == '\\')
            last = i;
        ++i;
    }
    return last;
}

// Makes every folder of the path that a separator ends.
void makeFolders(const std::string& path)
{
    for (size_t i = 0; i < path.size();)
    {
        if (codepage::IsDBCSLeadByte(uint8_t(path[i])) && i + 1 < path.size())
        {
            i += 2;
            continue;
        }
        // A separator at position 0 is the root and needs no folder. "a/b/c" makes "a" and then
        // "a/b", parents first; "c" is made only when a separator follows it.
        if ((path[i] == '/' || path[i] == '\\') && i > 0)
        {
            const std::string folder = path.substr(0, i);
            struct stat st
            {
            };
            if (qfx::disk::Stat(folder.c_str(), &st) != 0)
                qfx::disk::MakeDir(folder.c_str());
        }
        ++i;
    }
}
} // namespace

bool ScanFileToDB::Matches(const std::string& pattern, const std::string& name)
{
    const std::vector<std::string> p = characters(pattern), n = characters(name);
    if (matchFrom(p, 0, n, 0))
        return true;
    // "x.*" also takes names without a dot: the file search's old rule.
    if (p.size() >= 2 && p[p.size() - 2] == "." && p.back() == "*" && name.find('.') == std::string::npos)
        return matchFrom(std::vector<std::string>(p.begin(), p.end() - 2), 0, n, 0);
    return false;
}

std::string ScanFileToDB::TimeText(int64_t seconds)
{
    const time_t t = time_t(seconds);
    struct tm local
    {
    };
    // A time whose year does not fit struct tm gives an empty text.
    if (!localtime_r(&t, &local))
        return std::string();
    char text[128] = {0};
    // A separate locale object gives the C form without changing the locale of the process. If it
    // cannot be made, the zeroed buffer is returned as an empty text.
    locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (c)
    {
        strftime_l(text, sizeof text, "%c", &local, c);
        freelocale(c);
    }
    return text;
}

int ScanFileToDB::Init(const std::string& pattern, const std::string& db, const std::string& table)
{
    // The rows of an earlier call are let go first, even when this call then fails.
    m_rows.clear();
    const size_t cut = lastSeparator(pattern);
    const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    const std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    std::vector<qfx::disk::DirEntry> entries;
    if (!qfx::disk::List(folder.empty() ? "." : folder.c_str(), entries))
        return -1;
    int32_t index = 0;
    bool any = false;
    for (const qfx::disk::DirEntry& e : entries)
    {
        if (!Matches(mask, e.name))
            continue;
        any = true;
        // The running index is the row's key, so it is raised only after a match has been filled
        // in; names that do not match leave no gap in the keys.
        xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(db.c_str(), table.c_str(), 0, &index, 1));
        m_rows.push_back(row);
        // Giving up here keeps the rows already filled in m_rows.
        if (!row->IsValid())
            return -1;
        struct stat st
        {
        };
        const std::string full = folder + e.name;
        // A file that cannot be examined is still listed, with size 0 and the text of time 0.
        const bool known = qfx::disk::Stat(full.c_str(), &st) == 0;
        row->SetInt(0, index);
        row->SetString(1, e.name.c_str());
        row->SetInt(3, known ? int32_t(uint32_t(st.st_size)) : 0);
        row->SetString(4, TimeText(known ? int64_t(st.st_mtime) : 0).c_str());
        ++index;
    }
    return any ? 0 : -1;
}

void ScanFileToDB::DeleteFile(const std::string& path)
{
    qfx::disk::Remove(path.c_str());
}

int ScanFileToDB::CopyFile(const std::string& folder, const std::string& source, const std::string& target)
{
    struct stat st
    {
    };
    // The source is checked before any folder is made, so a missing source or a directory leaves
    // the disk unchanged.
    if (qfx::disk::Stat(source.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    // The folder is made only up to its last separator, and the target is opened as given, not
    // joined to the folder.
    makeFolders(folder);
    const int in = qfx::disk::Open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 0;
    // O_EXCL makes the open fail on an existing target. That path returns before the cleanup
    // below, so the Remove there only meets a file this call created.
    const int out = qfx::disk::Open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0)
    {
        close(in);
        return 0;
    }
    bool ok = true;
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            // Zero bytes is the end of the source and a success; a negative count is a read error.
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got;)
        {
            // A write may take fewer bytes than asked, so it continues from the first byte not yet
            // written.
            const ssize_t put = write(out, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
            {
                ok = false;
                break;
            }
            done += put;
        }
        // The break above leaves only the write loop; this one ends the reading.
        if (!ok)
            break;
    }
    close(in);
    // close comes first in the expression so that it runs even after a failed copy. Its result
    // counts because a write error may be reported only at this point.
    ok = close(out) == 0 && ok;
    // A half-written copy is not left under the target's name.
    if (!ok)
        qfx::disk::Remove(target.c_str());
    return ok ? 1 : 0;
}

bool ScanFileToDB::OnDelete()
{
    // The row references are dropped before the base class takes the item down.
    m_rows.clear();
    return Item::OnDelete();
}

const script::MemberTable& ScanFileToDB::scriptMemberTable()
{
    using M = script::Members<ScanFileToDB>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<ScanFileToDB, Item>({
        M::method("Init",
                  [](ScanFileToDB& s, MemberArgs& a)
                  {
                      if (a.count() != 3)
                          return Ret::err();
                      // The result of Init is not passed on, so a script gets ok even when nothing
                      // matched.
                      s.Init(std::string(a.text(0)), std::string(a.text(1)), std::string(a.text(2)));
                      return Ret::ok();
                  })
            .doc("(pattern, database, table) lists the matching files into rows keyed 0, 1, 2...: name, "
                 "size, time"),
        M::method("DeleteFile",
                  [](ScanFileToDB&, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      ScanFileToDB::DeleteFile(std::string(a.text(0)));
                      return Ret::ok();
                  })
            .doc("(path) deletes the file"),
        M::method("CopyFile",
                  [](ScanFileToDB&, MemberArgs& a)
                  {
                      // A wrong argument count answers 0, the same as a failed copy, where the
                      // other two methods raise an error.
                      if (a.count() != 3)
                          return Ret::integer(0);
                      return Ret::integer(ScanFileToDB::CopyFile(
                          std::string(a.text(0)), std::string(a.text(1)), std::string(a.text(2))));
                  })
            .doc("(folder, source, target) makes the folder and copies; 1 when copied, 0 otherwise (an "
                 "existing target is kept)"),
    });
    return t;
}
