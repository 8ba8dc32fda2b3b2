#pragma once
// The unixODBC calls of the ODBC provider, kept apart from the ADO objects
// because the driver manager's headers declare Windows type names of their
// own. Texts cross as UTF-16 through the wide calls; failures are thrown as
// OdbcFailure with the driver's diagnostics.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ado_odbc
{
struct Diagnostic
{
    std::string state;
    int32_t native = 0;
    std::u16string message;
};

struct OdbcFailure
{
    int16_t code = -1;
    std::vector<Diagnostic> diagnostics;
};

// SQL type numbers the provider maps (ODBC's own values).
namespace sqltype
{
constexpr int16_t Char = 1, Numeric = 2, Decimal = 3, Integer = 4, SmallInt = 5, Float = 6, Real = 7,
                  Double = 8, Date = 9, Time = 10, Timestamp = 11, VarChar = 12, TypeDate = 91, TypeTime = 92,
                  TypeTimestamp = 93, LongVarChar = -1, Binary = -2, VarBinary = -3, LongVarBinary = -4,
                  BigInt = -5, TinyInt = -6, Bit = -7, WChar = -8, WVarChar = -9, WLongVarChar = -10, Guid = -11;
}

struct Timestamp
{
    int16_t year = 0;
    uint16_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// One value going in or coming out.
struct Value
{
    enum class Kind
    {
        Null,
        Int,
        Double,
        Text,
        Bytes,
        Time
    };
    Kind kind = Kind::Null;
    int64_t i = 0;
    double d = 0;
    std::u16string text;
    std::string bytes;
    Timestamp time;
};

struct Parameter
{
    Value value;
    bool input = true;
    bool output = false;
    int16_t sqlType = 0; // 0: from the value
    uint64_t size = 0;
};

struct ColumnInfo
{
    std::u16string name;
    int16_t sqlType = 0;
    uint64_t size = 0;
    int16_t digits = 0;
};

struct Result
{
    std::vector<ColumnInfo> columns;
    std::vector<std::vector<Value>> rows;
    int64_t affected = -1;
};

// Every statement text, just before it goes to the driver; tests watch
// what the provider sends. Null (the default) watches nothing.
using StatementHook = void (*)(const std::u16string& sql, void* context);
void SetStatementHook(StatementHook hook, void* context);

class Connection
{
public:
    // A driver connection string (the wide form of SQLDriverConnect); the
    // string carries the password and is dropped once connected.
    Connection(const std::u16string& connectionString, int32_t loginTimeout);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one statement, binding the parameters in order to its "?" marks;
    // output parameters are read back into the list. Every row is fetched.
    Result Execute(const std::u16string& sql, std::vector<Parameter>& parameters, int32_t queryTimeout);
    // SQLColumns and SQLStatistics of one table (null catalogue and schema).
    Result Columns(const std::u16string& table);
    Result Statistics(const std::u16string& table);
    Result Tables();
    void SetAutocommit(bool on);
    void EndTransaction(bool commit);
    // Asks the driver whether the connection is dead.
    bool Dead();
    // The driver's name, as it reports it ("sqlite3odbc.so" ...).
    std::u16string DriverName();

private:
    void* m_env = nullptr;
    void* m_dbc = nullptr;
};
} // namespace ado_odbc
