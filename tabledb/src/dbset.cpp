// The database set: table numbers, definitions, folders, loading and the
// data sources of the databases (dbset.h).
#include "dbset.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "dbconvert.h"
#include "dberrorbox.h"
#include "dbsetservices.h"
#include "dbtabledriver.h"
#include "filedatainterface.h"
#include "ixkeel.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "qfxformat.h"
#include "qfxmodule.h"
#include "sqldbsetinterface.h"
#include "tablecache_main.h"
#include "winprofile.h"
#include "xassert.h"

const char kDbSpecialModeList[] = "QueueData.mdb,ActivityTime|GameUI.mdb,KEYSET|GameUI.mdb,EVENT_ARENAHALL|"
                                  "GameUI.mdb,REQUEST_ARENAHALL|QueueData.mdb,arenaRace|"
                                  "GameUI.mdb,REQUEST_CHAT_GAME|RoomSvrDB.mdb,EVENT_HALL|"
                                  "RoomSvrDB.mdb,EVENT_SHOP|GameCenterDB.mdb,EVENT_GAMECENTER|"
                                  "LoginSvrDB.mdb,EVENT_LOGIN|GameUI.mdb,REQUEST_ROOM|GameUI.mdb,EVENT_ROOM|"
                                  "GameUI.mdb,REQUEST_HALL|GameUI.mdb,selfdt|GameUI.mdb,EVENT_GAMECENTER|"
                                  "GameUI.mdb,REQUEST_GAMECENTER|GameUI.mdb,KEYSET|GameUI.mdb,EVENT_HALL|"
                                  "GameUI.mdb,EVENT_SHOP|game.mdb,Task|GameUI.mdb,EVENT_LOGIN|"
                                  "RoomSvrDB.mdb,EVENT_SHOP|GameUI.mdb,REQUEST_LOGIN|GameUI.mdb,REQUEST_SHOP|"
                                  "GameUI.mdb,REQUEST_CHAT";

// The name registry.

uint32_t DbTableNames::GetNumber(std::string_view text)
{
    std::lock_guard<xlock> hold(m_Lock);
    auto found = m_Numbers.find(text);
    if (found != m_Numbers.end())
        return found->second;
    uint32_t number = uint32_t(m_Texts.size()) + 1;
    m_Texts.emplace_back(text);
    m_Numbers.emplace(text, number);
    return number;
}

uint32_t DbTableNames::Find(std::string_view text)
{
    std::lock_guard<xlock> hold(m_Lock);
    auto found = m_Numbers.find(text);
    return found == m_Numbers.end() ? 0 : found->second;
}

const char* DbTableNames::GetText(uint32_t number)
{
    std::lock_guard<xlock> hold(m_Lock);
    if (number == 0 || number > m_Texts.size())
        return nullptr;
    return m_Texts[number - 1].c_str();
}

uint32_t DbTableNames::Count()
{
    std::lock_guard<xlock> hold(m_Lock);
    return uint32_t(m_Texts.size());
}

// The folder list.

bool DbFolderList::Use(const char* folder)
{
    if (!folder)
        return false;
    for (size_t i = 0; i < m_Folders.size(); ++i)
        if (m_Folders[i] == folder)
        {
            m_Current = uint8_t(i);
            return true;
        }
    if (m_Folders.size() >= kMaxFolders)
    {
        DbErrorBox("SetAdoDbPath::数据目录超过%d个,不能再加[%s]", int(kMaxFolders), folder);
        return false;
    }
    m_Folders.emplace_back(folder);
    m_Current = uint8_t(m_Folders.size() - 1);
    return true;
}

const char* DbFolderList::Get(size_t index) const
{
    return index < m_Folders.size() ? m_Folders[index].c_str() : nullptr;
}

namespace
{
constexpr uint16_t kNoKeyField = 0xFFFF;
// Profile values are read into buffers of this size.
constexpr unsigned kIniValueBytes = 512;

struct DbSetStore
{
    DbTableNames names;
    std::vector<DbTableInfo> tables; // indexed by table number; place 0 unused
    DbFolderList folders;
    std::unordered_map<std::string, DbDataSource> sources;
};

DbSetStore& store()
{
    static DbSetStore stores;
    return stores;
}

const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// ASCII letters compared without case; other bytes exactly.
bool sameKindText(const char* text, const char* kind)
{
    for (;; ++text, ++kind)
    {
        unsigned char a = static_cast<unsigned char>(*text);
        unsigned char b = static_cast<unsigned char>(*kind);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b)
            return false;
        if (!a)
            return true;
    }
}

