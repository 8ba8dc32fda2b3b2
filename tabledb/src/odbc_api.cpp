// The ODBC calls of the connection object (odbc_api.h), over unixODBC.
#include "odbc_api.h"

#include <sql.h>
#include <sqlext.h>

#include <type_traits>

// Passes each call on to the ODBC driver manager and returns its code as a plain 16-bit number;
// the free and close functions drop that code. Handles build on each other: environment, ODBC
// version, connection, connect, then statements, and they are released in the reverse order. The
// asserts stop the build if a type or constant differs from the driver manager's.
static_assert(std::is_same_v<SQLLEN, int64_t> && std::is_same_v<SQLULEN, uint64_t>,
              "lengths cross as 64-bit numbers");
static_assert(odbc::kInvalidHandle == SQL_INVALID_HANDLE && odbc::kError == SQL_ERROR &&
              odbc::kSuccess == SQL_SUCCESS && odbc::kSuccessWithInfo == SQL_SUCCESS_WITH_INFO &&
              odbc::kStillExecuting == SQL_STILL_EXECUTING && odbc::kNeedData == SQL_NEED_DATA &&
              odbc::kNoData == SQL_NO_DATA);
static_assert(odbc::kCChar == SQL_C_CHAR && odbc::kCDefault == SQL_C_DEFAULT && odbc::kCSLong == SQL_C_SLONG &&
              odbc::kSqlInteger == SQL_INTEGER && odbc::kSqlVarChar == SQL_VARCHAR &&
              odbc::kParamInput == SQL_PARAM_INPUT && odbc::kNullTerminated == SQL_NTS);

namespace odbc
{
namespace
{
// ODBC declares its input texts as non-const unsigned characters; SQLConnect and SQLExecDirect
// only read them, so dropping const changes nothing for the caller.
SQLCHAR* text(const char* s)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}
} // namespace

int16_t allocEnvironment(void** env)
{
    return SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env);
}

int16_t setOdbc3(void* env)
{
    // The version number travels in the pointer argument itself. It must be set before a
    // connection is allocated, or that allocation fails.
    return SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
}

int16_t allocConnection(void* env, void** dbc)
{
    return SQLAllocHandle(SQL_HANDLE_DBC, env, dbc);
}

int16_t connect(void* dbc, const char* dsn, int16_t dsnLength, const char* user, int16_t userLength,
                const char* password, int16_t passwordLength)
{
    return SQLConnect(dbc, text(dsn), dsnLength, text(user), userLength, text(password), passwordLength);
}

int16_t allocStatement(void* dbc, void** stmt)
{
    return SQLAllocHandle(SQL_HANDLE_STMT, dbc, stmt);
}

void freeStatement(void* stmt)
{
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

void freeConnection(void* dbc)
{
    // A handle that is still connected cannot be freed, so the disconnect comes first. It also
    // drops the connection's statements, whose handles must not be used afterwards.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

void freeEnvironment(void* env)
{
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

void closeCursor(void* stmt)
{
    // SQL_CLOSE is harmless without an open cursor.
    SQLFreeStmt(stmt, SQL_CLOSE);
}

int16_t execDirect(void* stmt, const char* sql)
{
    return SQLExecDirect(stmt, text(sql), SQL_NTS);
}

int16_t fetch(void* stmt)
{
    return SQLFetch(stmt);
}

int16_t getData(void* stmt, uint16_t column, int16_t type, void* buffer, int64_t size, int64_t* indicator)
{
    return SQLGetData(stmt, column, type, buffer, size, indicator);
}

// The driver keeps the addresses of value and lengthOrIndicator and reads them at execution, so
// both must stay valid until execDirect has run.
int16_t bindParameter(void* stmt, uint16_t number, int16_t ioType, int16_t valueType, int16_t sqlType,
                      uint64_t columnSize, int16_t decimalDigits, void* value, int64_t bufferLength,
                      int64_t* lengthOrIndicator)
{
    return SQLBindParameter(stmt, number, ioType, valueType, sqlType, columnSize, decimalDigits, value,
                            bufferLength, lengthOrIndicator);
}

int16_t connectionDead(void* dbc, bool* dead)
{
    SQLUINTEGER value = SQL_CD_FALSE;
    SQLRETURN code = SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &value, 0, nullptr);
    // On failure *dead keeps the caller's value, so check the code first.
    if (SQL_SUCCEEDED(code))
        *dead = value == SQL_CD_TRUE;
    return code;
}

int16_t moreResults(void* stmt)
{
    return SQLMoreResults(stmt);
}

int16_t rowCount(void* stmt, int64_t* count)
{
    return SQLRowCount(stmt, count);
}

int16_t resultColumns(void* stmt, int16_t* count)
{
    return SQLNumResultCols(stmt, count);
}
} // namespace odbc
