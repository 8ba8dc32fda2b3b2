// The unixODBC calls of the ODBC provider (odbc_calls.h).
#include "odbc_calls.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <cstring>

// Wraps the ODBC calls so that the rest of the program sees plain values and exceptions. A
// connection owns its environment and connection handles, and each operation runs on a Statement
// of its own that is freed on every way out. Execute binds parameters through Prepare, runs the
// text, collects the first result with ReadResult, drains any later ones and then copies outputs
// home with ReadBack. The catalogue calls share ReadResult. Return codes that go through Check
// become an OdbcFailure carrying the handle's diagnostics.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "wide ODBC texts are UTF-16");

namespace ado_odbc
{
namespace
{
std::atomic<StatementHook> g_hook{nullptr};
std::atomic<void*> g_hookContext{nullptr};

// The wide ODBC calls take non-const pointers even for input text, hence the const_cast. The
// pointer is good only while s lives and is not changed.
SQLWCHAR* Wide(const std::u16string& s)
{
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(s.c_str()));
}

std::vector<Diagnostic> Diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::vector<Diagnostic> out;
    // Diagnostic records are numbered from 1. The loop ends at the first number without a record,
    // and the limit of 16 bounds it in any case.
    for (SQLSMALLINT n = 1; n <= 16; ++n)
    {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(type, handle, n, state, &native, message, 1024, &length);
        if (!SQL_SUCCEEDED(rc))
        {
            break;
        }
        Diagnostic d;
        // The five-character state is plain ASCII, so narrowing each unit loses nothing; the
        // closing zero is left out.
        for (SQLWCHAR c : state)
        {
            if (c)
            {
                d.state += static_cast<char>(c);
            }
        }
        d.native = native;
        // For a message longer than the buffer the driver reports the full length, so a length of
        // 3000 is cut to the 1023 characters that were really stored.
        d.message.assign(reinterpret_cast<const char16_t*>(message),
                         std::min<size_t>(size_t(length < 0 ? 0 : length), 1023));
        out.push_back(std::move(d));
    }
    return out;
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle)
{
    // SQL_NO_DATA is no failure here: an update or delete that touches no row may return it.
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
    {
        return;
    }
    OdbcFailure f;
    f.code = rc;
    // The records are read before throwing, because unwinding frees the statement handle and its
    // diagnostics go with it.
    f.diagnostics = handle ? Diagnostics(type, handle) : std::vector<Diagnostic>{};
    throw f;
}

// Owns one statement handle. Freeing it also closes any open cursor and drops the bindings, so an
// exception halfway through a fetch leaves nothing behind on the connection.
class Statement
{
public:
    explicit Statement(SQLHDBC dbc)
    {
        // A failed allocation leaves no statement to ask, so the diagnostics come from the
        // connection handle.
        ado_odbc::Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_h), SQL_HANDLE_DBC, dbc);
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, m_h); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT get() const { return m_h; }
    void Check(SQLRETURN rc) const { ado_odbc::Check(rc, SQL_HANDLE_STMT, m_h); }

private:
    SQLHSTMT m_h = nullptr;
};

// Reads a long value in pieces until the driver has given it all.
template <class Unit> bool ReadPieces(const Statement& s, SQLUSMALLINT col, SQLSMALLINT cType, std::basic_string<Unit>& out)
{
    constexpr size_t kPiece = 4096;
    Unit buffer[kPiece];
    // Character data gets a closing zero in every piece and binary data does not, so a text piece
    // holds one unit less than the buffer.
    const size_t terminator = cType == SQL_C_BINARY ? 0 : 1;
    out.clear();
    for (;;)
    {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(s.get(), col, cType, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA)
        {
            return true;
        }
        s.Check(rc);
        // False stands for SQL NULL; an empty value returns true with out empty.
        if (indicator == SQL_NULL_DATA)
        {
            return false;
        }
        size_t room = kPiece - terminator;
        // The indicator gives the bytes still left before this call, not those delivered, or
        // SQL_NO_TOTAL. For a text of 10000 characters the first two calls give 4095 each, as
        // 10000 and then 5905 exceed the room, and the third gives the last 1810.
        size_t got = indicator == SQL_NO_TOTAL || size_t(indicator) / sizeof(Unit) > room
                         ? room
                         : size_t(indicator) / sizeof(Unit);
        out.append(buffer, got);
        // Plain success means the value is complete. Success with information and a full buffer
        // means more is waiting, so the loop asks again.
        if (rc == SQL_SUCCESS || got < room)
        {
            return true;
        }
    }
}

