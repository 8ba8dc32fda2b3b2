#pragma once
// DocStore's service: tables of Access-format files loaded into TableCache,
// through a ".pelt" cache file per table kept beside the database.
//
// Cache file: definition image (A bytes), row block (B), variable-data block
// (C), then a 36-byte trailer:
//   +0 version (2), +1 definition-only mark (1: the file holds no rows),
//   +2 two zero bytes, +4 the database file's write time (FILETIME),
//   +12 definition offset (0) and length A, +20 row block offset and length B,
//   +28 variable-data offset and length C (all little-endian u32).
// A cache is outside input: everything in it is checked before it is used,
// and a file that fails a check is rebuilt from the database.
#include <cstdint>
#include <string>

#include "filedatainterface.h"

class DbMemMgr;

inline constexpr uint32_t kCacheTrailerBytes = 36;
inline constexpr uint8_t kCacheVersion = 2;

class CFileData : public CFileDataInterface
{
public:
    bool GetDbTableData(const char* folder, const char* database, const char* table, int tableNo,
                        bool definitionOnly) override;
    bool SetDbFieldData(const char* folder, const char* database, int keyField, const void* keyValue,
                        int keyLength, const char* sql, int field, const void* value, uint16_t length) override;
    xref<iAdoDataBase>& CreateAdoDataBase(xref<iAdoDataBase>& out) override;
    void ShowBuffers() override;
    void ShowBufferCount() override;

    static CFileData& instance();

    // The cache file of table in database under folder: the folder as given
    // (with '/' for a '\\' separator), then "table_database" lower-cased (GBK double-byte
    // characters kept whole) with every ".mdb" turned into ".pelt".
    static std::string CachePath(const char* folder, const char* database, const char* table);

    // Reads table from the database file and writes its cache.
    bool GetTableDataFromMdbFile(const char* dbPath, const char* database, const char* table,
                                 const char* cachePath, bool definitionOnly);
    static void WriteCacheFile(const char* path, const char* bytes, uint32_t size);

    // Whether the cache image in file (size bytes, trailer included) can be
    // handed to the set; full: the rows are wanted too.
    static bool CacheIsSound(DbMemMgr* file, bool full);
};

// The database file's last write time as a FILETIME; false when the file
// cannot be opened.
bool DocStoreFileWriteTime(const char* path, uint64_t& fileTime);
bool DocStoreFileExists(const char* path);
// The whole file in a new buffer; null when it is missing, empty, larger
// than 4 GiB or cannot be read.
DbMemMgr* DocStoreReadFile(const char* path);
