// The file chooser (filechooser.h).
#include "filechooser.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "ixprobe.h"
#include "qfxdiskname.h"

namespace
{
// Browses folders on disk and settles on one existing file, without drawing anything. Names given
// by callers go through Clean, mostly by way of Resolve, and SetFolder stores the folder with a
// closing '/' that Resolve and Up rely on. Refresh rebuilds the listing from disk; Open, Enter, Up
// and SelectFilter end with it once they have changed what should be shown. A choice is recorded
// only in Choose, which ChooseEntry also uses for files, and Open and Cancel clear it.
bool Lead(unsigned char c)
{
    return c >= 0x81 && c <= 0xfe;
}

// '\\' to '/' outside double-byte characters; "." and ".." components
// resolved; a leading '/' kept.
std::string Clean(const std::string& name)
{
    std::string s;
    for (size_t i = 0; i < name.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // The second byte of a GBK character can be 0x5c, the code of '\\'. Copying the pair whole
        // keeps 0x95 0x5c intact instead of turning its second half into a separator.
        if (Lead(c) && i + 1 < name.size())
        {
            s += name[i];
            s += name[++i];
            continue;
        }
        s += c == '\\' ? '/' : char(c);
    }
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= s.size())
    {
        size_t end = s.find('/', at);
        if (end == std::string::npos)
            end = s.size();
        const std::string part = s.substr(at, end - at);
        if (part == "..")
        {
            // In a rooted name, ".." at the top has nothing to remove and is dropped, so
            // "/a/../../b" becomes "/b".
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        at = end + 1;
    }
    // Joining the parts anew drops doubled and closing separators: "/a//b/./c/../" becomes "/a/b".
    // Only the root itself still ends in '/'.
    std::string out = !s.empty() && s[0] == '/' ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "/" : "") + parts[i];
    return out;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool Glob(const char* n, const char* p)
{
    // Iterative match with one back-track point for the last '*'.
    const char *star = nullptr, *resume = nullptr;
    while (*n)
    {
        if (*p == '*')
        {
            star = p++;
            resume = n;
        }
        else if (*p == '?' || (*p && Lower(*p) == Lower(*n)))
        {
            ++p;
            ++n;
        }
        else if (star)
        {
            // On a mismatch the last '*' takes one more byte and matching restarts behind it. For
            // "a.b.csv" against "*.csv" the first '.' fits, 'b' fails against 'c', and the retry
            // finally matches from the second '.'.
            p = star + 1;
            n = ++resume;
        }
        else
            return false;
    }
    // Stars left over at the end match the empty rest of the name.
    while (*p == '*')
        ++p;
    return !*p;
}

// A disk name with no GBK form: ASCII kept, each other UTF-8 sequence (or
// stray byte) shown as '?'.
std::string Shown(const std::string& disk)
{
    std::string s;
    for (size_t i = 0; i < disk.size();)
    {
        const unsigned char c = static_cast<unsigned char>(disk[i]);
        if (c < 0x80)
        {
            s += char(c);
            ++i;
            continue;
        }
        size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        size_t k = 1;
        // Only real continuation bytes are consumed, so a cut-off sequence does not swallow what
        // follows: E4 B8 AD gives one '?', while E4 41 gives "?A".
        while (k < len && i + k < disk.size() && (static_cast<unsigned char>(disk[i + k]) & 0xc0) == 0x80)
            ++k;
        s += '?';
        i += k;
    }
    return s;
}

bool IsFolder(const std::string& name)
{
    struct stat st;
    return qfx::disk::Stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& name)
{
    struct stat st;
    return qfx::disk::Stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

bool FileChooser::Matches(const std::string& name, const std::string& pattern)
{
    return Glob(name.c_str(), pattern.c_str());
}

bool FileChooser::Passes(const std::string& name) const
{
    // With no filter selected every name passes; a selected filter that has no patterns lets none
    // through.
    if (m_filter < 1 || m_filter > int(m_filters.size()))
        return true;
    for (const std::string& p : m_filters[size_t(m_filter - 1)].patterns)
        if (Matches(name, p))
            return true;
    return false;
}

void FileChooser::SetFilterList(const std::string& list)
{
    m_filters.clear();
    std::vector<std::string> items;
    size_t at = 0;
    while (at < list.size())
    {
        size_t end = list.find('\0', at);
        if (end == std::string::npos)
            end = list.size();
        // An empty entry closes the list.
        if (end == at)
            break;
        items.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    for (size_t i = 0; i + 1 < items.size(); i += 2)
    {
        Filter f;
        f.description = items[i];
        size_t p = 0;
        const std::string& pats = items[i + 1];
        while (p <= pats.size())
        {
            size_t end = pats.find(';', p);
            if (end == std::string::npos)
                end = pats.size();
            std::string one = pats.substr(p, end - p);
            // For an entry of blanks only, the search returns npos and the erase empties the
            // string, so it is not kept as a pattern.
            one.erase(0, one.find_first_not_of(' '));
            one.erase(one.find_last_not_of(' ') + 1);
            if (!one.empty())
                f.patterns.push_back(one);
            p = end + 1;
        }
        m_filters.push_back(std::move(f));
    }
    m_filter = m_filters.empty() ? 0 : 1;
    // Before the first Open there is no folder to list, so setting filters then does not touch the
    // disk.
    if (!m_folder.empty())
        Refresh();
}

bool FileChooser::SelectFilter(int index)
{
    if (index < 1 || index > int(m_filters.size()))
        return false;
    m_filter = index;
    Refresh();
    return true;
}

void FileChooser::SetFolder(const std::string& folder)
{
    m_folder = Clean(folder);
    // Clean leaves a closing '/' only on the root, so one is added elsewhere; an empty result
    // becomes "/".
    if (m_folder.empty() || m_folder.back() != '/')
        m_folder += '/';
}

void FileChooser::Open(const std::string& folder)
{
    m_chosen = false;
    m_path.clear();
    std::string start = folder.empty() ? std::string() : Clean(folder);
    if (!start.empty() && start[0] != '/')
        start = qfx::disk::CurrentDir() + "/" + start;
    if (start.empty() || !IsFolder(start))
        start = qfx::disk::CurrentDir();
    SetFolder(start.empty() ? "/" : start);
    Refresh();
}

std::string FileChooser::Resolve(const std::string& name) const
{
    const std::string c = Clean(name);
    if (!c.empty() && c[0] == '/')
        return c;
    // The raw name is joined before cleaning so that ".." can climb out of the folder shown:
    // "/a/b/" with "../c" gives "/a/c".
    return Clean(m_folder + name);
}

bool FileChooser::Refresh()
{
    // Clearing first means that a folder that cannot be read shows as empty, not with the previous
    // folder's entries.
    m_entries.clear();
    const std::string disk = qfx::disk::DiskPath(m_folder.c_str());
    std::error_code ec;
    std::filesystem::directory_iterator it(disk.empty() ? std::string("/nonexistent/") : disk, ec);
    if (ec)
        return false;
    std::vector<Entry> folders, files;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec))
    {
        if (ec)
            break;
        const std::string diskName = it->path().filename().string();
        Entry e;
        e.choosable = qfx::disk::FromDiskForm(diskName, e.name);
        if (!e.choosable)
        {
            e.name = Shown(diskName);
            ixprobe::getInstance()->trace("file dialog: %s%s has no GBK name and cannot be chosen\n", m_folder.c_str(),
                                          e.name.c_str());
        }
        // A separate error code keeps a failed type query on one entry from ending the loop
        // through ec. Such an entry counts as neither folder nor file and is left out.
        std::error_code kindErr;
        e.isFolder = it->is_directory(kindErr);
        // Folders skip the filter, so one can still be entered when its name matches no pattern.
        if (e.isFolder)
            folders.push_back(std::move(e));
        else if (it->is_regular_file(kindErr) && Passes(e.name))
            files.push_back(std::move(e));
    }
    // Names compare byte by byte, so capitals sort ahead of small letters: "B" comes before "a".
    auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    m_entries = std::move(folders);
    m_entries.insert(m_entries.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    return true;
}

bool FileChooser::Up()
{
    if (m_folder == "/")
        return false;
    // The closing '/' is cut first so that the search finds the one before the last name: "/a/b/"
    // becomes "/a/b" and then "/a/".
    std::string f = m_folder.substr(0, m_folder.size() - 1);
    SetFolder(f.substr(0, f.find_last_of('/') + 1));
    Refresh();
    return true;
}

bool FileChooser::Enter(const std::string& name)
{
    const std::string path = Resolve(name);
    if (!IsFolder(path))
        return false;
    SetFolder(path);
    Refresh();
    return true;
}

bool FileChooser::Choose(const std::string& typed)
{
    if (typed.empty())
        return false;
    const std::string path = Resolve(typed);
    if (IsFolder(path))
    {
        Enter(path);
        return false;
    }
    if (!IsFile(path))
        return false;
    m_chosen = true;
    m_path = path;
    return true;
}

bool FileChooser::ChooseEntry(size_t index)
{
    if (index >= m_entries.size())
        return false;
    // The entry is copied because Enter refreshes the listing, which would destroy a referenced
    // entry while its name is still in use.
    const Entry e = m_entries[index];
    if (!e.choosable)
    {
        ixprobe::getInstance()->trace("file dialog: %s%s has no GBK name and cannot be chosen\n", m_folder.c_str(),
                                      e.name.c_str());
        return false;
    }
    if (e.isFolder)
    {
        Enter(e.name);
        return false;
    }
    return Choose(e.name);
}

void FileChooser::Cancel()
{
    m_chosen = false;
    m_path.clear();
}
