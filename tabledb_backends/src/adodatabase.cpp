// AdoDataBase in both builds (adodatabase.h).
#include "adodatabase.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "comtime.h"
#include "dataset.h"
#include "dberrorbox.h"
#include "ixprobe.h"
#include "ixsystemTimer.h"
#include "xassert.h"

#ifdef ADODB_ROWSTORE
#include "sqldbset.h"
#endif

namespace
{
// Limits how long an Open may hold up its caller. CheckConnect opens on the calling thread too, so
// a query on a lost connection can wait this long before it fails.
constexpr int32_t kConnectTimeoutSeconds = 5;
constexpr int32_t kCommandTimeoutSeconds = 5;
constexpr int32_t kOptionsUnspecified = -1;

// Lets null arguments go into std::string and "%s", neither of which accepts a null pointer.
const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// The variant must hold an integer: the Fields and Parameters collections take a number as a
// position counted from 0 and a text as a name.
_variant_t indexOf(int field)
{
    return _variant_t(int(field));
}

#ifdef ADODB_ROWSTORE
// "[UserID]=user": what the contexts say of a login. The password is never
// part of a context.
std::string userContext(const char* user)
{
    // While a connection is being opened this text sits in m_tableName, because the error message
    // has no place of its own for the user.
    return std::string("[UserID]=") + (user ? user : "");
}

// Counts the live AdoDataBase objects. Constructor and destructor change it, and LogComError
// prints it in modes 0 and 1.
std::atomic<uint32_t> g_AdoDataBase{0};
// One reporting mode for all objects of the process, atomic because it may be set while another
// thread is logging.
std::atomic<uint8_t> g_errorMode{0};

// A value of an OLE DB connection string in braces, so that ';' or '=' in
// it cannot add attributes.
std::string braced(const std::string& value)
{
    // A closing brace inside the value is doubled so that it does not end the quoting early: a}b;c
    // becomes {a}}b;c}.
    std::string out = "{";
    for (char c : value)
    {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

// The base services' monotonic clock in milliseconds (tests replace it).
uint64_t nowMs()
{
    return uint64_t(ixsystemTimer::getInstance()->now());
}
#endif
} // namespace

#ifdef ADODB_ROWSTORE
uint32_t AdoDataBaseCount()
{
    return g_AdoDataBase.load();
}
void AdoSetErrorMode(uint8_t mode)
{
    g_errorMode.store(mode);
}
uint8_t AdoGetErrorMode()
{
    return g_errorMode.load();
}

AdoDataBase::AdoDataBase()
{
    // Only the two record sets are made here. The connection and command objects are created by
    // the Open methods, which is why other methods test m_connection and m_command for null.
    ++g_AdoDataBase;
    m_edit.CreateInstance();
    m_result.CreateInstance();
}

AdoDataBase::~AdoDataBase()
{
    // The count drops before the closing calls, so an error logged while closing no longer counts
    // this object.
    uint32_t left = --g_AdoDataBase;
    std::printf("###############g_AdoDataBase=[%u]\n", left);
    std::fflush(stdout);
    // The record sets go first because they depend on the connection that is closed after them.
    CloseRecordset();
    CloseConnect();
}

// In this build reading and editing use separate record sets: the Execute methods fill m_result,
// while GetRecord, AddNew and Update work on m_edit. The field methods shared by both builds pick
// the right one through readSet and editSet.
_RecordsetPtr& AdoDataBase::readSet()
{
    return m_result;
}

_RecordsetPtr& AdoDataBase::editSet()
{
    return m_edit;
}

bool AdoDataBase::IsConnected()
{
    // A remembered failure outweighs the state the connection reports, since a broken link can
    // still call itself open. The error flag is set by LogComError and cleared by CheckConnect
    // after it has reopened the connection.
    if (m_lastResult == E_FAIL || m_errorFlag != 0)
        return false;
    return (GetConnectState() & adStateOpen) != 0;
}

int32_t AdoDataBase::GetConnectState()
{
    // A state that cannot be read is a connection that cannot be used.
    try
    {
        return m_connection ? m_connection->GetState() : adStateClosed;
    }
    catch (const _com_error&)
    {
        return adStateClosed;
    }
}

bool AdoDataBase::Open(const char* name)
{
    // A working connection is kept whatever name is passed; the name matters only when a
    // connection has to be opened.
    if (IsConnected())
        return true;
    const DataSourceDef* def = name ? GetDataSource(name) : nullptr;
    if (!def)
    {
        ixprobe::getInstance()->Printf("AdoDataBase::Open:Err:没有定义的数据源[%s]\n", orEmpty(name));
        return false;
    }
    // The same name plays two parts: for kind 1 it is the ODBC data source name, for kind 2 it is
    // the catalogue on the server that the definition names.
    switch (def->kind)
    {
    case 1:
        return OpenDsn(name, def->user.c_str(), def->password.c_str());
    case 2:
        return OpenOleDb(def->server.c_str(), name, def->user.c_str(), def->password.c_str());
    default:
        DbErrorBox("AdoDataBase::Open:Err:错误的数据库类别:%d\n", def->kind);
        return false;
    }
}

bool AdoDataBase::OpenDsn(const char* dsn, const char* user, const char* password)
{
    try
    {
        // The kind and the arguments are stored before anything can fail, so that CheckConnect can
        // repeat this open later, even when the first attempt did not succeed.
        m_kind = 1;
        m_openArgs[0] = orEmpty(dsn);
        m_openArgs[1] = orEmpty(user);
        m_openArgs[2] = orEmpty(password);
        m_openArgs[3].clear();
        m_lastResult = S_OK;
        m_dbName = orEmpty(dsn);
        m_tableName = userContext(user);
        m_sql.clear();
        // The time is taken before the attempt, so the waiting period of CheckConnect includes the
        // time spent in Open. An open that starts at 1000 ms and fails at 6000 ms may be repeated
        // from 7000 ms on.
        m_lastAttempt = nowMs();
        m_connection.CreateInstance();
        m_command.CreateInstance();
        std::string text = "Provider=MSDASQL;DSN=" + m_openArgs[0] + ";";
        m_connection->PutConnectionTimeout(kConnectTimeoutSeconds);
        m_connection->PutCommandTimeout(kCommandTimeoutSeconds);
        m_connection->Open(_bstr_t(text), _bstr_t(m_openArgs[1]), _bstr_t(m_openArgs[2]), kOptionsUnspecified);
        // Record sets opened from here on keep their rows on the client, which lets the provider
        // give a real record count. GetRecordCount depends on that.
        m_connection->PutCursorLocation(adUseClient);
        return true;
    }
    catch (const _com_error& e)
    {
        m_lastResult = e.Error();
        LogComError(e, -1000001);
        return false;
    }
}

bool AdoDataBase::OpenOleDb(const char* server, const char* catalogue, const char* user, const char* password)
{
    try
    {
        m_kind = 2;
        // For this kind the database part of an error message shows both server and catalogue, as
        // in "[host] [game]".
        m_dbName = "[" + std::string(orEmpty(server)) + "] [" + orEmpty(catalogue) + "]";
        m_tableName = userContext(user);
        m_sql.clear();
        m_openArgs[0] = orEmpty(server);
        m_openArgs[1] = orEmpty(catalogue);
        m_openArgs[2] = orEmpty(user);
        m_openArgs[3] = orEmpty(password);
        m_lastResult = S_OK;
        m_connection.CreateInstance();
        m_command.CreateInstance();
        // The finished string is kept as a member because CheckConnect opens with it again. The
        // login is part of it, so the Open call below passes empty arguments.
        m_connectionString = "Provider=SQLOLEDB;Data Source=" + braced(m_openArgs[0]) +
                             ";Initial Catalog=" + braced(m_openArgs[1]) + ";User ID=" + braced(m_openArgs[2]) +
                             ";Password=" + braced(m_openArgs[3]);
        m_lastAttempt = nowMs();
        m_connection->PutConnectionTimeout(kConnectTimeoutSeconds);
        m_connection->PutCommandTimeout(kCommandTimeoutSeconds);
        m_connection->PutConnectionString(_bstr_t(m_connectionString));
        m_connection->Open(_bstr_t(""), _bstr_t(""), _bstr_t(""), kOptionsUnspecified);
        m_connection->PutCursorLocation(adUseClient);
        return true;
    }
    catch (const _com_error& e)
    {
        m_lastResult = e.Error();
        LogComError(e, -1000002);
        return false;
    }
}

// Reopens a lost connection with the stored arguments, at most once in six seconds. GetRecord,
// ExecuteProc and ExecuteText call it first and ignore the answer: without a connection their own
// ADO call raises, and that error is the one they log and report.
bool AdoDataBase::CheckConnect()
{
    if (IsConnected())
        return true;
    uint64_t now = nowMs();
    // The unsigned difference is read as a signed number, so a clock that has stepped back gives a
    // negative value and also waits. With the last attempt at 4000 and now at 9000, the difference
    // of 5000 is too short and nothing is tried.
    if (int64_t(now - m_lastAttempt) < 6000)
        return false;
    // Stored before the attempt, so that a failed one also starts a new waiting period instead of
    // being repeated by the very next query.
    m_lastAttempt = now;
    ixprobe* probe = ixprobe::getInstance();

    // Closes what is left of the old connection; a close that fails leaves a
    // new connection object in its place.
    auto dropOld = [this]
    {
        CloseConnect();
        try
        {
            // CloseConnect swallows its own errors, so the connection may still be open here. This
            // second close lets the error reach the handler below, which replaces the object.
            if (m_connection && (m_connection->GetState() & adStateOpen))
                m_connection->Close();
        }
        catch (const _com_error& e)
        {
            LogComError(e, -10000011);
            m_connection.Release();
            m_connection.CreateInstance();
        }
        if (!m_connection)
            m_connection.CreateInstance();
    };

    if (m_kind == 1)
    {
        probe->Printf("D#开始 DBDRIVER_SQL 重连\n");
        try
        {
            // Open raises on a connection that is already open, so the old one has to be closed or
            // replaced first.
            dropOld();
            std::string text = "Provider=MSDASQL;DSN=" + m_openArgs[0] + ";";
            m_connection->PutConnectionTimeout(kConnectTimeoutSeconds);
            m_connection->PutCommandTimeout(kCommandTimeoutSeconds);
            m_connection->Open(_bstr_t(text), _bstr_t(m_openArgs[1]), _bstr_t(m_openArgs[2]),
                               kOptionsUnspecified);
            m_connection->PutCursorLocation(adUseClient);
            probe->Printf("D#------------ DBDRIVER_SQL 成功\n");
        }
        catch (const _com_error& e)
        {
            probe->Printf("D#------------ DBDRIVER_SQL except 失败\n");
            m_lastResult = e.Error();
            LogComError(e, -1000001);
            return false;
        }
    }
    else if (m_kind == 2)
    {
        try
        {
            dropOld();
            m_connection->PutConnectionTimeout(kConnectTimeoutSeconds);
            m_connection->PutCommandTimeout(kCommandTimeoutSeconds);
            // The string built by OpenOleDb is used unchanged, so server, catalogue and login are
            // the same as at the first open.
            m_connection->PutConnectionString(_bstr_t(m_connectionString));
            m_connection->Open(_bstr_t(""), _bstr_t(""), _bstr_t(""), kOptionsUnspecified);
            probe->Printf("D#---------------chong lian cheng gong\n");
            m_connection->PutCursorLocation(adUseClient);
        }
        catch (const _com_error& e)
        {
            probe->Printf("D#---------------chong lian except\n");
            m_lastResult = e.Error();
            LogComError(e, -1000002);
            return false;
        }
    }
    // Clears both marks that make IsConnected answer false. If either stayed, the fresh connection
    // would count as lost and be reopened once the waiting period had passed.
    m_lastResult = S_OK;
    m_errorFlag = 0;
    return true;
}

bool AdoDataBase::GetRecord(const char* sql)
{
    CheckConnect();
    try
    {
        // The statement is free text, so no table name is known for the error message; the SQL
        // itself identifies the query.
        m_tableName = "N/A";
        m_sql = orEmpty(sql);
        // A new record set replaces the previous one, because Open raises on a set that is still
        // open.
        m_edit.CreateInstance();
        // The live connection object is handed over as IDispatch so that the set shares it instead
        // of opening another one. Optimistic locking makes the rows writable, which AddNew,
        // SetFieldData and Update need.
        m_edit->Open(_variant_t(m_sql.c_str()), _variant_t(static_cast<IDispatch*>(m_connection.GetInterfacePtr())),
                     adOpenForwardOnly, adLockOptimistic, adCmdText);
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000005);
        return false;
    }
}

bool AdoDataBase::Update()
{
    try
    {
        m_lastResult = S_OK;
        m_edit->Update();
        return true;
    }
    catch (const _com_error& e)
    {
        // IsConnected looks at this code: E_FAIL marks the connection as lost, and the next query
        // then tries to reopen it.
        m_lastResult = e.Error();
        LogComError(e, -1000004);
        return false;
    }
}

int AdoDataBase::GetRecordCount()
{
    // No result and a failed call both answer -1, which callers can tell from 0 for an empty
    // result.
    if (!m_result)
        return -1;
    try
    {
        // An empty record set stands at its beginning mark, so it is answered as 0 without asking
        // for a count.
        if (m_result->GetBOF())
            return 0;
        return m_result->GetRecordCount();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000006);
        return -1;
    }
}

