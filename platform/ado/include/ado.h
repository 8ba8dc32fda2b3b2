#pragma once
// ADO-shaped data access: connections, recordsets, fields, commands and the
// schema rowsets, as far as the database back-ends call them.
//
// Properties are Get/Put member pairs (GetState, PutCursorLocation ...).
// Every failure raises _com_error with a status code and a description (GBK)
// and leaves the provider's messages in the connection's Errors collection.
// Recordsets are client-side: all rows are read at Open, so RecordCount is
// known. Objects are counted; ComPtr holds the references.
//
// Providers: "Microsoft.Jet.OLEDB.4.0" opens an Access-format database file
// named by the connection string; a file that begins "SQLite format 3" is
// read and written through SQLite (see README.md for the type mapping).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comerror.h"
#include "comtypes.h"
#include "comvariant.h"

enum DataTypeEnum
{
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBSTR = 8,
    adIDispatch = 9,
    adError = 10,
    adBoolean = 11,
    adVariant = 12,
    adIUnknown = 13,
    adDecimal = 14,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adUnsignedSmallInt = 18,
    adUnsignedInt = 19,
    adBigInt = 20,
    adUnsignedBigInt = 21,
    adFileTime = 64,
    adGUID = 72,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adNumeric = 131,
    adUserDefined = 132,
    adDBDate = 133,
    adDBTime = 134,
    adDBTimeStamp = 135,
    adChapter = 136,
    adPropVariant = 138,
    adVarNumeric = 139,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
};

enum ObjectStateEnum
{
    adStateClosed = 0,
    adStateOpen = 1,
};

enum CursorLocationEnum
{
    adUseNone = 1,
    adUseServer = 2,
    adUseClient = 3,
};

enum CursorTypeEnum
{
    adOpenUnspecified = -1,
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3,
};

enum LockTypeEnum
{
    adLockUnspecified = -1,
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4,
};

enum CommandTypeEnum
{
    adCmdUnspecified = -1,
    adCmdText = 1,
    adCmdTable = 2,
    adCmdStoredProc = 4,
    adCmdUnknown = 8,
};

enum ExecuteOptionEnum
{
    adOptionUnspecified = -1,
};

enum ParameterDirectionEnum
{
    adParamUnknown = 0,
    adParamInput = 1,
    adParamOutput = 2,
    adParamInputOutput = 3,
    adParamReturnValue = 4,
};

enum SchemaEnum
{
    adSchemaColumns = 4,
    adSchemaIndexes = 12,
    adSchemaTables = 20,
};

// Status codes of the layer's own refusals (ADO's numbers).
constexpr HRESULT adErrNoCurrentRecord = static_cast<HRESULT>(0x800A0BCDu);
constexpr HRESULT adErrInvalidArgument = static_cast<HRESULT>(0x800A0BB9u);
constexpr HRESULT adErrIllegalOperation = static_cast<HRESULT>(0x800A0C93u);
constexpr HRESULT adErrFeatureNotAvailable = static_cast<HRESULT>(0x800A0CB3u);
constexpr HRESULT adErrItemNotFound = static_cast<HRESULT>(0x800A0CC1u);
constexpr HRESULT adErrObjectClosed = static_cast<HRESULT>(0x800A0E78u);
constexpr HRESULT adErrObjectOpen = static_cast<HRESULT>(0x800A0E79u);
constexpr HRESULT adErrProviderNotFound = static_cast<HRESULT>(0x800A0E7Au);
constexpr HRESULT adErrInvalidConnection = static_cast<HRESULT>(0x800A0E7Du);