int kindOf(const char* text)
{
    if (!text)
        return DBSOURCE_ACCESS;
    if (sameKindText(text, "Sql"))
        return DBSOURCE_SQL;
    if (sameKindText(text, "OLEDBSql"))
        return DBSOURCE_OLEDBSQL;
    return DBSOURCE_ACCESS;
}

DbTableInfo* definedInfo(uint32_t tableNo)
{
    std::vector<DbTableInfo>& tables = store().tables;
    if (tableNo == 0 || tableNo >= tables.size() || !tables[tableNo].defined)
        return nullptr;
    return &tables[tableNo];
}

void reportUndefined(uint32_t tableNo)
{
    DbErrorBox("没有定义的数据表[%s]", orEmpty(DbSet::GetTableName(tableNo)));
}

// Puts a loaded driver at its number. The list holds the reference the
// driver took on itself when it loaded; a driver it replaces gives that
// reference back and goes once nobody else holds it.
void storeDriver(uint32_t tableNo, DbTableDriver* driver)
{
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    if (list.size() <= tableNo)
        list.resize(size_t(tableNo) + 1, nullptr);
    DbTableDriver* old = list[tableNo];
    list[tableNo] = driver;
    if (old && old != driver)
    {
        old->m_HeldBySet = false;
        old->release(__FILE__, __LINE__, "DbSet::CreateTable");
    }
}

// A driver of its own for a table, loaded from the blocks; null when the
// load was refused.
xref<DbTableDriver> loadedDriver(const DbTableInfo& info, uint32_t tableNo, uint8_t useType,
                                 DbMemMgr* definition, DbMemMgr* rows, DbMemMgr* varData)
{
    xref<DbTableDriver> driver(
        new DbTableDriver(info.dbName.c_str(), tableNo, info.keyField, useType, info.tableName.c_str()));
    if (!driver->InitTable(definition, rows, varData))
        return nullptr;
    return driver;
}

// Gives back the reference a loaded driver holds on itself, for a driver
// that never enters the list.
void dropLoaded(xref<DbTableDriver>& driver)
{
    if (driver)
        driver->release(__FILE__, __LINE__, "DbSet::CreateTable");
    driver = nullptr;
}

// Copies every row of a loaded storage type 1 table (variable values at
// offsets into its variable data) into records of their own in target,
// whose variable fields hold the addresses of value blocks
// {u16 length, bytes}. Rows whose key target has already are dropped.
bool copyRows(DbTableDriver* source, DbTableDriver* target)
{
    DatasetDataDef& def = source->m_DataDef;
    const uint32_t rowSize = def.rowSize;
    FieldDef* key = source->m_KeyColumn < def.fields.size() ? def.fields[source->m_KeyColumn] : nullptr;
    if (!key)
        return false;
    ixmalloc* heap = ixmalloc::getInstance();
    DatasetDataOper reader;
    for (size_t i = 0; i < source->m_DbRowVector.size(); ++i)
    {
        DbMemMgr* row = source->m_DbRowVector[i];
        if (!row)
            continue;
        xref<DbMemMgr> record(new DbMemMgr);
        if (!record->CreateBuf(rowSize))
            return false;
        // The value blocks go with the record, also when the table drops it.
        record->releaseHook = DbTableDriver::DbRowDataDelete_Mem;
        record->hookContext = target;
        char* bytes = record->GetBuf();
        reader.Init(&def, row, source->m_VarDataBuf, source->m_DbUseType);
        for (size_t f = 0; f < def.fields.size(); ++f)
        {
            FieldDef* field = def.fields[f];
            uint16_t length = 0;
            char* data = reader.GetData(int(f), length);
            if (field->isInline)
            {
                size_t room = field->offset < rowSize ? rowSize - field->offset : 0;
                size_t count = std::min<size_t>({size_t(length), size_t(field->width), room});
                if (data && count)
                    std::memcpy(bytes + field->offset, data, count);
                continue;
            }
            if (size_t(field->offset) + 8 > rowSize)
                continue;
            if (!data)
                length = 0;
            auto* block = static_cast<char*>(
                heap->allocate(size_t(length) + 2, 0, __FILE__, __LINE__, "DbSet::CreateTable"));
            if (!block)
                return false;
            std::memcpy(block, &length, 2);
            if (length)
                std::memcpy(block + 2, data, length);
            uint64_t address = uint64_t(uintptr_t(block));
            std::memcpy(bytes + field->offset, &address, 8);
        }
        target->AddDbRowData(record, key->adoType, key->offset);
    }
    return true;
}