int AdoDataBase::GetEditRecordCount()
{
    // Unlike GetRecordCount, a missing set and an error answer 0 here, so 0 does not prove that
    // the query found nothing.
    if (!m_edit)
        return 0;
    try
    {
        if (m_edit->GetBOF())
            return 0;
        return m_edit->GetRecordCount();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000007);
        return 0;
    }
}

bool AdoDataBase::MoveNext()
{
    try
    {
        if (m_result->GetEOF() || m_result->GetBOF())
            return false;
        // Stepping past the last record also answers true. With two rows, the first call reaches
        // row two, the second reaches the end and the third answers false, so a caller must expect
        // GetFieldData to fail after a true.
        m_result->MoveNext();
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000008);
        return false;
    }
}

void AdoDataBase::AddNew()
{
    try
    {
        m_edit->AddNew();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000003);
    }
}

void AdoDataBase::CloseConnect()
{
    try
    {
        // The state is a set of bits, so the open bit is tested alone. Closing a connection that
        // is not open would raise.
        if (m_connection && (m_connection->GetState() & adStateOpen))
            m_connection->Close();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -10000011);
    }
}

void AdoDataBase::CloseRecordset()
{
    try
    {
        if (!m_result)
            return;
        // A command that returns no rows leaves a closed record set behind, and closing that again
        // would raise.
        if (m_result->GetState() == adStateOpen)
            m_result->Close();
        if (m_edit && m_edit->GetState() == adStateOpen)
            m_edit->Close();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -10000012);
    }
}

