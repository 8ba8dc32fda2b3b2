// The ODBC connection object (cdatabase.h).
#include "cdatabase.h"

#include <atomic>
#include <cstring>

#include "dbset.h"
#include "ixprobe.h"
#include "odbc_api.h"

using namespace odbc;

namespace
{
// One hook and one context serve every CDataBase object of the process. Execute loads them without
// a lock, so both are atomics; a null hook skips the call.
std::atomic<CDataBase::StatementHook> g_hook{nullptr};
std::atomic<void*> g_hookContext{nullptr};

ixprobe* probe()
{
    return ixprobe::getInstance();
}
} // namespace

void CDataBase::SetStatementHook(StatementHook hook, void* context)
{
    // The context goes in before the hook, so an Execute that already loads the new hook does not
    // pair it with the context set before it.
    g_hookContext.store(context);
    g_hook.store(hook);
}

CDataBase::~CDataBase()
{
    freeHandles();
}

void CDataBase::freeHandles()
{
    // ODBC handles are freed child first: the statement before its connection, the connection
    // before its environment. Null handles are skipped, so a Connect that stopped halfway can use
    // this as well as the destructor.
    if (m_stmt)
        freeStatement(m_stmt);
    if (m_dbc)
        freeConnection(m_dbc);
    if (m_env)
        freeEnvironment(m_env);
    // Cleared so that a second call, such as the destructor after CloseDataBase, frees nothing
    // twice.
    m_stmt = m_dbc = m_env = nullptr;
}

void CDataBase::closeCursor()
{
    if (m_stmt)
        odbc::closeCursor(m_stmt);
}

int16_t CDataBase::OpenDataSource(const char* database)
{
    const DbDataSource* record = DbSet::GetDataSource(database);
    if (!record)
    {
        probe()->trace("CDataBase::OpenDataSource:数据库没有定义数据源[%s]\n", database ? database : "");
        return kError;
    }
    // The database name doubles as the data source name, so the length limit of OpenDataBase
    // applies to it too.
    return OpenDataBase(database, record->user.c_str(), record->password.c_str());
}

int16_t CDataBase::OpenDataBase(const char* dsn, const char* user, const char* password)
{
    if (!dsn || std::strlen(dsn) >= sizeof m_dsn)
    {
        // The name does not fit the field: refused before anything changes.
        probe()->trace("OpenDataBase DSN too long or missing [%s] err=%d\n", dsn ? dsn : "", int(kError));
        return kError;
    }
    // A second open would otherwise lose the handles of the first.
    if (m_env || m_dbc || m_stmt)
        CloseDataBase();
    // The check above leaves room for the terminating zero: 31 characters fit the 32 bytes of
    // m_dsn, 32 are refused. Name, user and password stay in the object after a close, so Connect
    // can open the same source again.
    std::strcpy(m_dsn, dsn);
    m_user = user ? user : "";
    m_password = password ? password : "";
    int16_t code = Connect();
    // Connect answers plain success even when a step gave success with info, so any other code
    // here means that no connection was made.
    if (code != kSuccess)
        probe()->trace("OpenDataBase %s err=%d\n", m_dsn, int(code));
    return code;
}

void CDataBase::CloseDataBase()
{
    freeHandles();
    probe()->trace("数据库关闭成功：DsnName=%s\n", m_dsn);
}

