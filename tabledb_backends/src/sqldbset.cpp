// SQLDBSet, GetDataSource and CDataBaseAdo (sqldbset.h).
#include "sqldbset.h"

#include <mutex>
#include <strings.h>
#include <unordered_map>

#include "dberrorbox.h"
#include "memmanage.h"

namespace
{
// The data-source map: the SQL worker reads it while the main thread may
// define further sources, so every access holds the lock.
struct SourceMap
{
    // Guards sources; a caller takes it before any find, count or emplace on the map.
    std::mutex lock;
    std::unordered_map<std::string, DataSourceDef> sources;
};

SourceMap& sourceMap()
{
    static SourceMap* map = new SourceMap; // lives until the process ends
    return *map;
}

// The whole name is compared without regard to case: "SQL" gives 1, "oledbsql" gives 2, while
// null, "" or "Sql2" give 0 and no error.
int kindOf(const char* name)
{
    if (!name)
        return 0;
    if (strcasecmp(name, "Sql") == 0)
        return 1;
    if (strcasecmp(name, "OLEDBSql") == 0)
        return 2;
    return 0;
}

const char* orEmpty(const char* text)
{
    return text ? text : "";
}
} // namespace

const DataSourceDef* GetDataSource(const char* database)
{
    // Checked before the lookup, because find() would build a std::string from the null pointer.
    if (!database)
        return nullptr;
    SourceMap& map = sourceMap();
    std::lock_guard<std::mutex> hold(map.lock);
    auto found = map.sources.find(database);
    // The pointer outlives the lock. That works because an unordered_map keeps its elements in
    // place when it grows, so a later SetDBDriver does not move this one.
    return found == map.sources.end() ? nullptr : &found->second;
}

SQLDBSet& SQLDBSet::instance()
{
    static SQLDBSet* set = new SQLDBSet;
    return *set;
}

void SQLDBSet::SetDBDriver(const char* server, const char* database, const char* kind, const char* user,
                           const char* password)
{
    SourceMap& map = sourceMap();
    std::unique_lock<std::mutex> hold(map.lock);
    // Null texts become empty strings here and below, since a std::string cannot be built from
    // null.
    std::string name = orEmpty(database);
    if (map.sources.count(name))
    {
        // The lock is dropped before the box is shown, so lookups on other threads do not wait for
        // it. The first definition stays, and a repeat is reported even when its values are the
        // same.
        hold.unlock();
        DbErrorBox("SetDBDriver::同一个数据库被定义成了不同的数据源[%s]", name.c_str());
        return;
    }
    DataSourceDef def;
    def.server = orEmpty(server);
    def.database = name;
    def.user = orEmpty(user);
    def.password = orEmpty(password);
    def.kind = kindOf(kind);
    // The definition is complete before it is inserted under the lock, so a reader finds either
    // nothing or all of it.
    map.sources.emplace(name, std::move(def));
}

xref<iDataBaseAdo> SQLDBSet::CreateDataBaseAdo()
{
    return xref<iDataBaseAdo>(new CDataBaseAdo);
}

void SQLDBSet::SetErrorMode(uint8_t mode)
{
    AdoSetErrorMode(mode);
}

bool CDataBaseAdo::OpenByName(const char* database)
{
    // A null or undefined name ends here with false and no box. The definition is read without the
    // lock, as stored definitions do not change.
    const DataSourceDef* def = GetDataSource(database);
    if (!def)
        return false;
    return OpenSqlServer(def->server.c_str(), database, def->user.c_str(), def->password.c_str());
}

bool CDataBaseAdo::OpenSqlServer(const char* server, const char* database, const char* user, const char* password)
{
    return m_db.OpenOleDb(server, database, user, password);
}

bool CDataBaseAdo::ExecuteProc(const char* procedure)
{
    return m_db.ExecuteProc(procedure);
}

bool CDataBaseAdo::AddParameter(const char* name, int adoType, int size, int direction, VARIANT value)
{
    // The type and direction arrive as plain integers and are cast with no range check, so the
    // caller must pass valid ADO values.
    return m_db.AddParameter(name, DataTypeEnum(adoType), size, ParameterDirectionEnum(direction), value);
}

void CDataBaseAdo::ReleaseCommand()
{
    m_db.ReleaseCommand();
}

VARIANT& CDataBaseAdo::GetParameterValue(VARIANT& out, int index)
{
    out = m_db.GetParameterValue(index);
    return out;
}

int CDataBaseAdo::GetParameterCount()
{
    return m_db.GetParameterCount();
}

bool CDataBaseAdo::ExecuteText(const char* sql)
{
    return m_db.ExecuteText(sql);
}

int CDataBaseAdo::GetRecordCount()
{
    return m_db.GetRecordCount();
}

bool CDataBaseAdo::MoveNext()
{
    return m_db.MoveNext();
}

bool CDataBaseAdo::GetFieldData(int field, void* buffer, int room, int& length)
{
    // The length is set even when the call fails, so the caller learns the room needed: a field of
    // 20 bytes with room 16 gives false and length 20. A field that fits exactly is read.
    length = m_db.GetFieldSize(field);
    if (length > room)
        return false;
    return m_db.GetFieldData(field, buffer, room, &length);
}

void CDataBaseAdo::Close()
{
    // The recordset is closed first, while the connection it was opened on still exists.
    m_db.CloseRecordset();
    m_db.CloseConnect();
}

bool CDataBaseAdo::IsConnected()
{
    return m_db.IsConnected();
}