// Fetches one cell of the current row in the widest C form of its family. A NULL leaves the kind
// at Null. Types without a case, decimals among them, come as text, so their digits are not
// rounded by a double.
Value ReadCell(const Statement& s, SQLUSMALLINT col, SQLSMALLINT sqlType)
{
    Value v;
    SQLLEN indicator = 0;
    switch (sqlType)
    {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
    case SQL_BIGINT:
    {
        SQLBIGINT n = 0;
        s.Check(SQLGetData(s.get(), col, SQL_C_SBIGINT, &n, sizeof n, &indicator));
        if (indicator != SQL_NULL_DATA)
        {
            v.kind = Value::Kind::Int;
            v.i = n;
        }
        return v;
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    {
        double d = 0;
        s.Check(SQLGetData(s.get(), col, SQL_C_DOUBLE, &d, sizeof d, &indicator));
        if (indicator != SQL_NULL_DATA)
        {
            v.kind = Value::Kind::Double;
            v.d = d;
        }
        return v;
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_DATE:
    {
        // A date without a time of day arrives with its hour, minute and second at zero.
        SQL_TIMESTAMP_STRUCT t{};
        s.Check(SQLGetData(s.get(), col, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator));
        if (indicator != SQL_NULL_DATA)
        {
            v.kind = Value::Kind::Time;
            v.time = {t.year, t.month, t.day, t.hour, t.minute, t.second};
        }
        return v;
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        if (ReadPieces<char>(s, col, SQL_C_BINARY, v.bytes))
        {
            v.kind = Value::Kind::Bytes;
        }
        return v;
    default:
        if (ReadPieces<char16_t>(s, col, SQL_C_WCHAR, v.text))
        {
            v.kind = Value::Kind::Text;
        }
        return v;
    }
}

// Every row of the statement's current result.
void ReadResult(const Statement& s, Result& out)
{
    SQLSMALLINT count = 0;
    s.Check(SQLNumResultCols(s.get(), &count));
    // No columns means the statement produced no rows to fetch, only a count. out.columns then
    // stays empty, which is what callers test to tell the two cases apart.
    if (count <= 0)
    {
        // If the driver cannot say how many rows were touched, affected keeps its -1.
        SQLLEN affected = -1;
        if (SQL_SUCCEEDED(SQLRowCount(s.get(), &affected)))
        {
            out.affected = affected;
        }
        return;
    }
    // The columns are described before the first fetch because ReadCell picks its C type from the
    // stored SQL type. ODBC counts columns from 1, the vector from 0.
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(count); ++c)
    {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        s.Check(SQLDescribeColW(s.get(), c, name, 256, &nameLength, &type, &size, &digits, &nullable));
        ColumnInfo info;
        info.name.assign(reinterpret_cast<const char16_t*>(name), std::min<size_t>(size_t(nameLength), 255));
        info.sqlType = type;
        info.size = size;
        info.digits = digits;
        out.columns.push_back(std::move(info));
    }
    for (;;)
    {
        SQLRETURN rc = SQLFetch(s.get());
        if (rc == SQL_NO_DATA)
        {
            break;
        }
        s.Check(rc);
        std::vector<Value> row;
        row.reserve(out.columns.size());
        // Cells are read from left to right and once each, since many drivers do not allow
        // SQLGetData to go back to an earlier column.
        for (size_t c = 0; c < out.columns.size(); ++c)
        {
            row.push_back(ReadCell(s, SQLUSMALLINT(c + 1), out.columns[c].sqlType));
        }
        out.rows.push_back(std::move(row));
    }
}

// What a parameter binds: the buffer lives until the statement is done.
struct Bound
{
    std::vector<char> data;
    SQLLEN indicator = 0;
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
};

// Characters, not bytes, that an output text has room for: with the closing zero the buffer is
// 4001 * 2 = 8002 bytes.
constexpr size_t kOutputText = 4000;

Bound Prepare(const Parameter& p)
{
    Bound b;
    const Value& v = p.value;
    // Makes a zero-filled buffer of at least room bytes and copies the value to its start; the
    // spare space is for what the driver writes back.
    auto put = [&](const void* bytes, size_t n, size_t room)
    {
        b.data.assign(std::max(n, room), 0);
        if (n)
        {
            std::memcpy(b.data.data(), bytes, n);
        }
    };
    switch (v.kind)
    {
    case Value::Kind::Null:
        b.cType = SQL_C_WCHAR;
        b.sqlType = SQL_WVARCHAR;
        b.size = 1;
        b.indicator = SQL_NULL_DATA;
        // A NULL has no type of its own and is bound as wide text. The buffer is still given
        // space, in full size when an output may replace the NULL.
        put(nullptr, 0, p.output ? (kOutputText + 1) * 2 : 2);
        break;
    case Value::Kind::Int:
        b.cType = SQL_C_SBIGINT;
        // The C side stays 64 bits wide while the declared SQL type follows the value: 5 goes as
        // INTEGER, 3000000000 as BIGINT.
        b.sqlType = v.i >= INT32_MIN && v.i <= INT32_MAX ? SQL_INTEGER : SQL_BIGINT;
        b.indicator = sizeof(SQLBIGINT);
        put(&v.i, sizeof v.i, sizeof v.i);
        break;
    case Value::Kind::Double:
        b.cType = SQL_C_DOUBLE;
        b.sqlType = SQL_DOUBLE;
        b.size = 15;
        b.indicator = sizeof(double);
        put(&v.d, sizeof v.d, sizeof v.d);
        break;
    case Value::Kind::Text:
    {
        b.cType = SQL_C_WCHAR;
        b.sqlType = SQL_WVARCHAR;
        // Size counts characters and the indicator bytes: "ab" gives size 2, indicator 4 and a
        // buffer of 6 bytes. Empty text still declares a size of 1.
        b.size = std::max<size_t>(v.text.size(), 1);
        b.indicator = SQLLEN(v.text.size() * 2);
        put(v.text.data(), v.text.size() * 2, (p.output ? std::max(v.text.size(), kOutputText) + 1 : v.text.size() + 1) * 2);
        break;
    }
    case Value::Kind::Bytes:
        b.cType = SQL_C_BINARY;
        b.sqlType = SQL_VARBINARY;
        b.size = std::max<size_t>(v.bytes.size(), 1);
        b.indicator = SQLLEN(v.bytes.size());
        put(v.bytes.data(), v.bytes.size(), std::max<size_t>(v.bytes.size(), p.output ? 8000 : 1));
        break;
    case Value::Kind::Time:
    {
        // The structure starts zeroed, so the fraction of a second, which Timestamp does not
        // carry, is sent as 0.
        SQL_TIMESTAMP_STRUCT t{};
        t.year = v.time.year;
        t.month = v.time.month;
        t.day = v.time.day;
        t.hour = v.time.hour;
        t.minute = v.time.minute;
        t.second = v.time.second;
        b.cType = SQL_C_TYPE_TIMESTAMP;
        b.sqlType = SQL_TYPE_TIMESTAMP;
        b.size = 19;
        b.indicator = sizeof t;
        put(&t, sizeof t, sizeof t);
        break;
    }
    }
    // A type or size stated by the caller overrides the one derived from the value; 0 keeps the
    // derived one.
    if (p.sqlType)
    {
        b.sqlType = p.sqlType;
    }
    if (p.size)
    {
        b.size = p.size;
    }
    // A pure output sends nothing in. With the indicator at 0, ReadBack sees a NULL only if the
    // driver reported one.
    if (!p.input)
    {
        b.indicator = 0;
    }
    return b;
}

// Reads an output parameter's buffer back.
void ReadBack(const Bound& b, Parameter& p)
{
    Value& v = p.value;
    if (b.indicator == SQL_NULL_DATA)
    {
        v = Value{};
        return;
    }
    switch (b.cType)
    {
    case SQL_C_SBIGINT:
        v.kind = Value::Kind::Int;
        std::memcpy(&v.i, b.data.data(), sizeof v.i);
        break;
    case SQL_C_DOUBLE:
        v.kind = Value::Kind::Double;
        std::memcpy(&v.d, b.data.data(), sizeof v.d);
        break;
    case SQL_C_WCHAR:
    {
        // A cut-off text reports its full length: 10000 bytes would be 5000 characters, but a
        // buffer of 8002 bytes limits that to 4000. Prepare gives text at least 2 bytes, so the
        // subtraction cannot wrap.
        size_t n = b.indicator < 0 ? 0 : std::min(size_t(b.indicator) / 2, b.data.size() / 2 - 1);
        v.kind = Value::Kind::Text;
        v.text.assign(reinterpret_cast<const char16_t*>(b.data.data()), n);
        break;
    }
    case SQL_C_BINARY:
        v.kind = Value::Kind::Bytes;
        v.bytes.assign(b.data.data(), std::min(size_t(b.indicator < 0 ? 0 : b.indicator), b.data.size()));
        break;
    default:
        break;
    }
}
} // namespace

void SetStatementHook(StatementHook hook, void* context)
{
    // The context goes first: Execute loads the hook before the context, so a thread that sees the
    // new hook does not pair it with the previous context.
    g_hookContext.store(context);
    g_hook.store(hook);
}

Connection::Connection(const std::u16string& connectionString, int32_t loginTimeout)
{
    try
    {
        Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env), SQL_HANDLE_ENV, nullptr);
        // The ODBC version has to be set on the environment before a connection handle may be
        // allocated from it.
        Check(SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, m_env);
        Check(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc), SQL_HANDLE_ENV, m_env);
        if (loginTimeout > 0)
        {
            // The result is not checked, so a driver that does not know this option can still
            // connect.
            SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout)), 0);
        }
        SQLSMALLINT outLength = 0;
        Check(SQLDriverConnectW(m_dbc, nullptr, Wide(connectionString), SQLSMALLINT(connectionString.size()),
                                nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, m_dbc);
    }
    catch (...)
    {
        // The destructor does not run when the constructor throws, so the handles are freed here,
        // the connection before the environment it came from.
        if (m_dbc)
        {
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        }
        if (m_env)
        {
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        }
        throw;
    }
}