bool AdoDataBase::BeginTrans()
{
    // The three transaction methods work on the connection as it is and do not call CheckConnect.
    // A transaction belongs to the connection it began on, and a reopened one would know nothing
    // of it.
    if (!m_connection)
        return false;
    try
    {
        m_connection->BeginTrans();
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, -10000140);
        return false;
    }
}

bool AdoDataBase::CommitTrans()
{
    if (!m_connection)
        return false;
    try
    {
        m_connection->CommitTrans();
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, -10000141);
        return false;
    }
}

bool AdoDataBase::RollbackTrans()
{
    if (!m_connection)
        return false;
    try
    {
        m_connection->RollbackTrans();
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, -10000142);
        return false;
    }
}

bool AdoDataBase::AddParameter(const char* name, DataTypeEnum type, int32_t size, ParameterDirectionEnum direction,
                               VARIANT& value)
{
    bool done = false;
    try
    {
        // ReleaseCommand and ExecuteText leave no command behind, so the first parameter of a new
        // call creates one.
        if (!m_command)
            m_command.CreateInstance();
        // CreateParameter takes the direction before the size, the reverse of this method's own
        // argument order. The variant is copied here, so clearing the caller's value below does no
        // harm to the parameter.
        _ParameterPtr parameter =
            m_command->CreateParameter(_bstr_t(orEmpty(name)), type, direction, size, _variant_t(value));
        // The order of the Append calls fixes the positions that GetParameterValue later takes as
        // its index.
        m_command->GetParameters()->Append(parameter);
        done = true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, -100000133);
    }
    // The value is used up on success and on failure alike; afterwards the caller holds an empty
    // variant and must not read it again.
    VariantClear(&value);
    return done;
}

// The command is kept after the run so that output parameters can be read with GetParameterValue.
// ReleaseCommand has to come before the parameters of the next procedure, or they are added behind
// the old ones.
bool AdoDataBase::ExecuteProc(const char* procedure)
{
    CheckConnect();
    try
    {
        m_lastResult = S_OK;
        m_tableName = "adCmdStoredProc";
        m_sql = "[" + std::string(orEmpty(procedure)) + "]=";
        // Without a command (ExecuteText drops its own) there is nothing to
        // run: the layer raises for the missing object.
        m_command->PutRefActiveConnection(m_connection);
        m_command->PutCommandText(_bstr_t(orEmpty(procedure)));
        m_result = m_command->Execute(nullptr, nullptr, adCmdStoredProc);
        return true;
    }
    catch (const _com_error& e)
    {
        m_lastResult = e.Error();
        LogComError(e, -10000013);
        return false;
    }
}

