#pragma once
// The one place where this library hands a file name to the system.
#include <string>

struct sqlite3;

namespace ado_detail
{
struct DiskDatabase
{
    enum class Kind
    {
        Missing,    // no such file
        Unreadable, // exists but cannot be read (a folder, no permission)
        SQLite,     // "SQLite format 3": db is open, or error says why not
        Jet,        // the Jet or ACE signature of a genuine Access file
        Unknown     // anything else, an empty file included
    };
    Kind kind = Kind::Missing;
    sqlite3* db = nullptr; // owned by the caller
    std::string error;     // UTF-8
};

// Looks at the file's first bytes (never its name) and opens an SQLite file
// for reading and writing. The path is GBK, with '/' or '\\' separators.
DiskDatabase OpenDiskDatabase(const std::string& gbkPath);

// Opens a genuine Access file for reading through libmdb; null when libmdb
// cannot open it. The result is an MdbHandle*, closed with mdb_close.
void* OpenJetDatabase(const std::string& gbkPath);
} // namespace ado_detail