Connection::~Connection()
{
    // The order is fixed by ODBC: a connection handle can be freed only once disconnected, and the
    // environment only after its connections.
    SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

Result Connection::Execute(const std::u16string& sql, std::vector<Parameter>& parameters, int32_t queryTimeout)
{
    Statement s(m_dbc);
    if (queryTimeout > 0)
    {
        SQLSetStmtAttr(s.get(), SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(queryTimeout)), 0);
    }
    std::vector<Bound> bound;
    // The driver keeps the address of each indicator until the statement has run. Without the
    // reserve, a growing vector would move the Bound objects and leave those addresses dangling.
    bound.reserve(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const Parameter& p = parameters[i];
        bound.push_back(Prepare(p));
        Bound& b = bound.back();
        SQLSMALLINT io = p.output ? (p.input ? SQL_PARAM_INPUT_OUTPUT : SQL_PARAM_OUTPUT) : SQL_PARAM_INPUT;
        s.Check(SQLBindParameter(s.get(), SQLUSMALLINT(i + 1), io, b.cType, b.sqlType, b.size, b.digits,
                                 b.data.data(), SQLLEN(b.data.size()), &b.indicator));
    }
    Result out;
    if (StatementHook hook = g_hook.load())
    {
        // The hook runs after binding and before execution, so it also sees a statement that the
        // driver then refuses.
        hook(sql, g_hookContext.load());
    }
    s.Check(SQLExecDirectW(s.get(), Wide(sql), SQLINTEGER(sql.size())));
    ReadResult(s, out);
    // Output parameters arrive after the last result.
    for (;;)
    {
        // Only the first result is kept; later ones are skipped unread, but an error in one of
        // them still throws.
        SQLRETURN rc = SQLMoreResults(s.get());
        if (rc == SQL_NO_DATA)
        {
            break;
        }
        s.Check(rc);
    }
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (parameters[i].output)
        {
            ReadBack(bound[i], parameters[i]);
        }
    }
    return out;
}