bool AdoDataBase::ExecuteText(const char* sql)
{
    try
    {
        if (!m_command)
            m_command.CreateInstance();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -10000014);
        return false;
    }
    CheckConnect();
    try
    {
        m_lastResult = S_OK;
        m_tableName = "adCmdText";
        m_sql = "[" + std::string(orEmpty(sql)) + "]";
        // The connection is attached on each run, because CheckConnect may have put a new
        // connection object in place of the one used before.
        m_command->PutRefActiveConnection(m_connection);
        m_command->PutCommandText(_bstr_t(orEmpty(sql)));
        m_result = m_command->Execute(nullptr, nullptr, adCmdText);
        // The command is dropped with its parameters after each run, here and in the handler
        // below, so the next statement starts with an empty list.
        m_command.Release();
        return true;
    }
    catch (const _com_error& e)
    {
        m_command.Release();
        m_lastResult = e.Error();
        LogComError(e, -10000014);
        return false;
    }
}

VARIANT AdoDataBase::GetParameterValue(int index)
{
    try
    {
        _variant_t value = m_command->GetParameters()->GetItem(indexOf(index))->GetValue();
        // Detach hands the content to the caller, who must clear it. Without it the local variant
        // would free a string or array as it goes out of scope.
        return value.Detach();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -100000132);
        // A failed read gives an empty variant, which can be cleared like any other.
        VARIANT empty;
        VariantInit(&empty);
        return empty;
    }
}

int AdoDataBase::GetParameterCount()
{
    try
    {
        return m_command->GetParameters()->GetCount();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -100000130);
        // Separates a failure, or a missing command, from a command with no parameters, which
        // answers 0.
        return -1;
    }
}

void AdoDataBase::ReleaseCommand()
{
    m_command.Release();
}

// The common end of the catch blocks in this class. The text comes from the error and from the
// context members the failed method filled in beforehand; index tells which call failed, and the
// field methods pass the field number instead.
void AdoDataBase::LogComError(const _com_error& error, int index)
{
    const std::string& message = error.Description();
    // Only a connection can hold the provider's messages.
    if (m_connection)
    {
        ErrorsPtr errors = m_connection->GetErrors();
        // Messages left in the connection's list mark it as broken, so the next query goes through
        // the reopening in CheckConnect.
        if (errors && errors->GetCount() > 0)
            m_errorFlag = 1;
    }
    uint32_t live = g_AdoDataBase.load();
    switch (g_errorMode.load())
    {
    case 0:
    {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        // The C library counts years from 1900 and months from 0, so 111 and 0 are printed as 2011
        // and 1.
        ixprobe::getInstance()->LevelPrintf(
            56, "%u-%u-%u %u:%u:%u ErrMsg=%s,DbName=%s,TableName=%s,SQL=%s,index=%d [%d]\r\n",
            unsigned(local.tm_year + 1900), unsigned(local.tm_mon + 1), unsigned(local.tm_mday),
            unsigned(local.tm_hour), unsigned(local.tm_min), unsigned(local.tm_sec), message.c_str(),
            m_dbName.c_str(), m_tableName.c_str(), m_sql.c_str(), index, int(live));
        break;
    }
    case 1:
        DbErrorBox("ErrMsg=%s,DbName=%s,TableName=%s,SQL=%s,index=%d [%d]\n", message.c_str(), m_dbName.c_str(),
                   m_tableName.c_str(), m_sql.c_str(), index, int(live));
        break;
    case 2:
        ixprobe::getInstance()->Printf("ErrMsg=%s,DbName=%s,TableName=%s,SQL=%s,index=%d\n", message.c_str(),
                                       m_dbName.c_str(), m_tableName.c_str(), m_sql.c_str(), index);
        break;
    case 3:
        std::printf("ErrMsg=%s,DbName=%s,TableName=%s,SQL=%s,index=%d\n", message.c_str(), m_dbName.c_str(),
                    m_tableName.c_str(), m_sql.c_str(), index);
        std::fflush(stdout);
        break;
    default:
        break;
    }
}

#else // ADODB_DOCSTORE

AdoDataBase::AdoDataBase()
{
    m_connection.CreateInstance();
    // A single record set serves this build. It is created once and then closed and reopened by
    // each GetRecord.
    m_recordset.CreateInstance();
}

AdoDataBase::~AdoDataBase()
{
    CloseRecordset();
    CloseConnect();
}

_RecordsetPtr& AdoDataBase::readSet()
{
    return m_recordset;
}

// The same set as readSet, so a record found with GetRecord can be read, changed with SetFieldData
// and stored with Update.
_RecordsetPtr& AdoDataBase::editSet()
{
    return m_recordset;
}

bool AdoDataBase::OpenAccess(const char* path)
{
    try
    {
        // The file path takes the place of the database name in later error messages.
        m_dbName = orEmpty(path);
        m_connection->PutConnectionTimeout(kConnectTimeoutSeconds);
        m_connection->PutCommandTimeout(kCommandTimeoutSeconds);
        // The path alone does not say which driver reads the file, so the provider has to be set
        // before Open.
        m_connection->PutProvider(_bstr_t("Microsoft.Jet.OLEDB.4.0"));
        m_connection->Open(_bstr_t(m_dbName), _bstr_t(""), _bstr_t(""), kOptionsUnspecified);
        m_connection->PutCursorLocation(adUseClient);
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000000);
        return false;
    }
}

bool AdoDataBase::IsEOF()
{
    try
    {
        return m_recordset->GetEOF() != 0;
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000004);
        // An error counts as the end, so that a loop running until the end cannot go on forever on
        // a broken set.
        return true;
    }
}