// Builds the table's driver from the blocks and stores it. Only storage
// type 1 reads a rows block in place: its slots are offsets into the
// variable data. Types 0 and 5 hold memory addresses in their slots, so
// their rows are copied into records of their own; type 4 holds handles of
// the shared allocator and takes no rows from blocks.
bool createTable(uint32_t tableNo, DbMemMgr* definition, DbMemMgr* rows, DbMemMgr* varData)
{
    // The blocks are held for the call: unreferenced ones go at its end.
    xref<DbMemMgr> holdDef(definition), holdRows(rows), holdVar(varData);
    const DbTableInfo* found = definedInfo(tableNo);
    if (!found)
    {
        reportUndefined(tableNo);
        return false;
    }
    const DbTableInfo info = *found;
    xref<DbTableDriver> driver;
    switch (info.useType)
    {
    case DBUSETYPE_BUF:
        driver = loadedDriver(info, tableNo, info.useType, definition, rows, varData);
        break;
    case DBUSETYPE_NORMAL:
    case DBUSETYPE_SPECIAL:
    {
        driver = loadedDriver(info, tableNo, info.useType, definition, nullptr, nullptr);
        if (!driver || (!rows && !varData))
            break;
        xref<DbTableDriver> source = loadedDriver(info, tableNo, DBUSETYPE_BUF, definition, rows, varData);
        bool copied = source && copyRows(source, driver);
        dropLoaded(source);
        if (!copied)
            dropLoaded(driver);
        break;
    }
    default:
        driver = loadedDriver(info, tableNo, info.useType, definition, nullptr, nullptr);
        // A shared-memory driver holds no reference on itself; the set holds
        // one until its users have let go (DbTableDriver::Update), or the
        // driver would go (and its rows with it) here.
        if (driver && info.useType == DBUSETYPE_SHAREMEM)
        {
            driver->AddRef();
            driver->m_HeldBySet = true;
        }
        break;
    }
    if (!driver)
        return false;
    storeDriver(tableNo, driver);
    return true;
}
} // namespace

// Table numbers and definitions.

namespace
{
// The registry text of a pair, "%s %s", without a format pass and, when it
// is short, on the stack: asked for every row and table opened.
class PairText
{
public:
    PairText(const char* database, const char* table)
    {
        const size_t a = std::strlen(database), b = std::strlen(table);
        char* text = m_Short;
        if (a + b + 1 > sizeof m_Short)
        {
            m_Long.resize(a + b + 1);
            text = m_Long.data();
        }
        std::memcpy(text, database, a);
        text[a] = ' ';
        std::memcpy(text + a + 1, table, b);
        m_View = std::string_view(text, a + b + 1);
    }
    PairText(const PairText&) = delete;
    PairText& operator=(const PairText&) = delete;
    std::string_view view() const { return m_View; }

private:
    char m_Short[128];
    std::string m_Long;
    std::string_view m_View;
};
} // namespace

