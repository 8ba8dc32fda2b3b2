#pragma once
// The ODBC calls of the connection object, kept apart because the driver
// manager's headers declare their own Windows type names, which clash with
// ours. Handles are plain pointers; lengths are 64-bit as in unixODBC.
#include <cstdint>

namespace odbc
{
// Return codes.
constexpr int16_t kInvalidHandle = -2;
constexpr int16_t kError = -1;
constexpr int16_t kSuccess = 0;
constexpr int16_t kSuccessWithInfo = 1;
constexpr int16_t kStillExecuting = 2;
constexpr int16_t kNeedData = 99;
constexpr int16_t kNoData = 100;

// Value types, SQL types and binding numbers the object and its tests use.
constexpr int16_t kCChar = 1;
constexpr int16_t kCDefault = 99;
constexpr int16_t kCSLong = -16;
constexpr int16_t kSqlInteger = 4;
constexpr int16_t kSqlVarChar = 12;
constexpr int16_t kParamInput = 1;
constexpr int64_t kNullTerminated = -3;

int16_t allocEnvironment(void** env);
int16_t setOdbc3(void* env);
int16_t allocConnection(void* env, void** dbc);
int16_t connect(void* dbc, const char* dsn, int16_t dsnLength, const char* user, int16_t userLength,
                const char* password, int16_t passwordLength);
int16_t allocStatement(void* dbc, void** stmt);
void freeStatement(void* stmt);
// Disconnects (result not used) and frees.
void freeConnection(void* dbc);
void freeEnvironment(void* env);
void closeCursor(void* stmt);
int16_t execDirect(void* stmt, const char* sql);
int16_t fetch(void* stmt);
int16_t getData(void* stmt, uint16_t column, int16_t type, void* buffer, int64_t size, int64_t* indicator);
int16_t bindParameter(void* stmt, uint16_t number, int16_t ioType, int16_t valueType, int16_t sqlType,
                      uint64_t columnSize, int16_t decimalDigits, void* value, int64_t bufferLength,
                      int64_t* lengthOrIndicator);
// Asks whether the connection is dead; *dead is set when the call succeeds.
int16_t connectionDead(void* dbc, bool* dead);
int16_t moreResults(void* stmt);
int16_t rowCount(void* stmt, int64_t* count);
int16_t resultColumns(void* stmt, int16_t* count);
} // namespace odbc