// A counted reference to an object of this layer (or any IUnknown).
template <class T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(T* p) : m_p(p)
    {
        if (m_p)
        {
            m_p->AddRef();
        }
    }
    ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ComPtr& operator=(ComPtr o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~ComPtr() { Release(); }

    // Creates a new object of the class, dropping the one held before.
    HRESULT CreateInstance()
    {
        *this = ComPtr(new T());
        return S_OK;
    }
    void Release()
    {
        if (m_p)
        {
            T* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }
    T* GetInterfacePtr() const { return m_p; }
    T* operator->() const
    {
        if (!m_p)
        {
            throw _com_error(E_POINTER, "No object");
        }
        return m_p;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return m_p != nullptr; }
    operator T*() const { return m_p; }

private:
    T* m_p = nullptr;
};

class _Connection;
class _Recordset;
class _Command;
class _Parameter;
class Fields;
class Field;
class Errors;
class Error;
class Parameters;
using _ConnectionPtr = ComPtr<_Connection>;
using _RecordsetPtr = ComPtr<_Recordset>;
using _CommandPtr = ComPtr<_Command>;
using _ParameterPtr = ComPtr<_Parameter>;
using FieldsPtr = ComPtr<Fields>;
using FieldPtr = ComPtr<Field>;
using ErrorsPtr = ComPtr<Errors>;
using ErrorPtr = ComPtr<Error>;
using ParametersPtr = ComPtr<Parameters>;

namespace ado_detail
{
class Provider;
class TableEditor;
struct RowSet;
struct Column;
} // namespace ado_detail

// The interface ids the objects answer to, besides IUnknown and IDispatch.
inline constexpr IID IID__Connection = {
    0x6A1F3C01, 0x52B4, 0x4E0D, {0x9A, 0x1E, 0x30, 0x7C, 0x5D, 0x21, 0x0B, 0x01}};
inline constexpr IID IID__Recordset = {
    0x6A1F3C02, 0x52B4, 0x4E0D, {0x9A, 0x1E, 0x30, 0x7C, 0x5D, 0x21, 0x0B, 0x02}};
inline constexpr IID IID__Command = {
    0x6A1F3C03, 0x52B4, 0x4E0D, {0x9A, 0x1E, 0x30, 0x7C, 0x5D, 0x21, 0x0B, 0x03}};

// The counted base of every object of this layer. A new object starts at 0
// references; the first ComPtr takes one, the last Release deletes it.
class AdoObject : public IDispatch
{
public:
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Reached through the wrapper classes' own methods, never by name.
    HRESULT GetTypeInfoCount(unsigned* pctinfo) override;
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, char16_t**, unsigned, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, unsigned*) override
    {
        return E_NOTIMPL;
    }

protected:
    AdoObject() = default;
    AdoObject(const AdoObject&) = delete;
    AdoObject& operator=(const AdoObject&) = delete;
    virtual ~AdoObject() = default;
    // The class's own interface id, if any.
    virtual const IID* OwnIid() const { return nullptr; }

private:
    std::atomic<ULONG> m_refs{0};
};

// One message of a failure.
class Error : public AdoObject
{
public:
    Error(HRESULT number, std::string description, int32_t nativeError, std::string source);
    _bstr_t GetDescription() const { return _bstr_t(m_description); }
    int32_t GetNumber() const { return m_number; }
    int32_t GetNativeError() const { return m_native; }
    _bstr_t GetSource() const { return _bstr_t(m_source); }

private:
    HRESULT m_number;
    std::string m_description;
    int32_t m_native;
    std::string m_source;
};

// The messages of the connection's last failure.
class Errors : public AdoObject
{
public:
    int32_t GetCount() const { return static_cast<int32_t>(m_items.size()); }
    ErrorPtr GetItem(const _variant_t& index) const;
    void Clear() { m_items.clear(); }
    void Add(ErrorPtr item) { m_items.push_back(std::move(item)); }

private:
    std::vector<ErrorPtr> m_items;
};

class _Connection : public AdoObject
{
public:
    _Connection();
    ~_Connection() override;

    // connectionString empty: the ConnectionString property is used. The
    // user and password are handed to the provider and kept nowhere.
    HRESULT Open(const _bstr_t& connectionString, const _bstr_t& userId, const _bstr_t& password,
                 int32_t options = adConnectUnspecified);
    HRESULT Close();
    int32_t GetState() const;

    int32_t GetConnectionTimeout() const { return m_connectionTimeout; }
    void PutConnectionTimeout(int32_t seconds);
    // Seconds a statement waits for a locked database; 0 waits without end.
    int32_t GetCommandTimeout() const { return m_commandTimeout; }
    void PutCommandTimeout(int32_t seconds);
    CursorLocationEnum GetCursorLocation() const { return m_cursorLocation; }
    void PutCursorLocation(CursorLocationEnum location);
    _bstr_t GetProvider() const { return _bstr_t(m_providerName); }
    void PutProvider(const _bstr_t& name);
    _bstr_t GetConnectionString() const { return _bstr_t(m_connectionString); }
    void PutConnectionString(const _bstr_t& text);
    ErrorsPtr GetErrors() const { return m_errors; }