namespace
{
// The numbers of the pairs a thread asked for last. Rows and tables are
// opened by name, mostly the same few again and again, and a number once
// given never changes: asking the registry costs its lock and a hash of
// the text. Reached through a pointer taken once per call (not inlined):
// the thread's copy is not looked up again for every entry.
class RecentTableNos
{
public:
    [[gnu::noinline]] uint32_t Find(const char* database, const char* table) const
    {
        // Tables tell pairs apart sooner than databases; the first byte
        // sooner still.
        for (const Entry& e : m_Entries)
            if (e.number && e.table[0] == table[0] && std::strcmp(e.table, table) == 0 &&
                std::strcmp(e.database, database) == 0)
                return e.number;
        return 0;
    }
    [[gnu::noinline]] void Keep(const char* database, const char* table, uint32_t number)
    {
        const size_t a = std::strlen(database), b = std::strlen(table);
        if (number == 0 || a >= sizeof(Entry::database) || b >= sizeof(Entry::table))
            return;
        Entry& e = m_Entries[m_Next];
        m_Next = (m_Next + 1) % kEntries;
        std::memcpy(e.database, database, a + 1);
        std::memcpy(e.table, table, b + 1);
        e.number = number;
    }

private:
    static constexpr size_t kEntries = 8;
    struct Entry
    {
        char database[40];
        char table[40];
        uint32_t number;
    };
    Entry m_Entries[kEntries];
    size_t m_Next;
};

thread_local RecentTableNos t_recentTableNos;

// The number of the pair from the recent ones, else what ask answers for
// its registry text (0: none).
template <class Ask> uint32_t tableNoOf(const char* database, const char* table, Ask ask)
{
    if (!database || !table)
        return 0;
    RecentTableNos* recent = &t_recentTableNos;
    if (uint32_t number = recent->Find(database, table))
        return number;
    uint32_t number = ask(PairText(database, table).view());
    recent->Keep(database, table, number);
    return number;
}
} // namespace

uint32_t DbSet::GetTableNo(const char* database, const char* table)
{
    return tableNoOf(database, table, [](std::string_view text) { return store().names.GetNumber(text); });
}

uint32_t DbSet::FindTableNo(const char* database, const char* table)
{
    return tableNoOf(database, table, [](std::string_view text) { return store().names.Find(text); });
}

const char* DbSet::GetTableName(uint32_t tableNo)
{
    return store().names.GetText(tableNo);
}

const DbTableInfo* DbSet::GetTableInfo(uint32_t tableNo)
{
    return definedInfo(tableNo);
}

uint32_t DbSet::GetTableNumber(const char* database, const char* table)
{
    return GetTableNo(database, table);
}

void DbSet::SetAdoDbPath(const char* folder)
{
    store().folders.Use(folder);
}

void DbSet::SetRowKey(const char* database, const char* table, uint16_t keyField, uint8_t useType)
{
    if (useType == 2 || useType == 3)
    {
        DbErrorBox("SetRowKey不再支持的类型[%d],请改为[%d]", int(useType), 0);
        xassert(false, "DbUseType!=2&&DbUseType!=3", __FILE__, __LINE__);
        return;
    }
    if (!database || !table)
    {
        xassert(false, "DbName!=NULL&&TableName!=NULL", __FILE__, __LINE__);
        return;
    }
    if (useType == DBUSETYPE_SPECIAL)
    {
        std::string pair = _qfxFormatStringA("%s,%s", database, table);
        if (!std::strstr(kDbSpecialModeList, pair.c_str()))
        {
            DbErrorBox("SetRowKey::表[%s]不在特殊模式的列表中", pair.c_str());
            return;
        }
    }
    uint32_t tableNo = GetTableNo(database, table);
    if (definedInfo(tableNo))
    {
        DbErrorBox("错误，重复设置表主键。数据库:%s 表名:%s", database, table);
        return;
    }
    DbSetStore& s = store();
    if (s.tables.size() <= tableNo)
        s.tables.resize(size_t(tableNo) + 1);
    DbTableInfo& info = s.tables[tableNo];
    info.dbName = database;
    info.tableName = table;
    info.keyField = keyField;
    info.useType = useType;
    info.folder = s.folders.Current();
    info.defined = true;
}

bool DbSet::HasTableDef(const char* database, const char* table)
{
    return definedInfo(GetTableNo(database, table)) != nullptr;
}

uint16_t DbSet::GetKeyField(const char* database, const char* table)
{
    const DbTableInfo* info = definedInfo(GetTableNo(database, table));
    xassert(info != nullptr, "pTableInfo!=NULL", __FILE__, __LINE__);
    return info ? info->keyField : kNoKeyField;
}

void DbSet::GetTableNames(const char* database, std::vector<std::string>& names)
{
    if (!database)
        return;
    for (const DbTableInfo& info : store().tables)
        if (info.defined && info.dbName == database)
            names.push_back(info.tableName);
}

const char* DbSet::GetAdoDbPath(uint32_t tableNo)
{
    const DbTableInfo* info = definedInfo(tableNo);
    if (!info)
        return nullptr;
    // A table defined before any folder was given reads from the current
    // directory.
    const char* folder = store().folders.Get(info->folder);
    return folder ? folder : "";
}

