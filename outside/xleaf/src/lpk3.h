#pragma once
// Reading LPK3 packages (the format and its checks: lpk3format.h).
#include <cstdint>
#include <mutex>
#include <string>

#include "lpk3format.h"
#include "xleafbytes.h"

namespace lpk3
{
// One package file, opened for reading. Reads may come from any thread.
class Package
{
public:
    explicit Package(std::string diskPath);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Reads the file stored under the key into out. The directory is read
    // again when the file has changed on disk since it was last read. False
    // when the package or the entry is missing, the entry is left out, or its
    // bytes do not match their checksum.
    bool read(const std::string& key, xleafBytes& out);
    // Whether the package holds an entry of the key.
    bool contains(const std::string& key);

private:
    // Opens the file and reads its directory when it is new or has changed.
    // Called with m_lock held.
    bool refresh();

    std::mutex m_lock;
    std::string m_path;
    int m_fd = -1;
    // What identified the file when its directory was read.
    uint64_t m_device = 0, m_inode = 0, m_size = 0;
    int64_t m_mtimeNs = 0;
    Directory m_directory;
};
} // namespace lpk3