    // Returns the new nesting level (1 for the outermost transaction).
    int32_t BeginTrans();
    HRESULT CommitTrans();
    HRESULT RollbackTrans();

    // Restrictions: missing, or a VT_ARRAY | VT_VARIANT list (empty entries restrict nothing).
    _RecordsetPtr OpenSchema(SchemaEnum schema, const _variant_t& restrictions = vtMissing,
                             const _variant_t& schemaId = vtMissing);
    // Runs a statement; the rows it returns come back as a read-only recordset.
    _RecordsetPtr Execute(const _bstr_t& commandText, VARIANT* recordsAffected = nullptr,
                          int32_t options = adCmdText);

    static constexpr int32_t adConnectUnspecified = -1;

private:
    friend class _Recordset;
    friend class _Command;
    // Records the failure in Errors and raises it again as _com_error.
    [[noreturn]] void Raise(const std::exception_ptr& failure);
    ado_detail::Provider& OpenProvider();
    template <class F> auto Guard(F&& body) -> decltype(body());

    std::unique_ptr<ado_detail::Provider> m_provider;
    ErrorsPtr m_errors;
    int32_t m_connectionTimeout = 15;
    int32_t m_commandTimeout = 30;
    CursorLocationEnum m_cursorLocation = adUseServer;
    std::string m_providerName = "MSDASQL";
    std::string m_connectionString;
    int32_t m_transactionLevel = 0;
    uint64_t m_generation = 0; // counts opens and closes; recordsets write only within theirs

protected:
    const IID* OwnIid() const override { return &IID__Connection; }
};

class _Recordset : public AdoObject
{
public:
    _Recordset();
    ~_Recordset() override;

    // source: the statement text (VT_BSTR); activeConnection: the connection as
    // VT_DISPATCH, or missing when one was set before. With adLockOptimistic
    // or adLockPessimistic on "SELECT * FROM <table> [WHERE <column>=<literal>]"
    // the recordset writes back; any other recordset is read-only.
    HRESULT Open(const _variant_t& source, const _variant_t& activeConnection, CursorTypeEnum cursorType,
                 LockTypeEnum lockType, int32_t options);
    // Pending edits are dropped.
    HRESULT Close();
    int32_t GetState() const { return m_open ? adStateOpen : adStateClosed; }
    VARIANT_BOOL GetEOF() const;
    VARIANT_BOOL GetBOF() const;
    int32_t GetRecordCount() const;
    HRESULT MoveNext();
    HRESULT MoveFirst();
    FieldsPtr GetFields();
    _variant_t GetCollect(const _variant_t& index);
    void PutCollect(const _variant_t& index, const _variant_t& value);
    // Only the forms without field lists are offered.
    HRESULT AddNew(const _variant_t& fieldList = vtMissing, const _variant_t& values = vtMissing);
    HRESULT Update(const _variant_t& fields = vtMissing, const _variant_t& values = vtMissing);
    HRESULT CancelUpdate();
    // "column [ASC|DESC][, ...]"; an empty text restores the read order.
    _bstr_t GetSort() const { return _bstr_t(m_sort); }
    void PutSort(const _bstr_t& criteria);
    CursorLocationEnum GetCursorLocation() const { return adUseClient; }
    void PutCursorLocation(CursorLocationEnum) {}

private:
    friend class Field;
    friend class Fields;
    friend class _Connection;
    friend class _Command;
    struct Row;
    enum class EditMode
    {
        None,
        Edit,
        Add
    };
    // Opens on rows the caller produced (schema rowsets, command results).
    void Attach(_Connection* connection, ado_detail::RowSet rows);
    template <class F> auto Guard(F&& body) const -> decltype(body());
    void RequireOpen() const;
    void RequireRecord() const;
    void RequireWritable() const;
    int32_t ColumnIndex(const VARIANT& index) const;
    // The column of a Field made earlier; the recordset may have been reopened since.
    const ado_detail::Column& ColumnAt(int32_t column) const;
    const _variant_t& CurrentValue(int32_t column) const;
    void SetValue(int32_t column, const VARIANT& value);
    void AppendChunk(int32_t column, const VARIANT& data);
    void Reset();
    int32_t ActualSize(int32_t column) const;