bool AdoDataBase::GetRecord(const char* sql)
{
    try
    {
        m_tableName = "N/A";
        m_sql = orEmpty(sql);
        // Open raises on a set that is already open, so the rows of the previous query are given
        // up first.
        if (m_recordset->GetState() & adStateOpen)
            m_recordset->Close();
        m_recordset->Open(_variant_t(m_sql.c_str()),
                          _variant_t(static_cast<IDispatch*>(m_connection.GetInterfacePtr())), adOpenForwardOnly,
                          adLockOptimistic, adCmdText);
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000001);
        return false;
    }
}

bool AdoDataBase::Update()
{
    try
    {
        m_recordset->Update();
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000008);
        return false;
    }
}

int AdoDataBase::GetRecordCount()
{
    // This build answers 0 for a missing set and for an error as well as for an empty result.
    if (!m_recordset)
        return 0;
    try
    {
        if (m_recordset->GetBOF())
            return 0;
        return m_recordset->GetRecordCount();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000002);
        return 0;
    }
}

bool AdoDataBase::MoveNext()
{
    try
    {
        if (m_recordset->GetEOF() || m_recordset->GetBOF())
            return false;
        m_recordset->MoveNext();
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000003);
        return false;
    }
}

void AdoDataBase::AddNew()
{
    try
    {
        m_recordset->AddNew();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000003);
    }
}

void AdoDataBase::CloseConnect()
{
    try
    {
        if (m_connection && (m_connection->GetState() & adStateOpen))
            m_connection->Close();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000006);
    }
}

void AdoDataBase::CloseRecordset()
{
    try
    {
        if (m_recordset && (m_recordset->GetState() & adStateOpen))
            m_recordset->Close();
    }
    catch (const _com_error& e)
    {
        LogComError(e, -1000007);
    }
}

void AdoDataBase::LogComError(const _com_error& error, int index)
{
    DbErrorBox("ErrMsg=%s,DbName=%s,TableName=%s,SQL=%s,index=%d\n", error.Description().c_str(),
               m_dbName.c_str(), m_tableName.c_str(), m_sql.c_str(), index);
}

#endif

bool AdoDataBase::SetFieldData(int field, const void* value, int length)
{
    // Nothing to write counts as success, and the field keeps the value it has.
    if (!value || length <= 0)
        return true;
    try
    {
        // The column's own type decides how the bytes are read, so the caller must supply them in
        // the row layout of that type.
        DataTypeEnum type = editSet()->GetFields()->GetItem(indexOf(field))->GetType();
        switch (type)
        {
        case adBinary:
        case adVarBinary:
        case adLongVarBinary:
            // Binary bytes may contain NULs and cannot go through the text conversion of the
            // default branch.
            return SetBinaryData(field, value, length);
        case adDate:
        case adDBTimeStamp:
        {
            // The bytes are taken as a whole SYSTEMTIME, 16 bytes long; a shorter value is refused
            // before it could be read past its end.
            if (length < int(sizeof(SYSTEMTIME)))
                return false;
            SYSTEMTIME st;
            std::memcpy(&st, value, sizeof st);
            DATE date = 0;
            SystemTimeToVariantTime(&st, &date);
            editSet()->PutCollect(indexOf(field), _variant_t(double(date), VT_DATE));
            return true;
        }
        default:
            // All other values travel as text, which the provider converts to the column's type:
            // the four bytes 2A 00 00 00 for an adInteger field are written as "42".
            editSet()->PutCollect(indexOf(field), _variant_t(AppToDataBase(type, value, length)));
            return true;
        }
    }
    catch (const _com_error& e)
    {
        LogComError(e, field);
        return false;
    }
}

bool AdoDataBase::SetBinaryData(int field, const void* value, int length)
{
    try
    {
        if (!value || length < 0)
            length = 0;
        // A length of 0 still makes a valid array, one with no elements.
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, uint32_t(length));
        if (!array)
            throw _com_error(E_OUTOFMEMORY);
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        if (length > 0)
            std::memcpy(data, value, size_t(length));
        SafeArrayUnaccessData(array);
        _variant_t chunk;
        chunk.vt = VT_ARRAY | VT_UI1;
        // The variant now owns the array and frees it when it goes out of scope, also when
        // AppendChunk raises.
        chunk.parray = array;
        editSet()->GetFields()->GetItem(indexOf(field))->AppendChunk(chunk);
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, field);
        return false;
    }
}

int AdoDataBase::GetFieldSize(int field)
{
    try
    {
        _RecordsetPtr& set = readSet();
        if (set->GetEOF() || set->GetBOF())
            return 0;
        FieldPtr item = set->GetFields()->GetItem(indexOf(field));
        int size = item->GetActualSize();
        switch (item->GetType())
        {
        case adChar:
        case adWChar:
        case adVarChar:
        case adVarWChar:
        case adLongVarWChar:
            // Texts get one byte more for the NUL that DataBaseToApp writes, so a size of 5 is
            // answered as 6. A size of 0 stays 0.
            return size > 0 ? size + 1 : size;
        default:
            return size;
        }
    }
    catch (const _com_error& e)
    {
        LogComError(e, field);
        return 0;
    }
}

bool AdoDataBase::GetFieldData(int field, void* buffer, int room, int* length)
{
    try
    {
        _RecordsetPtr& set = readSet();
        if (set->GetEOF() || set->GetBOF())
            return false;
        _variant_t value = set->GetCollect(indexOf(field));
        // On the way in, length is the number of bytes wanted. Without it 0 is wanted, so numbers
        // copy nothing, while texts ignore the wanted size and are still delivered.
        int wanted = length ? *length : 0;
        int delivered = DataBaseToApp(value, buffer, room, wanted);
        if (length)
            *length = delivered;
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, field);
        return false;
    }
}

