#pragma once
// iDataBase: a small connection object over one ODBC data source, handed out
// by the database factory to callers outside the database. It runs SQL text
// on one statement, fetches rows and reads column values as text.
//
// Return codes are the ODBC return codes (0 success, 1 success with info,
// 99 need data, 100 no data, -1 error, -2 invalid handle).
//
// SQL text: Execute, ExecSQL, Append and SetAndAppend hand their texts to
// the driver as SQL. Append and SetAndAppend paste the caller's fragments
// (table, columns, values, key, set clause) into the statement unchanged;
// they are SQL written by the program and must never carry text that came
// from a player, a peer or the network. Values from outside go through
// BindParameter with "?" marks in the text.
#include <cstdint>

#include "ixobject.h"

class iDataBase : public ixobject
{
public:
    // Opens the data source of a database defined in the database set: the
    // database name is the data source name, user and password come from
    // the database's record. -1 when the database has no record.
    virtual int16_t OpenDataSource(const char* database) = 0;
    // Opens the data source (shorter than 32 characters) with a user and a
    // password; an earlier connection of the object is closed first. The
    // password is never traced.
    virtual int16_t OpenDataBase(const char* dsn, const char* user, const char* password) = 0;
    virtual void CloseDataBase() = 0;
    // Makes sure the row "key column = key value" exists (inserting the key
    // alone when it does not), then runs "UPDATE table <set clause> WHERE
    // key = value" unless the set clause is null. The set clause begins
    // with SET. SQL fragments only, see above.
    virtual int16_t SetAndAppend(const char* table, const char* keyColumn, const char* keyValue,
                                 const char* setClause) = 0;
    // Runs "INSERT INTO table(columns) VALUES(values)"; the caller quotes text
    // values itself. SQL fragments only, see above.
    virtual int16_t Append(const char* table, const char* columns, const char* values) = 0;
    // The name of a return code, "NULL" for an unknown one.
    virtual const char* GetRetName(int16_t code) = 0;
    virtual int16_t ExecSQL(const char* sql) = 0;
    virtual int16_t Execute(const char* sql) = 0;
    // The next row; false (and the cursor closed) when there is none.
    virtual bool Fetch() = 0;
    // The column (from 1) of the current row as text in the buffer. Answers
    // the buffer, or the name of the return code when the read failed.
    virtual const char* GetCharData(uint16_t column, char* buffer, int64_t size, int64_t* length) = 0;
    virtual const char* GetCharValue(uint16_t column, char* buffer, int64_t size) = 0;
    // ODBC parameter binding on the object's statement.
    virtual int16_t BindParameter(uint16_t number, int16_t ioType, int16_t valueType, int16_t sqlType,
                                  uint64_t columnSize, int16_t decimalDigits, void* value, int64_t bufferLength,
                                  int64_t* lengthOrIndicator) = 0;
    virtual int16_t Connect() = 0;
    // False without a connection or when the driver says it is dead.
    virtual bool IsConnected() = 0;
    // Skips the remaining result sets; answers the last code.
    virtual int16_t SkipResults() = 0;
    // Like GetCharData with the driver's default conversion for the column.
    virtual const char* GetDefaultData(uint16_t column, char* buffer, int64_t size, int64_t* length) = 0;
    // True for success codes (0, 1, 99); otherwise traces the code's name.
    virtual bool INFO(int16_t code) = 0;
    // Rows changed by the last statement; 0 when the driver cannot tell.
    virtual int64_t GetRowCount() = 0;
    // Columns of the current result; 0 when the driver cannot tell.
    virtual int16_t GetColCount() = 0;
};