Result Connection::Columns(const std::u16string& table)
{
    Statement s(m_dbc);
    // The null column name asks for all columns of the table.
    s.Check(SQLColumnsW(s.get(), nullptr, 0, nullptr, 0, Wide(table), SQLSMALLINT(table.size()), nullptr, 0));
    Result out;
    ReadResult(s, out);
    return out;
}

Result Connection::Statistics(const std::u16string& table)
{
    Statement s(m_dbc);
    // SQL_INDEX_ALL includes indexes that allow duplicates, and SQL_QUICK spares the server from
    // computing exact statistics.
    s.Check(SQLStatisticsW(s.get(), nullptr, 0, nullptr, 0, Wide(table), SQLSMALLINT(table.size()), SQL_INDEX_ALL,
                           SQL_QUICK));
    Result out;
    ReadResult(s, out);
    return out;
}

Result Connection::Tables()
{
    Statement s(m_dbc);
    static const std::u16string kTypes = u"TABLE,VIEW";
    s.Check(SQLTablesW(s.get(), nullptr, 0, nullptr, 0, nullptr, 0, Wide(kTypes), SQLSMALLINT(kTypes.size())));
    Result out;
    ReadResult(s, out);
    return out;
}

void Connection::SetAutocommit(bool on)
{
    Check(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0),
          SQL_HANDLE_DBC, m_dbc);
}

void Connection::EndTransaction(bool commit)
{
    Check(SQLEndTran(SQL_HANDLE_DBC, m_dbc, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, m_dbc);
}

bool Connection::Dead()
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    SQLRETURN rc = SQLGetConnectAttr(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    // A driver that cannot answer counts as alive.
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

std::u16string Connection::DriverName()
{
    SQLWCHAR name[256] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(m_dbc, SQL_DRIVER_NAME, name, sizeof name, &length)))
    {
        return {};
    }
    // SQLGetInfoW counts in bytes, unlike the diagnostics call, so "sqlite3odbc.so" reports 28 and
    // is halved to 14 characters.
    return std::u16string(reinterpret_cast<const char16_t*>(name), std::min<size_t>(size_t(length) / 2, 255));
}
} // namespace ado_odbc