namespace
{
// Copies up to want bytes of a value of have bytes, within room: the count.
int copyLimited(void* dest, int room, const void* from, int have, int want)
{
    // The smallest of the three sizes wins: 8 bytes wanted from a 4-byte value with room for 2
    // copies 2. A negative size copies nothing.
    int n = want;
    if (n > have)
        n = have;
    if (n > room)
        n = room;
    if (n <= 0)
        return 0;
    std::memcpy(dest, from, size_t(n));
    return n;
}
} // namespace

// Turns a provider value into the bytes a row holds and answers their count. The type of the
// value, not that of the column, picks the conversion.
int AdoDataBase::DataBaseToApp(const VARIANT& value, void* dest, int room, int length)
{
    if (!dest || room <= 0)
        return 0;
    auto* out = static_cast<char*>(dest);
    switch (value.vt)
    {
    case VT_EMPTY:
    case VT_NULL:
        // A database null leaves a NUL in the first byte, so the buffer reads as an empty text,
        // and reports length 0.
        out[0] = 0;
        return 0;
    case VT_I2:
        return copyLimited(out, room, &value.iVal, 2, length);
    case VT_I4:
        return copyLimited(out, room, &value.lVal, 4, length);
    case VT_R4:
        return copyLimited(out, room, &value.fltVal, 4, length);
    case VT_R8:
        return copyLimited(out, room, &value.dblVal, 8, length);
    case VT_I8:
        // ODBC sources hand big integers over as they are, not as decimals.
        return copyLimited(out, room, &value.llVal, 8, length);
    case VT_UI1:
        return copyLimited(out, room, &value.bVal, 1, length);
    case VT_BOOL:
        return copyLimited(out, room, &value.boolVal, 2, length);
    case VT_DATE:
    {
        SYSTEMTIME st{};
        VariantTimeToSystemTime(value.date, &st);
#ifdef ADODB_ROWSTORE
        // Here the wanted length limits the copy; the other build copies the whole structure as
        // far as there is room. Both answer the full 16 bytes, even when fewer were copied.
        copyLimited(out, room, &st, int(sizeof st), length);
#else
        copyLimited(out, room, &st, int(sizeof st), int(sizeof st));
#endif
        return int(sizeof st);
    }
    case VT_BSTR:
    {
        // A text longer than the room is cut, keeping its NUL.
        std::string text = SysStringToGbk(value.bstrVal);
        // The NUL is part of the count. With room for 4, "sword" is delivered as "swo" and a NUL,
        // and the answer is 4.
        size_t n = text.size() + 1;
        if (n > size_t(room))
            n = size_t(room);
        std::memcpy(out, text.c_str(), n - 1);
        out[n - 1] = 0;
        return int(n);
    }
    case VT_DECIMAL:
    {
        // The low 64 bits of the magnitude, signed, scaled down in 128 bits.
        const DECIMAL& d = value.decVal;
        __int128 number = __int128(d.Lo64);
        if (d.sign == DECIMAL_NEG)
            number = -number;
        if (d.scale > 0)
        {
            // A DECIMAL has at most 28 decimal places. Up to there the power of ten fits in 128
            // bits, while a much larger scale would overflow the loop below.
            if (d.scale > 28)
                number = 0;
            else
            {
                __int128 power = 1;
                for (int i = 0; i < d.scale; ++i)
                    power *= 10;
                // Division cuts towards zero: 12345 with scale 2 is 123.45 and becomes 123, and
                // the negative value becomes -123.
                number /= power;
            }
        }
        int64_t result = int64_t(number);
        return copyLimited(out, room, &result, 8, length);
    }
    case VT_ARRAY | VT_UI1:
    {
        SAFEARRAY* array = value.parray;
        int32_t low = 0, high = -1;
        void* data = nullptr;
        if (!array || SafeArrayGetLBound(array, 1, &low) != S_OK || SafeArrayGetUBound(array, 1, &high) != S_OK ||
            SafeArrayAccessData(array, &data) != S_OK)
            return 0;
        // Both bounds belong to the array, so bounds 0 and 4 mean 5 bytes. The subtraction is done
        // in 64 bits so that extreme bounds cannot overflow it.
        int n = copyLimited(out, room, data, int(int64_t(high) - low + 1), length);
        SafeArrayUnaccessData(array);
        return n;
    }
    default:
        DbErrorBox("DataBaseToApp:内部错误：未处理的数据类型:[%d]", int(value.vt));
        return 0;
    }
}

