#include "disk_file.h"

#include <mdbtools.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qfxdiskname.h"

namespace ado_detail
{
DiskDatabase OpenDiskDatabase(const std::string& gbkPath)
{
    DiskDatabase result;
    // Disk names are UTF-8; converting first keeps a 0x5C trail byte from
    // being taken for a separator.
    // The file-name layer finds the file as it is stored on disk (UTF-8,
    // letter case kept); an empty answer means the name is not valid GBK.
    std::string name = qfx::disk::DiskPath(gbkPath.c_str());
    if (name.empty())
    {
        result.kind = gbkPath.empty() ? DiskDatabase::Kind::Missing : DiskDatabase::Kind::Unreadable;
        result.error = gbkPath.empty() ? "no file name" : "the file name is not valid GBK";
        return result;
    }
    // A relative name that starts "file:" must not be read as an SQLite URI.
    if (name.rfind("file:", 0) == 0)
    {
        name = "./" + name;
    }

    std::FILE* f = qfx::disk::FOpen(gbkPath.c_str(), "rb");
    if (!f)
    {
        result.kind = errno == ENOENT || errno == ENOTDIR ? DiskDatabase::Kind::Missing
                                                          : DiskDatabase::Kind::Unreadable;
        result.error = std::strerror(errno);
        return result;
    }
    unsigned char head[32] = {};
    size_t got = std::fread(head, 1, sizeof head, f);
    bool failed = std::ferror(f) != 0;
    int readErrno = errno;
    std::fclose(f);
    if (failed)
    {
        result.kind = DiskDatabase::Kind::Unreadable;
        result.error = std::strerror(readErrno);
        return result;
    }
    static const char sqliteMagic[] = "SQLite format 3"; // with its zero byte: 16 bytes
    if (got >= 16 && std::memcmp(head, sqliteMagic, 16) == 0)
    {
        result.kind = DiskDatabase::Kind::SQLite;
        sqlite3* db = nullptr;
        // name is the layer's DiskPath answer from above.
        int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK)
        {
            result.error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close_v2(db);
            return result;
        }
        result.db = db;
        return result;
    }
    if (got >= 19 && (std::memcmp(head + 4, "Standard Jet DB", 15) == 0 ||
                      std::memcmp(head + 4, "Standard ACE DB", 15) == 0))
    {
        result.kind = DiskDatabase::Kind::Jet;
        return result;
    }
    result.kind = DiskDatabase::Kind::Unknown;
    return result;
}

void* OpenJetDatabase(const std::string& gbkPath)
{
    // An empty disk form (a name that is not GBK) opens nothing.
    return mdb_open(qfx::disk::DiskPath(gbkPath.c_str()).c_str(), MDB_NOFLAGS);
}
} // namespace ado_detail
