#pragma once
// One ADO connection with its recordsets, its command and typed field access.
// The class is compiled into both back-ends from this one source:
// ADODB_ROWSTORE builds RowStore's (SQL data sources: reconnects,
// transactions, commands, a result and an edit recordset), ADODB_DOCSTORE
// DocStore's (Access-format files: one recordset for everything).
//
// No database error leaves an operation: each catches the layer's
// _com_error, logs it with an index naming the operation and answers its
// failure value. Passwords go to the provider only; they never reach a
// context text, and so never a log line or a box.
#include <cstdint>
#include <string>
#include <vector>

#include "ado.h"

struct DatasetDataDef;

#if defined(ADODB_ROWSTORE) == defined(ADODB_DOCSTORE)
#error "define exactly one of ADODB_ROWSTORE and ADODB_DOCSTORE"
#endif

class AdoDataBase
{
public:
    AdoDataBase();
    virtual ~AdoDataBase();
    AdoDataBase(const AdoDataBase&) = delete;
    AdoDataBase& operator=(const AdoDataBase&) = delete;

#ifdef ADODB_ROWSTORE
    // Opens the named data source by its definition (kind 1 through the ODBC
    // data source of the same name, kind 2 through the SQL Server provider).
    // True at once when already connected; false, changing nothing, for a
    // name without a definition.
    bool Open(const char* name);
    bool OpenDsn(const char* dsn, const char* user, const char* password);
    bool OpenOleDb(const char* server, const char* catalogue, const char* user, const char* password);
    bool IsConnected();
    // The connection's state bits; 0 without a connection object.
    int32_t GetConnectState();
    // Reconnects a broken connection, at most one attempt per 6000 ms.
    bool CheckConnect();
    bool BeginTrans();
    bool CommitTrans();
    bool RollbackTrans();
    // value is taken over and cleared.
    bool AddParameter(const char* name, DataTypeEnum type, int32_t size, ParameterDirectionEnum direction,
                      VARIANT& value);
    bool ExecuteProc(const char* procedure);
    bool ExecuteText(const char* sql);
    // Owned by the caller; empty on error.
    VARIANT GetParameterValue(int index);
    int GetParameterCount();
    void ReleaseCommand();
    int GetEditRecordCount();

    HRESULT GetLastResult() const { return m_lastResult; }
    int GetErrorFlag() const { return m_errorFlag; }
    bool HasCommand() const { return bool(m_command); }
#else
    bool OpenAccess(const char* path);
    bool IsEOF();
#endif

    bool GetRecord(const char* sql);
    void AddNew();
    // Null value or length 0: true, nothing written. Dates need 16 bytes
    // (a SYSTEMTIME); binary fields take the bytes as they are.
    bool SetFieldData(int field, const void* value, int length);
    bool SetBinaryData(int field, const void* value, int length);
    bool Update();
    int GetRecordCount();
    // Bytes the current value of field needs (texts with their NUL).
    int GetFieldSize(int field);
    // length: in, the bytes wanted; out, the bytes delivered. At the end of
    // the recordset false, the length left alone.
    bool GetFieldData(int field, void* buffer, int room, int* length);
    bool MoveNext();
    void CloseConnect();
    void CloseRecordset();

    // Writes a field value into dest (room bytes), never past the room; the
    // bytes delivered.
    int DataBaseToApp(const VARIANT& value, void* dest, int room, int length);
    // The text SetFieldData writes for length bytes of an application value
    // of the ADO type.
    const char* AppToDataBase(int type, const void* bytes, int length);
    void LogComError(const _com_error& error, int index);

    // Reads the definition of table from the schema through a connection of
    // its own: RowStore names a data source, DocStore gives a file path.
    // One field per column in ordinal order, one index definition per index
    // of two or more columns. False, with the definition emptied, when the
    // table has no columns, the definition cannot hold them, or a database
    // error was caught.
    bool _GetFieldType(DatasetDataDef& def, const char* source, const char* table);

    const std::string& DbNameContext() const { return m_dbName; }
    const std::string& TableNameContext() const { return m_tableName; }
    const std::string& SqlContext() const { return m_sql; }

private:
    _RecordsetPtr& readSet();
    _RecordsetPtr& editSet();

#ifdef ADODB_ROWSTORE
    _ConnectionPtr m_connection;
    _RecordsetPtr m_result;
    _RecordsetPtr m_edit;
    _CommandPtr m_command;
    HRESULT m_lastResult = S_OK;
    uint64_t m_lastAttempt = 0;
#else
    _ConnectionPtr m_connection;
    _RecordsetPtr m_recordset;
#endif
    std::string m_dbName;
    std::string m_tableName;
    std::string m_sql;
#ifdef ADODB_ROWSTORE
    std::string m_connectionString;
    std::string m_openArgs[4];
    int32_t m_kind = 0;
    int32_t m_errorFlag = 0;
#endif
    // The text AppToDataBase makes; one per object, so that connections on
    // different threads never share it.
    std::vector<char> m_text;
};

inline constexpr int kAdoTextBufferBytes = 65536;

// How a column of an ADO type and reported length is held in a row. Widths
// stop at 65535. A type the back-ends do not handle (known false) is an
// empty variable-length field: its values are never read. lengthOk is false
// for a character column reported without a length.
struct AdoFieldShape
{
    uint16_t width;
    bool isInline;
    bool known;
    bool lengthOk;
};
AdoFieldShape AdoFieldShapeOf(int type, uint32_t length);
// Whether the loaders read values of a column of this type.
bool AdoFieldTypeLoaded(int type);

#ifdef ADODB_ROWSTORE
// Live AdoDataBase objects.
uint32_t AdoDataBaseCount();
// How LogComError reports: 0 time-stamped trace, 1 error box, 2 plain trace,
// 3 console, any other value nothing.
void AdoSetErrorMode(uint8_t mode);
uint8_t AdoGetErrorMode();
#endif