int16_t CDataBase::Connect()
{
    // Handles of an earlier connection are let go, not lost.
    freeHandles();
    void* env = nullptr;
    int16_t code = allocEnvironment(&env);
    if (!INFO(code))
        return code;
    m_env = env;
    // ODBC wants the version set on the environment before a connection is allocated from it.
    code = setOdbc3(m_env);
    if (!INFO(code))
    {
        freeHandles();
        return code;
    }
    void* dbc = nullptr;
    code = allocConnection(m_env, &dbc);
    if (!INFO(code))
    {
        freeHandles();
        return code;
    }
    code = connect(dbc, m_dsn, int16_t(std::strlen(m_dsn)), m_user.c_str(), int16_t(m_user.size()),
                   m_password.c_str(), int16_t(m_password.size()));
    if (!INFO(code))
    {
        // The data source and the user only: the password is never traced.
        probe()->trace("SQLConnect err %s %s\n", m_dsn, m_user.c_str());
        // The connection is not in m_dbc yet, so freeHandles would not reach it. It is freed here
        // first because freeHandles then frees the environment it belongs to.
        freeConnection(dbc);
        freeHandles();
        return code;
    }
    // Stored only once connected, so a non-null m_dbc stands for a connection that was opened;
    // IsConnected builds on that.
    m_dbc = dbc;
    void* stmt = nullptr;
    code = allocStatement(m_dbc, &stmt);
    if (!INFO(code))
    {
        freeHandles();
        return code;
    }
    m_stmt = stmt;
    probe()->trace("数据库打开成功：DsnName=%s\n", m_dsn);
    return kSuccess;
}

const char* CDataBase::GetRetName(int16_t code)
{
    switch (code)
    {
    case kInvalidHandle:
        return "SQL_INVALID_HANDLE";
    case kError:
        return "SQL_ERROR";
    case kSuccess:
        return "SQL_SUCCESS";
    case kSuccessWithInfo:
        return "SQL_SUCCESS_WITH_INFO";
    case kStillExecuting:
        return "SQL_STILL_EXECUTING";
    case kNeedData:
        return "SQL_NEED_DATA";
    case kNoData:
        return "SQL_NO_DATA";
    default:
        return "NULL";
    }
}

bool CDataBase::INFO(int16_t code)
{
    // No data (100) is not among the successes: a fetch past the last row is traced as SQL_NO_DATA
    // and answers false, which is how Fetch finds the end.
    if (code == kSuccess || code == kSuccessWithInfo || code == kNeedData)
        return true;
    probe()->trace("CDataBase::INFO:%s\n", GetRetName(code));
    return false;
}

int16_t CDataBase::ExecSQL(const char* sql)
{
    return Execute(sql);
}

int16_t CDataBase::Execute(const char* sql)
{
    if (!m_stmt || !sql)
        return kInvalidHandle;
    // ODBC refuses to execute on a statement whose cursor is still open, and one statement serves
    // all texts. Unread rows of the previous result are therefore lost here.
    closeCursor();
    if (StatementHook hook = g_hook.load())
        hook(sql, g_hookContext.load());
    // The code goes back as the driver gave it. An ODBC 3 driver answers 100 for an UPDATE or
    // DELETE that matches no row, which INFO then counts as a failure.
    return execDirect(m_stmt, sql);
}

int16_t CDataBase::Append(const char* table, const char* columns, const char* values)
{
    closeCursor();
    // For example "t", "a,b" and "1,'x'" give INSERT INTO t(a,b) VALUES(1,'x').
    std::string sql = std::string("INSERT INTO ") + (table ? table : "") + "(" + (columns ? columns : "") + ")" +
                      " VALUES(" + (values ? values : "") + ")";
    int16_t code = Execute(sql.c_str());
    if (!INFO(code))
        probe()->trace("CDataBase::Append:%s\n", sql.c_str());
    return code;
}