std::string DbSet::GetShareMemName(uint32_t tableNo)
{
    const char* process = ixkeel::getInstance()->lookup("processname");
    if (!process || !*process)
    {
        DbErrorBox("请在xkeel.ini文件中设置processname的值");
        return std::string();
    }
    return _qfxFormatStringA("%s %s", process, orEmpty(GetTableName(tableNo)));
}

// Loading.

DbTableDriver* DbSet::GetTableDriver(uint32_t tableNo)
{
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    if (tableNo < list.size() && list[tableNo])
        return list[tableNo];
    const DbTableInfo* found = definedInfo(tableNo);
    if (!found)
    {
        reportUndefined(tableNo);
        return nullptr;
    }
    // Copied: DocStore calls back into the set while it loads.
    const DbTableInfo info = *found;
    std::string folder = orEmpty(GetAdoDbPath(tableNo));
    bool definitionOnly = info.useType == DBUSETYPE_NORMAL || info.useType == DBUSETYPE_SHAREMEM;
    if (!DbGetFileDataInterface()->GetDbTableData(folder.c_str(), info.dbName.c_str(), info.tableName.c_str(),
                                                  int(tableNo), definitionOnly))
        return nullptr;
    return tableNo < list.size() ? list[tableNo] : nullptr;
}

bool DbSet::CreateTable(const char* database, const char* table, DbMemMgr* definition, DbMemMgr* rows,
                        DbMemMgr* varData)
{
    return createTable(GetTableNo(database, table), definition, rows, varData);
}

DbTableDriver* DbSet::_CreateTable(DbMemMgr* definition, const char* table, const char* database)
{
    uint32_t tableNo = GetTableNo(database, table);
    if (tableNo == 0)
        return nullptr;
    if (definedInfo(tableNo))
        return createTable(tableNo, definition, nullptr, nullptr) ? DbTableDriverList()[tableNo] : nullptr;
    // A table the set has no definition for takes key field 0. Its rows come
    // from RowStore with their values at addresses, which only plain memory
    // tables read, so it is one of those.
    ixprobe::getInstance()->traceLevel(57, "DbSet::_CreateTable:没有定义的数据表[%s][%s]\r\n", database, table);
    DbTableInfo info;
    info.dbName = database;
    info.tableName = table;
    xref<DbMemMgr> holdDef(definition);
    xref<DbTableDriver> driver = loadedDriver(info, tableNo, DBUSETYPE_NORMAL, definition, nullptr, nullptr);
    if (!driver)
        return nullptr;
    storeDriver(tableNo, driver);
    return driver.get();
}

const char* DbSet::GetFieldName(const char* database, const char* table, int index)
{
    xref<DbTableDriver> driver(GetTableDriver(GetTableNo(database, table)));
    if (!driver || index < 0 || size_t(index) >= driver->m_DataDef.fields.size())
        return nullptr;
    FieldDef* field = driver->m_DataDef.fields[size_t(index)];
    return field ? field->name : nullptr;
}

int DbSet::GetFieldIndex(const char* database, const char* table, const char* field)
{
    xref<DbTableDriver> driver(GetTableDriver(GetTableNo(database, table)));
    if (!driver || !field)
        return -1;
    return DatasetDataDefOper::GetFieldIndex(field, driver->m_DataDef);
}

// Checksums.

uint32_t DbSet::GetTableHascode(const char* database, const char* table)
{
    uint32_t acc = 0;
    xref<DbTableDriver> driver(GetTableDriver(GetTableNo(database, table)));
    if (driver)
        driver->GetTableHascode(&acc);
    return acc;
}

namespace
{
// Folds the defined tables (of database, or all when null) in number order.
uint32_t foldTables(const char* database)
{
    uint32_t acc = 0;
    for (uint32_t n = 1; n < store().tables.size(); ++n)
    {
        const DbTableInfo& info = store().tables[n];
        if (!info.defined || (database && info.dbName != database))
            continue;
        xref<DbTableDriver> driver(DbSet::GetTableDriver(n));
        if (driver)
            driver->GetTableHascode(&acc);
    }
    return acc;
}
} // namespace

uint32_t DbSet::GetDBHascode(const char* database)
{
    return database ? foldTables(database) : 0;
}