// Writes the value as text into m_text and returns a pointer to it. The next call overwrites that
// buffer, so the result has to be used at once; SetFieldData puts it straight into a variant.
const char* AdoDataBase::AppToDataBase(int type, const void* bytes, int length)
{
    if (m_text.empty())
        m_text.resize(kAdoTextBufferBytes);
    char* text = m_text.data();
    // Starting from an empty text means that the branches which only report a problem return ""
    // and not the previous value.
    text[0] = 0;
    if (!bytes)
        length = 0;
    auto read = [&](auto sample)
    {
        // Starts from zero and copies at most the size of the type, so a short input leaves the
        // remaining bytes 0: the two bytes 05 00 read as an adInteger give 5. The copy also works
        // for unaligned row data.
        decltype(sample) v{};
        if (length > 0)
            std::memcpy(&v, bytes, length >= int(sizeof v) ? sizeof v : size_t(length));
        return v;
    };
    switch (type)
    {
    case adSmallInt:
        std::snprintf(text, kAdoTextBufferBytes, "%d", int(read(int16_t())));
        break;
    case adInteger:
        std::snprintf(text, kAdoTextBufferBytes, "%d", int(read(int32_t())));
        break;
    case adSingle:
        // Always six decimals: 2.5 becomes "2.500000".
        std::snprintf(text, kAdoTextBufferBytes, "%f", double(read(float())));
        break;
    case adDouble:
        std::snprintf(text, kAdoTextBufferBytes, "%f", read(double()));
        break;
    case adBoolean:
    case adUnsignedTinyInt:
        std::snprintf(text, kAdoTextBufferBytes, "%d", unsigned(read(uint8_t())));
        break;
    case adBigInt:
    case adNumeric:
        // Numerics are whole 64-bit numbers in a row, the form that DataBaseToApp produces from a
        // decimal.
        std::snprintf(text, kAdoTextBufferBytes, "%" PRId64, read(int64_t()));
        break;
    case adChar:
    case adWChar:
    case adVarChar:
    case adVarWChar:
        // One byte must remain for the NUL. The sum is made in 64 bits because adding 1 to the
        // largest int would overflow.
        if (length < 0 || int64_t(length) + 1 > kAdoTextBufferBytes)
        {
            std::printf("AppToDataBase内部错误：数据缓存太小[%d]\n", kAdoTextBufferBytes);
            std::fflush(stdout);
            break;
        }
        if (length > 0)
            std::memcpy(text, bytes, size_t(length));
        // The incoming bytes need not end with a NUL, so it is added here.
        text[length] = 0;
        break;
    default:
        DbErrorBox("AppToDataBase内部错误：未处理的数据类型:[%d]", type);
        break;
    }
    return text;
}

// Maps a column type to its place in a row: the width in bytes, whether the value lies in the row
// itself, whether the type is known, and whether the reported length is acceptable.
AdoFieldShape AdoFieldShapeOf(int type, uint32_t length)
{
    // Widths are stored in 16 bits, so larger ones stop at 65535. The sums are made in 64 bits so
    // that doubling a huge length cannot wrap round to a small width.
    auto clamp = [](uint64_t width) { return uint16_t(width > 65535 ? 65535 : width); };
    switch (type)
    {
    case adSmallInt:
        return {2, true, true, true};
    case adInteger:
    case adSingle:
        return {4, true, true, true};
    case adDouble:
    case adBigInt:
    case adNumeric:
        return {8, true, true, true};
    case adDate:
    case adDBTimeStamp:
        return {16, true, true, true};
    case adBoolean:
        // Rows hold a boolean as a 16-bit word, whatever length the provider reports.
        return {2, true, true, true};
    case adUnsignedTinyInt:
        return {1, true, true, true};
    case adBinary:
    case adVarBinary:
    case adLongVarBinary:
        return {65535, false, true, true};
    case adChar:
    case adVarChar:
        return {clamp(uint64_t(length) + 1), false, true, length > 0};
    case adVarWChar:
        // Two bytes for each character and one for the NUL: a length of 20 gives 41, and 40000
        // gives 80001, which is cut to 65535.
        return {clamp(2 * uint64_t(length) + 1), false, true, length > 0};
    case adWChar:
    case adLongVarWChar:
        // A length of 0 is accepted for these types and gives the greatest width instead of an
        // error.
        return {length > 0 ? clamp(2 * uint64_t(length) + 1) : uint16_t(65535), false, true, true};
    default:
        return {65535, false, false, true};
    }
}

bool AdoFieldTypeLoaded(int type)
{
    // Whether a type is known does not depend on the length, so any value would do here.
    return AdoFieldShapeOf(type, 1).known;
}

namespace
{
// A schema cell as an unsigned 32-bit number; 0 when it is null.
uint32_t cellNumber(const _variant_t& value)
{
    switch (value.vt)
    {
    case VT_UI4:
        return value.ulVal;
    case VT_I4:
        return uint32_t(value.lVal);
    case VT_I2:
        // Goes through 16 bits without sign extension, so -1 arrives as 65535. The reader of
        // DATA_TYPE casts the number back to 16 bits and gets -1 again.
        return uint32_t(uint16_t(value.iVal));
    case VT_UI2:
        return value.uiVal;
    case VT_UI1:
        return value.bVal;
    default:
        return 0;
    }
}

std::string cellText(const _variant_t& value)
{
    return value.vt == VT_BSTR ? SysStringToGbk(value.bstrVal) : std::string();
}

_variant_t cell(_RecordsetPtr& rows, const char* column)
{
    return rows->GetFields()->GetItem(_variant_t(column))->GetValue();
}

// The schema restrictions: count entries, the last one the table name.
_variant_t tableRestriction(uint32_t count, const char* table)
{
    // The position in the list decides what an entry restricts. The table name is the third entry
    // for columns and the fifth for indexes, hence the counts 3 and 5; the entries before it stay
    // empty and restrict nothing.
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, count);
    if (!array)
        throw _com_error(E_OUTOFMEMORY);
    _variant_t list;
    list.vt = VT_ARRAY | VT_VARIANT;
    // The list owns the array from here on, so it is freed even when storing the name fails and
    // the exception leaves the function.
    list.parray = array;
    _variant_t name(table);
    int32_t last = int32_t(count - 1);
    if (SafeArrayPutElement(array, &last, &name) != S_OK)
        throw _com_error(E_OUTOFMEMORY);
    return list;
}

// Collects the columns of one index while its schema rows are read, one row for each column.
// Unused slots hold -1, and dropped marks an index that must not reach the definition.
struct SchemaIndex
{
    std::string name;
    int16_t fields[10];
    int used = 0;
    bool dropped = false;
};
} // namespace