int16_t CDataBase::SetAndAppend(const char* table, const char* keyColumn, const char* keyValue, const char* setClause)
{
    std::string tableText = table ? table : "";
    std::string key = keyColumn ? keyColumn : "";
    std::string value = keyValue ? keyValue : "";

    std::string sql = "SELECT * FROM " + tableText + " WHERE " + key + "=" + value;
    closeCursor();
    int16_t code = Execute(sql.c_str());
    // The fetch, not the code of the select, decides whether the key is inserted.
    if (!Fetch())
    {
        closeCursor();
        sql = "INSERT INTO " + tableText + "(" + key + ")" + " VALUES(" + value + ")";
        probe()->trace("CDataBase::SetAndAppend:%s\n", sql.c_str());
        code = Execute(sql.c_str());
        if (!INFO(code))
        {
            closeCursor();
            return code;
        }
    }
    closeCursor();
    // Without a set clause the answer is the code of the select when the row was there, else that
    // of the insert.
    if (!setClause)
        return code;

    // For example table "t", key "id", value "7" and clause "SET a=1" give UPDATE t SET a=1 WHERE
    // id = 7.
    sql = "UPDATE " + tableText + " " + setClause + " WHERE " + key + " = " + value;
    probe()->trace("CDataBase::SetAndAppend:%s\n", sql.c_str());
    code = Execute(sql.c_str());
    closeCursor();
    return INFO(code) ? int16_t(kSuccess) : code;
}

bool CDataBase::Fetch()
{
    if (!m_stmt)
        return false;
    if (INFO(fetch(m_stmt)))
        return true;
    closeCursor();
    return false;
}

const char* CDataBase::readColumn(uint16_t column, int16_t type, char* buffer, int64_t size, int64_t* length)
{
    if (!m_stmt)
        return GetRetName(kInvalidHandle);
    // Handed to the driver even when the caller wants no length, because ODBC reports a NULL
    // column only through this indicator, as -1.
    int64_t indicator = 0;
    int16_t code = getData(m_stmt, column, type, buffer, size, &indicator);
    // On failure the answer is a constant name and *length keeps its old value, so a caller tells
    // the cases apart by comparing the answer with its buffer. A value cut to fit the buffer is
    // success with info and still answers the buffer.
    if (!INFO(code))
        return GetRetName(code);
    if (length)
        *length = indicator;
    return buffer;
}

const char* CDataBase::GetCharData(uint16_t column, char* buffer, int64_t size, int64_t* length)
{
    return readColumn(column, kCChar, buffer, size, length);
}

const char* CDataBase::GetCharValue(uint16_t column, char* buffer, int64_t size)
{
    return readColumn(column, kCChar, buffer, size, nullptr);
}

const char* CDataBase::GetDefaultData(uint16_t column, char* buffer, int64_t size, int64_t* length)
{
    return readColumn(column, kCDefault, buffer, size, length);
}

int16_t CDataBase::BindParameter(uint16_t number, int16_t ioType, int16_t valueType, int16_t sqlType,
                                 uint64_t columnSize, int16_t decimalDigits, void* value, int64_t bufferLength,
                                 int64_t* lengthOrIndicator)
{
    if (!m_stmt)
        return kInvalidHandle;
    // ODBC keeps the two addresses and reads them when the statement runs, so value and
    // lengthOrIndicator must stay valid until Execute has returned.
    int16_t code = bindParameter(m_stmt, number, ioType, valueType, sqlType, columnSize, decimalDigits, value,
                                 bufferLength, lengthOrIndicator);
    INFO(code);
    return code;
}

bool CDataBase::IsConnected()
{
    if (!m_dbc)
        return false;
    bool dead = false;
    int16_t code = connectionDead(m_dbc, &dead);
    // Only a clear report of a dead connection gives false; a driver that cannot answer the
    // question leaves the object counted as connected.
    return !(INFO(code) && dead);
}

int16_t CDataBase::SkipResults()
{
    if (!m_stmt)
        return kInvalidHandle;
    int16_t code;
    // The loop normally ends with no data (100), which here means that no result set is left
    // rather than that something failed.
    do
        code = moreResults(m_stmt);
    while (code == kSuccess || code == kSuccessWithInfo);
    return code;
}

int64_t CDataBase::GetRowCount()
{
    if (!m_stmt)
        return 0;
    int64_t count = 0;
    return INFO(rowCount(m_stmt, &count)) ? count : 0;
}

int16_t CDataBase::GetColCount()
{
    if (!m_stmt)
        return 0;
    int16_t count = 0;
    return INFO(resultColumns(m_stmt, &count)) ? count : 0;
}
