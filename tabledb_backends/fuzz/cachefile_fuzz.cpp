// Cache files from anywhere handed to DocStore's loader, with the database
// file present so that a refused cache falls back to it: no read outside the
// file, and every table that loads answers its rows' fields.
//
// Input: the cache file's bytes. Its trailer's time is set to the database
// file's (when it has a trailer), so that the checks behind the time are
// reached; the last byte of the input picks a definition-only load.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sqlite3.h>

#include "dbrowinterface.h"
#include "dbsetinterface.h"
#include "filedata.h"
#include "itablecachefactory.h"
#include "winmsgbox.h"
#include "xservice.h"
#include "xsharedatamap.h"

namespace
{
struct Setup
{
    std::string folder;
    std::string cache;
    uint64_t time = 0;
    iTableCacheFactory* factory = nullptr;

    Setup()
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        std::string root = (std::filesystem::temp_directory_path() /
                            ("cachefile-fuzz-" + std::to_string(getpid())))
                               .string();
        std::filesystem::create_directories(root);
        folder = root + "/";
        const std::string db = folder + "game.mdb";
        std::filesystem::remove(db);
        sqlite3* handle = nullptr;
        if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK)
            std::abort();
        sqlite3_exec(handle,
                     "CREATE TABLE ItemDef(id INTEGER, name TEXT(20), memo TEXT, n SMALLINT, price DOUBLE);"
                     "INSERT INTO ItemDef VALUES(1, 'sword', 'memo', 5, 2.5);"
                     "INSERT INTO ItemDef VALUES(2, 'abc', '', -3, -1.25);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(handle);
        if (!DocStoreFileWriteTime(db.c_str(), time))
            std::abort();
        static const char date[] = "2010-2-25";
        xsharedatamap* map = xsharedatamap::instance();
        map->set("_system_instance_save_time_CFileDataInterface", uintptr_t(date));
        map->set("_system_instance_save_CFileDataInterface",
                 uintptr_t(static_cast<CFileDataInterface*>(&CFileData::instance())));
        auto* set = static_cast<CDBSetInterface*>(
            xservice::lookup("CDBSetInterface", "TableCache.dll", "2010-2-25", xservice::OnMissing::Fatal));
        factory = static_cast<iTableCacheFactory*>(
            xservice::lookup("iTableCacheFactory", "TableCache.dll", "2010-2-25", xservice::OnMissing::Fatal));
        if (!set || !factory)
            std::abort();
        set->SetAdoDbPath(folder.c_str());
        set->SetRowKey("game.mdb", "ItemDef", 0, 1);
        cache = CFileData::CachePath(folder.c_str(), "game.mdb", "ItemDef");
    }
    ~Setup()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= kCacheTrailerBytes)
        std::memcpy(bytes.data() + bytes.size() - 32, &setup.time, 8);
    std::ofstream(setup.cache, std::ios::binary | std::ios::trunc) << bytes;
    const bool definitionOnly = size > 0 && (data[size - 1] & 0x80) != 0;
    if (!CFileData::instance().GetDbTableData(setup.folder.c_str(), "game.mdb", "ItemDef", 0, definitionOnly))
        std::abort(); // the database is there: a load never fails
    for (int32_t key = 0; key < 4; ++key)
    {
        xref<CDBRowInterface> row = setup.factory->CreateDBRow();
        row->Open("game.mdb", "ItemDef", 0, &key, 0);
        if (!row->IsValid())
            continue;
        for (int field = 0; field < 8; ++field)
        {
            uint16_t length = 0;
            const char* value = row->GetData(field, &length);
            volatile char sink = 0;
            for (uint16_t i = 0; value && i < length; ++i)
                sink = char(sink ^ value[i]);
        }
    }
    return 0;
}