bool AdoDataBase::_GetFieldType(DatasetDataDef& def, const char* source, const char* table)
{
    if (!table)
        return false;
    const char* where = orEmpty(source);
#ifdef ADODB_ROWSTORE
    const DataSourceDef* dataSource = source ? GetDataSource(source) : nullptr;
    constexpr int kErrorIndex = -10000010;
#else
    m_dbName = where;
    m_tableName = table;
    m_sql = "N/A";
    constexpr int kErrorIndex = -10000050;
#endif
    // The schema is read through a connection of its own, so the object's open connection and
    // record sets are left alone.
    _ConnectionPtr connection;
    if (connection.CreateInstance() != S_OK || !connection)
    {
        DbErrorBox("AdoDataBase::_GetFieldType:Err:CreateInstance:ERR:[%s]", where);
        return false;
    }
    _RecordsetPtr rows;
    // Nothing half-read stays in the definition.
    auto fail = [&]
    {
        // Used for each failure after the connection has been opened. An error while closing is
        // ignored here, because the answer is already false.
        DatasetDataDefOper::Clear(def);
        try
        {
            if (rows && (rows->GetState() & adStateOpen))
                rows->Close();
            if (connection->GetState() & adStateOpen)
                connection->Close();
        }
        catch (const _com_error&)
        {
        }
        return false;
    };
    try
    {
        connection->PutConnectionTimeout(kConnectTimeoutSeconds);
        connection->PutCommandTimeout(kCommandTimeoutSeconds);
#ifdef ADODB_ROWSTORE
        int kind = dataSource ? dataSource->kind : 0;
        if (kind == 1)
        {
            std::string text = std::string("Provider=MSDASQL;DSN=") + where + ";";
            connection->Open(_bstr_t(text), _bstr_t(dataSource->user), _bstr_t(dataSource->password), 0);
        }
        else if (kind == 2)
        {
            connection->PutConnectionString(_bstr_t("Provider=SQLOLEDB;Data Source=" + braced(dataSource->server) +
                                                    ";Initial Catalog=" + braced(where) + ";User ID=" +
                                                    braced(dataSource->user) +
                                                    ";Password=" + braced(dataSource->password)));
            connection->Open(_bstr_t(""), _bstr_t(""), _bstr_t(""), 0);
        }
        else
        {
            DbErrorBox("AdoDataBase::Open:Err:错误的数据库类别:[%s]", where);
            // Returns directly and not through fail, since no connection is open yet and the
            // caller's definition has not been touched.
            return false;
        }
#else
        connection->PutProvider(_bstr_t("Microsoft.Jet.OLEDB.4.0"));
        connection->Open(_bstr_t(where), _bstr_t(""), _bstr_t(""), 0);
#endif
        // Has to be set before OpenSchema: sorting needs a client-side record set, and so does a
        // reliable record count.
        connection->PutCursorLocation(adUseClient);
        rows = connection->OpenSchema(adSchemaColumns, tableRestriction(3, table));
        // Field numbers are given out in the order of the rows, so they must follow the table's
        // own column order, whatever order the provider returns.
        rows->PutSort(_bstr_t("ORDINAL_POSITION"));
        int32_t count = rows->GetRecordCount();
        if (count <= 0)
            return fail();
        DatasetDataDefOper::Clear(def);
        // The number of fields is set first, and the loop stops at that count even if more rows
        // should follow.
        DatasetDataDefOper::SetFieldCount(uint32_t(count), def);
        int defined = 0;
        for (; !rows->GetEOF() && defined < count; rows->MoveNext())
        {
            std::string column = cellText(cell(rows, "COLUMN_NAME"));
            int type = int(int16_t(cellNumber(cell(rows, "DATA_TYPE"))));
            uint32_t length = cellNumber(cell(rows, "CHARACTER_MAXIMUM_LENGTH"));
            AdoFieldShape shape = AdoFieldShapeOf(type, length);
            if (!shape.lengthOk)
                xassert(false, "Length.ulVal>0", "AdoDataBase", __LINE__);
            // An unknown type is reported but still gets its field, so the numbers of the columns
            // after it do not shift.
            if (!shape.known)
                DbErrorBox("GetFieldType:未处理的数据类型[%s][%s][%s][%d]", where, table, column.c_str(), type);
            // SetFieldDef reports a definition it cannot hold.
            if (!DatasetDataDefOper::SetFieldDef(def, uint16_t(defined), type, shape.width, shape.isInline,
                                                 column.c_str()))
                return fail();
            ++defined;
        }
#ifdef ADODB_DOCSTORE
        xassert(defined > 0, "index>0", "AdoDataBase", __LINE__);
#endif
        rows->Close();

        rows = connection->OpenSchema(adSchemaIndexes, tableRestriction(5, table));
        std::vector<SchemaIndex> indexes; // in the order their names first appear
        for (; !rows->GetEOF(); rows->MoveNext())
        {
            std::string name = cellText(cell(rows, "INDEX_NAME"));
            std::string column = cellText(cell(rows, "COLUMN_NAME"));
            // Looked up again for each row, because adding an entry to the vector may move the
            // others and leave an old pointer dangling.
            SchemaIndex* index = nullptr;
            for (SchemaIndex& known : indexes)
                if (known.name == name)
                    index = &known;
            if (!index)
            {
                indexes.push_back(SchemaIndex{name, {}, 0, false});
                index = &indexes.back();
                for (int16_t& slot : index->fields)
                    slot = -1;
            }
            // An index keeps its first ten columns and ignores further ones; a dropped index takes
            // no more.
            if (index->used >= 10 || index->dropped)
                continue;
            int field = DatasetDataDefOper::GetFieldIndex(column.c_str(), def);
            // An index over a column the definition lacks cannot be served.
            if (field < 0)
                index->dropped = true;
            else
                index->fields[index->used++] = int16_t(field);
        }
        rows->Close();
        for (const SchemaIndex& index : indexes)
            if (!index.dropped && index.used >= 2)
                DatasetDataDefOper::SetIndexesDef(index.fields, def);
        // Still inside the try block: an error raised by this close also ends in fail, which
        // clears the definition already read.
        connection->Close();
        return true;
    }
    catch (const _com_error& e)
    {
        LogComError(e, kErrorIndex);
        return fail();
    }
}
