#pragma once
// A small disk for the savers' tests: a 512 KiB tmpfs mounted in a new
// temporary folder when the tests run as root, or a plain temporary folder.
// The mount is undone (lazily, so it never stays behind) when the object
// goes. Without the mount a full disk is stood in for by a file-size limit,
// which fails writes past a byte position the same way (EFBIG).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace smalldisk
{
inline std::string ReadAll(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

inline void WriteAll(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// The names in a folder, sorted.
inline std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str()))
    {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

class Disk
{
public:
    static constexpr size_t kSize = 512 * 1024;

    Disk()
    {
        char folder[] = "/tmp/smalldisk-XXXXXX";
        if (!mkdtemp(folder))
            return;
        m_folder = folder;
        if (geteuid() == 0 && mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0755") == 0)
            m_mounted = true;
    }
    ~Disk()
    {
        if (m_mounted)
        {
            // A read-only mount is made writable again only to be dropped.
            umount2(m_folder.c_str(), MNT_DETACH);
        }
        else if (!m_folder.empty())
        {
            chmod(m_folder.c_str(), 0755);
            for (const std::string& n : Names(m_folder))
                unlink((m_folder + "/" + n).c_str());
        }
        if (!m_folder.empty())
            rmdir(m_folder.c_str());
    }
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    bool Ok() const { return !m_folder.empty(); }
    bool Mounted() const { return m_mounted; }
    const std::string& Folder() const { return m_folder; }
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    // Fills the disk with a filler file until at most `free` bytes are left.
    // False without the mount.
    bool FillLeaving(size_t free)
    {
        if (!m_mounted)
            return false;
        const std::string filler = Path("filler");
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            return false;
        std::vector<char> block(4096, 'f');
        while (true)
        {
            if (FreeBytes() <= free)
                break;
            const size_t want = std::min(block.size(), FreeBytes() - free);
            if (::write(fd, block.data(), want) <= 0)
                break;
        }
        ::close(fd);
        return true;
    }

    // Makes the folder refuse new files: the mount read-only as root, the
    // folder's permission bits otherwise (which root would ignore). False
    // when neither is possible.
    bool MakeReadOnly()
    {
        if (m_mounted)
            return mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=512k") == 0;
        if (geteuid() == 0)
            return false;
        return chmod(m_folder.c_str(), 0555) == 0;
    }
    bool MakeWritable()
    {
        if (m_mounted)
            return mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT, "size=512k") == 0;
        return chmod(m_folder.c_str(), 0755) == 0;
    }

    size_t FreeBytes() const
    {
        struct statvfs sv;
        if (statvfs(m_folder.c_str(), &sv) != 0)
            return 0;
        return size_t(sv.f_bavail) * sv.f_frsize;
    }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// Writes of any file of the process past `bytes` fail with EFBIG while the
// object lives (SIGXFSZ is ignored meanwhile).
class WriteLimit
{
public:
    explicit WriteLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = m_old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~WriteLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    WriteLimit(const WriteLimit&) = delete;
    WriteLimit& operator=(const WriteLimit&) = delete;

private:
    struct rlimit m_old;
    void (*m_oldHandler)(int);
};
} // namespace smalldisk

