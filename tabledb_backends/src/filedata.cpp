// DocStore's service object (filedata.h) and its Access connection wrapper.
#include "filedata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "adodatabase.h"
#include "dataset.h"
#include "dberrorbox.h"
#include "dbsetinterface.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "qfxsavefile.h"
#include "xassert.h"
#include "xmem.h"
#include "xservice.h"

namespace
{
// Every name this library opens goes through the file-name layer here.
int openByName(const char* path)
{
    // Gives back a descriptor the caller must close, or a negative value on failure. O_CLOEXEC
    // keeps it from leaking into a program the process starts with exec.
    return qfx::disk::Open(path, O_RDONLY | O_CLOEXEC);
}

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeEpochSeconds = 11644473600ull;

// Copies through memcpy because the address need not be aligned: the trailer starts right after a
// body of any length, and row slots sit wherever the definition puts them.
uint32_t readU32(const char* at)
{
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

void putU32(char* at, uint32_t v)
{
    std::memcpy(at, &v, 4);
}

// a, b and c are the byte lengths of definition, rows and variable data, and the offsets follow
// from them. With a=100, b=40, c=10 the rows are at 100 and the variable data at 140; with no rows
// the row offset is written as 0. The blocks must be laid out in just this order, since
// CacheIsSound and GetDbTableData find them by these numbers alone.
void writeTrailer(char* at, uint64_t time, bool definitionOnly, uint32_t a, uint32_t b, uint32_t c)
{
    std::memset(at, 0, kCacheTrailerBytes);
    at[0] = char(kCacheVersion);
    at[1] = definitionOnly ? 1 : 0;
    std::memcpy(at + 4, &time, 8);
    putU32(at + 12, 0);
    putU32(at + 16, a);
    putU32(at + 20, b ? a : 0);
    putU32(at + 24, b);
    putU32(at + 28, definitionOnly ? 0 : a + b);
    putU32(at + 32, c);
}

// A view of length bytes of parent from offset.
xref<DbMemMgr> viewOf(DbMemMgr* parent, uint32_t offset, uint32_t length)
{
    xref<DbMemMgr> view(new DbMemMgr(parent));
    view->offset = offset;
    view->length = length;
    return view;
}

// Hands the blocks to TableCache's set (loaded when not yet published).
void createTable(const char* database, const char* table, DbMemMgr* def, DbMemMgr* rows, DbMemMgr* var)
{
    auto* set = static_cast<CDBSetInterface*>(
        xservice::lookup("CDBSetInterface", "TableCache.dll", "2010-2-25", xservice::OnMissing::Fatal));
    if (set)
        set->CreateTable(database, table, def, rows, var);
}

// Decides whether an overlong value needs a terminating zero after it is cut; binary values are
// cut without one.
bool isTextType(int type)
{
    switch (type)
    {
    case adBSTR:
    case adChar:
    case adWChar:
    case adVarChar:
    case adVarWChar:
    case adLongVarChar:
    case adLongVarWChar:
        return true;
    default:
        return false;
    }
}

// Bytes of the definition image that def was loaded from.
uint64_t imageLength(const DatasetDataDef& def)
{
    // Eight bytes of header, 20 per index, and 8 plus the name per field. One index and two fields
    // with names of 3 and 5 bytes give 8 + 20 + 11 + 13 = 52. CacheIsSound compares this with the
    // length in the trailer, so an image with bytes left over is refused even if it loads.
    uint64_t n = 8 + 20ull * def.indexes.size();
    for (const FieldDef* f : def.fields)
        n += 8ull + (f ? f->nameLength : 0);
    return n;
}

// The Access connection object handed to TableCache; it owns its AdoDataBase.
class _AdoDataBase final : public xobjectT<iAdoDataBase>
{
public:
    bool OpenAccess(const char* path) override { return m_db.OpenAccess(path); }
    bool GetRecord(const char* sql) override { return m_db.GetRecord(sql); }
    int GetRecordCount() override { return m_db.GetRecordCount(); }
    int GetFieldSize(int field) override { return m_db.GetFieldSize(field); }
    bool GetFieldData(int field, void* buffer, int room, int& length) override
    {
        return m_db.GetFieldData(field, buffer, room, &length);
    }
    bool SetFieldData(int field, const void* value, int length) override
    {
        return m_db.SetFieldData(field, value, length);
    }
    void AddNew() override { m_db.AddNew(); }
    bool MoveNext() override { return m_db.MoveNext(); }
    bool Update() override { return m_db.Update(); }

private:
    AdoDataBase m_db;
};
} // namespace

// Tests by opening for reading, so a file that is there but may not be read counts as missing.
bool DocStoreFileExists(const char* path)
{
    int fd = openByName(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool DocStoreFileWriteTime(const char* path, uint64_t& fileTime)
{
    int fd = openByName(path);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok)
        return false;
    // A FILETIME counts 100-nanosecond steps from 1601, hence the shift of epoch, the factor of
    // ten million and the division of nanoseconds by 100. One second and 250 ns after the 1970
    // epoch gives 116444736010000002. The cache check compares this value bit for bit, so changing
    // the rounding would make every existing cache look out of date.
    fileTime = (uint64_t(st.st_mtim.tv_sec) + kFileTimeEpochSeconds) * 10000000ull +
               uint64_t(st.st_mtim.tv_nsec) / 100;
    return true;
}

DbMemMgr* DocStoreReadFile(const char* path)
{
    int fd = openByName(path);
    if (fd < 0)
        return nullptr;
    struct stat st{};
    // Sizes and offsets in the buffer and the trailer are 32 bits wide, so a larger file is
    // refused before the size is narrowed. Directories and devices fail here too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0xFFFFFFFFll)
    {
        ::close(fd);
        return nullptr;
    }
    xref<DbMemMgr> file(new DbMemMgr);
    uint32_t size = uint32_t(st.st_size);
    // Owned as CreateBuf would own it, without zero-filling bytes that the
    // read overwrites at once; the buffer frees it through the allocator.
    file->buf = static_cast<char*>(
        ixmalloc::getInstance()->allocate(size, 0, __FILE__, __LINE__, "DocStoreReadFile"));
    file->size = file->buf ? size : 0;
    bool ok = file->buf != nullptr;
    uint32_t done = 0;
    // One read may deliver less than was asked for, so the loop goes on from done. An interrupted
    // call is repeated; an end of file before size bytes, as when the file shrinks meanwhile,
    // counts as a failure rather than giving a half-filled buffer.
    while (ok && done < size)
    {
        ssize_t n = ::read(fd, file->GetBuf() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += uint32_t(n);
    }
    ::close(fd);
    if (!ok)
        return nullptr;
    DbMemMgr* out = file;
    // The local xref drops its own reference on return, so this extra one goes to the caller, who
    // must release it as GetDbTableData does.
    out->AddRef();
    return out;
}

CFileData& CFileData::instance()
{
    static CFileData data;
    return data;
}

// Folder "data\", database "Items.MDB" and table "Sword" give "data/sword_items.pelt". No
// separator is added, so the folder must end with its own, and its letter case is kept. The name
// is lower-cased before the suffix is replaced; in the other order ".MDB" would not be found.
std::string CFileData::CachePath(const char* folder, const char* database, const char* table)
{
    std::string path = folder ? folder : "";
    for (size_t i = 0; i < path.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < path.size())
            ++i; // a trail byte may be '\\' and is no separator
        else if (c == '\\')
            path[i] = '/';
    }
    std::string name = std::string(table ? table : "") + "_" + (database ? database : "");
    for (size_t i = 0; i < name.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < name.size())
            ++i; // a double-byte character stays as it is
        else if (c >= 'A' && c <= 'Z')
            name[i] = char(c - 'A' + 'a');
    }
    std::string out;
    for (size_t i = 0; i < name.size();)
    {
        // A plain byte scan is enough here: a GBK trail byte is 0x40 or higher and so cannot be
        // the '.' that starts a match. Near the end compare sees fewer than four bytes and simply
        // does not match.
        if (name.compare(i, 4, ".mdb") == 0)
        {
            out += ".pelt";
            i += 4;
        }
        else
            out += name[i++];
    }
    return path + out;
}

// Checks in order of dependence: size, version, block bounds, definition, then each variable-data
// reference in the rows. Later steps read through values that earlier ones have proved, so the
// order must stay. With full false the rows are not walked, because the caller takes only the
// definition.
bool CFileData::CacheIsSound(DbMemMgr* file, bool full)
{
    const uint64_t size = file->GetAvailSize();
    if (size <= kCacheTrailerBytes)
        return false;
    const char* bytes = file->GetBuf();
    const uint64_t body = size - kCacheTrailerBytes;
    const char* t = bytes + body;
    if (uint8_t(t[0]) != kCacheVersion)
        return false;
    // Held in 64 bits so that the sum of two 32-bit values below cannot wrap round and slip under
    // body.
    const uint64_t defOffset = readU32(t + 12), a = readU32(t + 16);
    const uint64_t rowOffset = readU32(t + 20), b = readU32(t + 24);
    const uint64_t varOffset = readU32(t + 28), c = readU32(t + 32);
    if (defOffset + a > body || a == 0)
        return false;
    if (b && rowOffset + b > body)
        return false;
    if (c && varOffset + c > body)
        return false;
    // The mark matters in one direction only: a definition-only file cannot serve a full load,
    // while a full file serves a definition-only request.
    if (full && t[1] != 0)
        return false; // holds no rows
    DatasetDataDef def;
    xref<DbMemMgr> image = viewOf(file, uint32_t(defOffset), uint32_t(a));
    if (!DatasetDataDefOper::LoadImage(def, image) || imageLength(def) != a)
        return false;
    if (!full || b == 0)
        return true;
    // The zero test comes first because it guards the division. A block that is not a whole number
    // of rows would leave the last row running past its end.
    if (def.rowSize == 0 || b % def.rowSize != 0)
        return false;
    const char* rows = bytes + rowOffset;
    for (uint64_t r = 0; r < b / def.rowSize; ++r)
    {
        const char* row = rows + r * def.rowSize;
        for (const FieldDef* f : def.fields)
        {
            if (!f || f->isInline)
                continue;
            // A field that is not inline holds an offset into the variable data, where a 16-bit
            // length precedes the bytes. With c=10 and an offset of 6, a length of 2 just fits and
            // 3 is refused. When c is 0 the first test fails for any offset, so varOffset,
            // unchecked in that case, is not used.
            const uint64_t at = readU32(row + f->offset);
            if (at + 2 > c)
                return false;
            uint16_t n;
            std::memcpy(&n, bytes + varOffset + at, 2);
            if (at + 2 + n > c)
                return false;
        }
    }
    return true;
}

// Tries the cache first and falls back to rebuild, which reads the database and writes a new
// cache, whenever the file is absent, too short, unsound or out of date. The result is then that
// of GetTableDataFromMdbFile.
bool CFileData::GetDbTableData(const char* folder, const char* database, const char* table, int /*tableNo*/,
                               bool definitionOnly)
{
    ixprobe* probe = ixprobe::getInstance();
    const std::string dbPath = std::string(folder ? folder : "") + (database ? database : "");
    const std::string cachePath = CachePath(folder, database, table);
    auto rebuild = [&] {
        return GetTableDataFromMdbFile(dbPath.c_str(), database, table, cachePath.c_str(), definitionOnly);
    };

    xref<DbMemMgr> file;
    {
        DbMemMgr* read = DocStoreReadFile(cachePath.c_str());
        file = read;
        // DocStoreReadFile handed over a reference of its own; it is given back only after file
        // has taken hold of the buffer, or the buffer could be freed in between.
        if (read)
            read->release(__FILE__, __LINE__, "CFileData::GetDbTableData");
    }
    if (!file)
    {
        probe->trace("新文件不存在:[%s]\n", cachePath.c_str());
        return rebuild();
    }
    const uint32_t size = file->GetAvailSize();
    if (size <= kCacheTrailerBytes)
    {
        probe->trace("新数据文件数据太小,重新从数据库中读数据:[%d]\n", int(size));
        return rebuild();
    }
    if (!CacheIsSound(file, !definitionOnly))
    {
        probe->trace("新数据版本不对 重读mdb:[%s]\n", dbPath.c_str());
        return rebuild();
    }
    const char* t = file->GetBuf() + (size - kCacheTrailerBytes);
    // Freshness is tested only when the database can be opened. Without it a sound cache is used
    // as it stands, so tables can be loaded from the cache files alone.
    if (DocStoreFileExists(dbPath.c_str()))
    {
        uint64_t now = 0;
        if (!DocStoreFileWriteTime(dbPath.c_str(), now))
        {
            probe->trace("读数据库最后修改时间出错:[%s]\n", dbPath.c_str());
            return rebuild();
        }
        // Any difference counts, not just a newer time, so putting an older database back also
        // causes a rebuild.
        if (std::memcmp(&now, t + 4, 8) != 0)
        {
            probe->trace("新数据不是最新的重读mdb:[%s]\n", dbPath.c_str());
            return rebuild();
        }
    }
    xref<DbMemMgr> def = viewOf(file, readU32(t + 12), readU32(t + 16));
    xref<DbMemMgr> rows, var;
    if (definitionOnly)
    {
        // The definition alone is kept, not the whole file behind a view.
        xref<DbMemMgr> own(new DbMemMgr);
        // If the small buffer cannot be had, def stays a view of the whole file and the load still
        // succeeds.
        if (own->CreateBuf(def->length))
        {
            std::memcpy(own->GetBuf(), def->GetBuf(), def->length);
            def = own;
        }
    }
    else
    {
        // An empty block is passed on as null rather than as a view of length zero; the rebuild
        // path does the same, so both hand createTable the same form.
        if (readU32(t + 24) > 0)
            rows = viewOf(file, readU32(t + 20), readU32(t + 24));
        if (readU32(t + 32) > 0)
            var = viewOf(file, readU32(t + 28), readU32(t + 32));
    }
    createTable(database, table, def, rows, var);
    probe->trace("新数据文件存在且数据是最新的 那么直接使用新数据文件:[%s]\n", cachePath.c_str());
    return true;
}

bool CFileData::GetTableDataFromMdbFile(const char* dbPath, const char* database, const char* table,
                                        const char* cachePath, bool definitionOnly)
{
    ixprobe* probe = ixprobe::getInstance();
    probe->trace("从数据库中读数据 并且把数据写到新数据文件中:[%s][%s]\n", dbPath, table);
    if (!DocStoreFileExists(dbPath))
    {
        DbErrorBox("数据库文件不存在[%s]", dbPath);
        return false;
    }
    AdoDataBase db;
    DatasetDataDef def;
    db._GetFieldType(def, dbPath, table);
    if (def.fields.empty())
    {
        DbErrorBox("是不是数据库里面没有这个表[%s][%s]", dbPath, table);
        xassert(false, "FieldCount>0", __FILE__, __LINE__);
    }
    uint64_t time = 0;
    // A zero time will not match the database's real write time, so the cache written below is
    // rebuilt at the next load. The time is taken before the rows are read: if the database is
    // written during the reading, the stored time is already old and the next load reads it again.
    if (!DocStoreFileWriteTime(dbPath, time))
        time = 0;

    xmem image(__FILE__, __LINE__, "CFileData::GetTableDataFromMdbFile", 256, 256);
    if (!DatasetDataDefOper::WriteImage(image, def))
        return false;
    const uint32_t a = uint32_t(image.size());

    if (definitionOnly)
    {
        xref<DbMemMgr> file(new DbMemMgr);
        // The definition-only file is the image followed directly by the trailer. Only the first a
        // bytes are shown to the table, so the trailer stays out of its view.
        if (!file->CreateBuf(a + kCacheTrailerBytes))
            return false;
        std::memcpy(file->GetBuf(), image.getBuf(), a);
        writeTrailer(file->GetBuf() + a, time, true, a, 0, 0);
        WriteCacheFile(cachePath, file->GetBuf(), a + kCacheTrailerBytes);
        createTable(database, table, viewOf(file, 0, a), nullptr, nullptr);
        return true;
    }

    if (!db.OpenAccess(dbPath))
    {
        DbErrorBox("打开数据库错误[%s]", dbPath);
        return false;
    }
    const std::string sql = std::string("SELECT * FROM ") + table;
    if (!db.GetRecord(sql.c_str()))
    {
        DbErrorBox("打开数据库 表 错误[%s]", sql.c_str());
        return false;
    }
    const int count = db.GetRecordCount();
    if (count < 0)
    {
        DbErrorBox("读表记录个数错误[%s][%s][%d]", dbPath, sql.c_str(), count);
        return false;
    }

    std::vector<char> rowBlock;
    DynMemMgr varData;
    std::vector<char> row(def.rowSize);
    std::vector<char> value(65537);
    int readCount = 0;
    // The end of the recordset, not count, ends the loop; count is only compared with the rows
    // read afterwards.
    while (!db.IsEOF())
    {
        // The row buffer is reused, so it is cleared each time; otherwise an empty inline field
        // would show the value from the row before.
        std::fill(row.begin(), row.end(), 0);
        for (size_t i = 0; i < def.fields.size(); ++i)
        {
            const FieldDef* f = def.fields[i];
            // The position in the definition doubles as the column number of the recordset, so
            // SELECT * must yield the columns in the order in which _GetFieldType listed them.
            const int field = int(i);
            // A type that is not loaded gets size 0 and ends up as an empty value, while its place
            // in the row is kept.
            int n = AdoFieldTypeLoaded(f->adoType) ? db.GetFieldSize(field) : 0;
            if (n >= 65537)
                xassert(false, "65537>bufsz", __FILE__, __LINE__);
            bool ok = true;
            if (f->isInline)
            {
                // A value of 14 bytes in a field of width 10 is traced, and n becomes 10.
                // GetFieldData is also given the width as its room, so the neighbouring field is
                // not overwritten.
                if (n > f->width)
                {
                    probe->trace("值比字段宽,截断:[%s][%s][%d][%d]\n", table, f->name, n, int(f->width));
                    n = f->width;
                }
                if (n > 0)
                    ok = db.GetFieldData(field, row.data() + f->offset, f->width, &n);
            }
            else
            {
                if (n > 0)
                {
                    const int reported = n;
                    ok = db.GetFieldData(field, value.data(), int(value.size()), &n);
                    if (ok && n > 65535)
                    {
                        probe->trace("值太长,截断到65535:[%s][%s][%d]\n", table, f->name, reported);
                        // The length in front of a value has 16 bits, so 65535 is the most it can
                        // state. For text the last byte kept, at index 65534, becomes the
                        // terminator.
                        n = 65535;
                        if (isTextType(f->adoType))
                            value[65534] = 0;
                    }
                }
                // An empty value also gets a block, just the two length bytes holding 0. Every
                // field that is not inline thus has an offset that CacheIsSound can follow.
                if (ok)
                {
                    uint16_t len = uint16_t(n > 0 ? n : 0);
                    uint32_t at = varData.GetDataBufIndex(uint32_t(len) + 2);
                    if (at == DynMemMgr::kNoIndex)
                        ok = false;
                    else
                    {
                        std::memcpy(varData.buf + at, &len, 2);
                        if (len)
                            std::memcpy(varData.buf + at + 2, value.data(), len);
                        // The row keeps an index into the variable data, not an address, because
                        // the same bytes go to disk and are read back elsewhere. The slot is eight
                        // bytes wide; the index takes the first four and the rest are zero.
                        putU32(row.data() + f->offset, at);
                        putU32(row.data() + f->offset + 4, 0);
                    }
                }
            }
            if (!ok)
            {
                DbErrorBox("读表数据错误[%s][%s][%d][%d][%d]", dbPath, sql.c_str(), readCount, field, n);
                return false;
            }
        }
        rowBlock.insert(rowBlock.end(), row.begin(), row.end());
        ++readCount;
        if (!db.MoveNext())
            break;
    }
    if (readCount != count)
        xassert(false, "RecordCount==_ReadCount", __FILE__, __LINE__);

    const uint64_t b = rowBlock.size(), c = varData.used;
    // Added up in 64 bits before anything is narrowed, because the casts below and the offsets in
    // the trailer hold only 32 bits.
    if (uint64_t(a) + b + c + kCacheTrailerBytes > 0xFFFFFFFFull)
    {
        DbErrorBox("读表数据错误[%s][%s][%d][%d][%d]", dbPath, sql.c_str(), readCount, -1, 0);
        return false;
    }
    xref<DbMemMgr> file(new DbMemMgr);
    const uint32_t total = uint32_t(a + b + c + kCacheTrailerBytes);
    if (!file->CreateBuf(total))
        return false;
    char* out = file->GetBuf();
    std::memcpy(out, image.getBuf(), a);
    if (b)
        std::memcpy(out + a, rowBlock.data(), b);
    if (c)
        std::memcpy(out + a + b, varData.buf, c);
    // The trailer goes last, straight after the variable data, because a reader finds it by
    // counting back from the end of the file.
    writeTrailer(out + a + b + c, time, false, a, uint32_t(b), uint32_t(c));
    WriteCacheFile(cachePath, out, total);
    xref<DbMemMgr> rows = b ? viewOf(file, a, uint32_t(b)) : xref<DbMemMgr>();
    xref<DbMemMgr> var = c ? viewOf(file, uint32_t(a + b), uint32_t(c)) : xref<DbMemMgr>();
    // The table uses views of the same buffer that was written to disk. A failed cache write is
    // only traced, so the load still succeeds and the next one tries the file again.
    createTable(database, table, viewOf(file, 0, a), rows, var);
    return true;
}

void CFileData::WriteCacheFile(const char* path, const char* bytes, uint32_t size)
{
    if (size <= 40)
        xassert(false, "FileSize>40", __FILE__, __LINE__);
    // The new file takes the old one's place only once it is whole.
    if (!qfx::SaveFileReplacing(path, bytes, size))
        ixprobe::getInstance()->trace("写新数据文件失败:[%s][%d]\n", path, errno);
}

// sql alone picks the record, and the change goes to the one the recordset stands on after
// opening; the table number and key arguments are not used. The cache file is left alone: once the
// database's write time has changed, GetDbTableData finds the cache out of date and rebuilds it.
bool CFileData::SetDbFieldData(const char* folder, const char* database, int, const void*, int, const char* sql,
                               int field, const void* value, uint16_t length)
{
    const std::string path = std::string(folder ? folder : "") + (database ? database : "");
    // Opening a missing file would create an empty one.
    if (!DocStoreFileExists(path.c_str()))
        return false;
    AdoDataBase db;
    if (!db.OpenAccess(path.c_str()) || !db.GetRecord(sql))
        return false;
    // No record selected: nothing to write.
    if (db.IsEOF())
        return false;
    if (!db.SetFieldData(field, value, length))
        return false;
    return db.Update();
}

xref<iAdoDataBase>& CFileData::CreateAdoDataBase(xref<iAdoDataBase>& out)
{
    // The new object replaces whatever out held, and the same reference is returned so that the
    // call can be used in an expression.
    out = new _AdoDataBase;
    return out;
}

void CFileData::ShowBuffers()
{
    DbMemMgrDebugShowBuffers();
}

void CFileData::ShowBufferCount()
{
    DbMemMgrDebugShowBufferCount();
}
