#pragma once
// CDataBase: the ODBC connection object behind iDataBase (idatabase.h). It
// talks to the ODBC driver manager directly and owns its three handles:
// environment, connection and one statement reused for every text.
#include <string>

#include "idatabase.h"
#include "xobject.h"

class CDataBase : public xobjectT<iDataBase>
{
public:
    CDataBase() = default;
    ~CDataBase() override;
    CDataBase(const CDataBase&) = delete;
    CDataBase& operator=(const CDataBase&) = delete;

    int16_t OpenDataSource(const char* database) override;
    int16_t OpenDataBase(const char* dsn, const char* user, const char* password) override;
    void CloseDataBase() override;
    int16_t SetAndAppend(const char* table, const char* keyColumn, const char* keyValue,
                         const char* setClause) override;
    int16_t Append(const char* table, const char* columns, const char* values) override;
    const char* GetRetName(int16_t code) override;
    int16_t ExecSQL(const char* sql) override;
    int16_t Execute(const char* sql) override;
    bool Fetch() override;
    const char* GetCharData(uint16_t column, char* buffer, int64_t size, int64_t* length) override;
    const char* GetCharValue(uint16_t column, char* buffer, int64_t size) override;
    int16_t BindParameter(uint16_t number, int16_t ioType, int16_t valueType, int16_t sqlType, uint64_t columnSize,
                          int16_t decimalDigits, void* value, int64_t bufferLength,
                          int64_t* lengthOrIndicator) override;
    int16_t Connect() override;
    bool IsConnected() override;
    int16_t SkipResults() override;
    const char* GetDefaultData(uint16_t column, char* buffer, int64_t size, int64_t* length) override;
    bool INFO(int16_t code) override;
    int64_t GetRowCount() override;
    int16_t GetColCount() override;

    // Every statement text, just before it goes to the driver; tests watch
    // what the builders make. Null (the default) watches nothing.
    using StatementHook = void (*)(const char* sql, void* context);
    static void SetStatementHook(StatementHook hook, void* context);

private:
    void closeCursor();
    // Frees whatever handles are held, without a trace.
    void freeHandles();
    const char* readColumn(uint16_t column, int16_t type, char* buffer, int64_t size, int64_t* length);

    void* m_env = nullptr;
    void* m_dbc = nullptr;
    void* m_stmt = nullptr;
    char m_dsn[32] = {};
    std::string m_user;
    std::string m_password;
};