    _ConnectionPtr m_connection;
    std::unique_ptr<ado_detail::RowSet> m_rows;
    std::unique_ptr<ado_detail::TableEditor> m_editor;
    std::vector<size_t> m_order; // positions into the rows, as sorted
    size_t m_position = 0;
    bool m_open = false;
    EditMode m_edit = EditMode::None;
    std::vector<_variant_t> m_pending;
    std::vector<bool> m_dirty;
    std::string m_sort;
    uint64_t m_generation = 0;
    size_t m_positionBeforeAdd = 0;

protected:
    const IID* OwnIid() const override { return &IID__Recordset; }
};

class Field : public AdoObject
{
public:
    Field(_Recordset* recordset, int32_t column) : m_recordset(recordset), m_column(column) {}
    _bstr_t GetName() const;
    DataTypeEnum GetType() const;
    int32_t GetDefinedSize() const;
    // Bytes of the current value: GBK bytes of a text, bytes of a binary
    // value, the in-row width of a fixed-width value, 0 for NULL.
    int32_t GetActualSize() const;
    _variant_t GetValue() const;
    void PutValue(const _variant_t& value);
    // Appends bytes (VT_ARRAY | VT_UI1) or text to the pending value.
    HRESULT AppendChunk(const _variant_t& data);

private:
    _RecordsetPtr m_recordset;
    int32_t m_column;
};

class Fields : public AdoObject
{
public:
    explicit Fields(_Recordset* recordset) : m_recordset(recordset) {}
    int32_t GetCount() const;
    // By position (from 0) or by name (without regard to ASCII case).
    FieldPtr GetItem(const _variant_t& index) const;

private:
    _RecordsetPtr m_recordset;
};

class _Parameter : public AdoObject
{
public:
    _bstr_t GetName() const { return _bstr_t(m_name); }
    void PutName(const _bstr_t& name) { m_name = name.gbk(); }
    DataTypeEnum GetType() const { return m_type; }
    void PutType(DataTypeEnum type) { m_type = type; }
    ParameterDirectionEnum GetDirection() const { return m_direction; }
    void PutDirection(ParameterDirectionEnum direction) { m_direction = direction; }
    int32_t GetSize() const { return m_size; }
    void PutSize(int32_t size) { m_size = size; }
    _variant_t GetValue() const { return m_value; }
    void PutValue(const _variant_t& value) { m_value = value; }

private:
    std::string m_name;
    DataTypeEnum m_type = adEmpty;
    ParameterDirectionEnum m_direction = adParamInput;
    int32_t m_size = 0;
    _variant_t m_value;
};

class Parameters : public AdoObject
{
public:
    int32_t GetCount() const { return static_cast<int32_t>(m_items.size()); }
    _ParameterPtr GetItem(const _variant_t& index) const;
    HRESULT Append(_Parameter* parameter);
    void Clear() { m_items.clear(); }
    const std::vector<_ParameterPtr>& items() const { return m_items; }

private:
    std::vector<_ParameterPtr> m_items;
};

class _Command : public AdoObject
{
public:
    _Command();
    void PutRefActiveConnection(_Connection* connection) { m_connection = connection; }
    // The connection as VT_DISPATCH (or VT_BYREF | VT_DISPATCH).
    void PutActiveConnection(const _variant_t& connection);
    _ConnectionPtr GetActiveConnection() const { return m_connection; }
    _bstr_t GetCommandText() const { return m_text; }
    void PutCommandText(const _bstr_t& text) { m_text = text; }
    CommandTypeEnum GetCommandType() const { return m_type; }
    void PutCommandType(CommandTypeEnum type) { m_type = type; }
    int32_t GetCommandTimeout() const { return m_timeout; }
    void PutCommandTimeout(int32_t seconds) { m_timeout = seconds; }
    ParametersPtr GetParameters() const { return m_parameters; }
    _ParameterPtr CreateParameter(const _bstr_t& name, DataTypeEnum type, ParameterDirectionEnum direction,
                                  int32_t size, const _variant_t& value = vtMissing);
    // Runs the text with the input parameters bound in order to its "?" marks.
    _RecordsetPtr Execute(VARIANT* recordsAffected, const VARIANT* parameters, int32_t options);

private:
    _ConnectionPtr m_connection;
    _bstr_t m_text;
    CommandTypeEnum m_type = adCmdUnknown;
    int32_t m_timeout = 30;
    ParametersPtr m_parameters;

protected:
    const IID* OwnIid() const override { return &IID__Command; }
};