uint32_t DbSet::GetAllDBHascode()
{
    return foldTables(nullptr);
}

void DbSet::Mdb2Pelt()
{
    for (uint32_t n = 1; n < store().tables.size(); ++n)
    {
        const DbTableInfo& info = store().tables[n];
        if (!info.defined)
            continue;
        const DbDataSource* source = GetDataSource(info.dbName.c_str());
        if (!source)
        {
            ixprobe::getInstance()->trace("DbSet::Mdb2Pelt:数据库没有定义数据源[%s][%s]\n",
                                          info.dbName.c_str(), info.tableName.c_str());
            continue;
        }
        if (source->kind == DBSOURCE_ACCESS)
            GetTableDriver(n);
    }
}

// Data sources.

DbDataSource* DbSet::GetDataSource(const char* database)
{
    if (!database)
        return nullptr;
    auto& sources = store().sources;
    auto found = sources.find(database);
    return found == sources.end() ? nullptr : &found->second;
}

void DbSet::SetDBDriver(const char* source, const char* database, const char* kind, const char* user,
                        const char* password)
{
    if (!database)
    {
        xassert(false, "DbName!=NULL", __FILE__, __LINE__);
        return;
    }
    if (GetDataSource(database))
    {
        DbErrorBox("SetDBDriver::同一个数据库被定义成了不同的数据源[%s]", database);
        return;
    }
    DbDataSource record;
    record.source = orEmpty(source);
    record.database = database;
    record.user = orEmpty(user);
    record.password = orEmpty(password);
    record.kind = kindOf(kind);
    if (record.kind != DBSOURCE_ACCESS)
        DbGetSQLDBSetInterface()->SetDBDriver(record.source.c_str(), database, kind, record.user.c_str(),
                                              record.password.c_str());
    store().sources.emplace(database, std::move(record));
}

namespace
{
std::string readIni(const std::string& path, const char* section, const char* key)
{
    char value[kIniValueBytes] = {};
    GetPrivateProfileStringA(section, key, "0", value, sizeof value, path.c_str());
    return value;
}
} // namespace

void DbSet::SetDbDriverIni(const char* iniFile, const char* section, const char* sourceKey,
                           const char* databaseKey, const char* userKey, const char* passwordKey)
{
    // A null section or key would list names instead of reading a value.
    if (!iniFile || !section || !sourceKey || !databaseKey || !userKey || !passwordKey)
    {
        xassert(false, "IniFile!=NULL&&Section!=NULL&&Key!=NULL", __FILE__, __LINE__);
        return;
    }
    std::string path = qfxGetProgramFolder() + iniFile;
    DbDataSource record;
    record.database = readIni(path, section, databaseKey);
    if (GetDataSource(record.database.c_str()))
    {
        DbErrorBox("SetDbDriverIni::同一个数据库被定义成了不同的数据源[%s]", record.database.c_str());
        return;
    }
    record.source = readIni(path, section, sourceKey);
    record.user = readIni(path, section, userKey);
    record.password = readIni(path, section, passwordKey);
    record.kind = DBSOURCE_OLEDBSQL;
    DbGetSQLDBSetInterface()->SetDBDriver(record.source.c_str(), record.database.c_str(), "OLEDBSql",
                                          record.user.c_str(), record.password.c_str());
    std::string name = record.database;
    store().sources.emplace(name, std::move(record));
}

void DbSet::GetDbNames(std::vector<std::string>& names)
{
    for (const auto& [name, record] : store().sources)
        names.push_back(name);
}

void DbSetEndRun()
{
    // The loaded tables first: a table that goes may read its definition.
    // Each place is given up as a replaced driver is, and read anew, since a
    // driver that goes may let others go.
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    for (size_t n = 0; n < list.size(); ++n)
        if (list[n])
            storeDriver(uint32_t(n), nullptr);
    DbSetStore& s = store();
    s.tables.clear();
    s.folders = DbFolderList();
    s.sources.clear();
}

CDBSetInterface* DbSetInstance()
{
    // The periodic update object is on the timer before the set is published.
    static CDBSetInterface* const set = []
    {
        Update::Start();
        return DbFetchInstance<DbSet, CDBSetInterface>("CDBSetInterface");
    }();
    return set;
}

CDBSetInterface* CDBSetInterface::getInstance()
{
    return DbSetInstance();
}
