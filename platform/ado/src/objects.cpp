// The small objects: the counted base, errors, fields, parameters and commands.
#include <cstring>

#include "codepage.h"
#include "provider.h"

namespace ado_detail
{
// Holds the shared helpers of the ADO layer and its small counted objects. The helpers compare
// names, build variants from text and bytes, and turn a variant into text, an ordinal or a
// connection. A field works through its recordset and a column number, and its reads and writes
// run inside that recordset's Guard. A command gathers its parameters, hands them with its text to
// the connection's provider, and wraps the returned rows in a new recordset. Its connection must
// be set before Execute, and the order of the parameter collection is the order in which the
// provider gets them.
void Fail(HRESULT hr, std::string description, int32_t native)
{
    throw Failure(hr, std::move(description), native);
}

// Only A to Z are folded, so "Order" equals "ORDER", while letters outside ASCII must match
// exactly.
bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
        {
            x = static_cast<char16_t>(x - u'A' + u'a');
        }
        if (y >= u'A' && y <= u'Z')
        {
            y = static_cast<char16_t>(y - u'A' + u'a');
        }
        if (x != y)
        {
            return false;
        }
    }
    return true;
}

_variant_t NullVariant()
{
    _variant_t v;
    v.vt = VT_NULL;
    return v;
}

_variant_t TextVariant(std::u16string_view text)
{
    // The false makes the _bstr_t take over the new string instead of copying it. The length is
    // passed explicitly, so a zero character inside the text does not cut it short.
    return _variant_t(_bstr_t(SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size())), false));
}

_variant_t BytesVariant(const void* data, size_t size)
{
    // The array's element count is 32 bits wide; without this test the cast below would silently
    // shorten a larger value.
    if (size > UINT32_MAX)
    {
        Fail(DISP_E_OVERFLOW, "A binary value is too long.");
    }
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(size));
    if (!a)
    {
        Fail(E_OUTOFMEMORY, "Out of memory.");
    }
    // An empty value still becomes an array, one with no elements, and data is not read for it.
    if (size)
    {
        std::memcpy(a->pvData, data, size);
    }
    _variant_t v;
    v.vt = VT_ARRAY | VT_UI1;
    // The variant owns the array from here on and frees it when it is destroyed.
    v.parray = a;
    return v;
}

// A restriction that is missing or empty lets every name through. With {"", "", "Orders"}, index 2
// accepts "orders" and refuses "Items", while index 3 accepts anything.
bool RestrictionMatches(const std::vector<std::u16string>& restrictions, size_t index,
                        std::u16string_view name)
{
    return restrictions.size() <= index || restrictions[index].empty() ||
           EqualNoCase(restrictions[index], name);
}

std::u16string ToUtf16(const VARIANT& text)
{
    if (text.vt != VT_BSTR)
    {
        Fail(adErrInvalidArgument, "A text argument was expected.");
    }
    // A null BSTR counts as empty text: SysStringLen gives 0 for it.
    return std::u16string(text.bstrVal ? text.bstrVal : u"", SysStringLen(text.bstrVal));
}

// An ordinal from a numeric variant; -1 when the variant is not a number.
int64_t Ordinal(const VARIANT& index)
{
    // The 64-bit result keeps a large VT_UI4 positive, so 4294967295 cannot turn into -1. Text
    // gives -1 even when it reads "1", which is how Parameters::GetItem knows to go on and search
    // by name.
    switch (index.vt)
    {
    case VT_I2:
        return index.iVal;
    case VT_I4:
    case VT_INT:
        return index.lVal;
    case VT_UI1:
        return index.bVal;
    case VT_UI2:
        return index.uiVal;
    case VT_UI4:
    case VT_UINT:
        return index.ulVal;
    case VT_I8:
        return index.llVal;
    default:
        return -1;
    }
}
// Accepts an object held directly or by reference and returns null for anything that is not a
// connection, so the caller has to test the result.
_ConnectionPtr ConnectionOf(const VARIANT& v)
{
    IDispatch* dispatch = nullptr;
    if (v.vt == VT_DISPATCH)
    {
        dispatch = v.pdispVal;
    }
    else if (v.vt == (VT_BYREF | VT_DISPATCH) && v.ppdispVal)
    {
        dispatch = *v.ppdispVal;
    }
    void* found = nullptr;
    if (!dispatch || FAILED(dispatch->QueryInterface(IID__Connection, &found)))
    {
        return nullptr;
    }
    // QueryInterface below hands out an IDispatch pointer as void*, so the cast must go back
    // through IDispatch first; a direct cast to _Connection could give a wrong address.
    auto* c = static_cast<_Connection*>(static_cast<IDispatch*>(found));
    _ConnectionPtr held(c);
    c->Release(); // the reference QueryInterface added; held keeps its own
    return held;
}
} // namespace ado_detail

using namespace ado_detail;

HRESULT AdoObject::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
    {
        return E_POINTER;
    }
    // A class may have no interface id of its own; then just the two base interfaces are answered.
    const IID* own = OwnIid();
    if (riid == IID_IUnknown || riid == IID_IDispatch || (own && riid == *own))
    {
        *ppvObject = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

HRESULT AdoObject::GetTypeInfoCount(unsigned* pctinfo)
{
    if (!pctinfo)
    {
        return E_POINTER;
    }
    *pctinfo = 0;
    return S_OK;
}

ULONG AdoObject::AddRef()
{
    return ++m_refs;
}

ULONG AdoObject::Release()
{
    // The count is kept in a local because the object, and m_refs with it, is gone after the
    // delete.
    ULONG left = --m_refs;
    if (left == 0)
    {
        delete this;
    }
    return left;
}

Error::Error(HRESULT number, std::string description, int32_t nativeError, std::string source)
    : m_number(number), m_description(std::move(description)), m_native(nativeError),
      m_source(std::move(source))
{
}

ErrorPtr Errors::GetItem(const _variant_t& index) const
{
    // Lookup is by ordinal from 0 only; a name becomes -1 and ends as item not found.
    int64_t i = Ordinal(index);
    if (i < 0 || i >= static_cast<int64_t>(m_items.size()))
    {
        throw _com_error(
            adErrItemNotFound,
            "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    }
    return m_items[static_cast<size_t>(i)];
}

// ---- Fields

int32_t Fields::GetCount() const
{
    return m_recordset->Guard(
        [&]
        {
            m_recordset->RequireOpen();
            return static_cast<int32_t>(m_recordset->m_rows->columns.size());
        });
}

FieldPtr Fields::GetItem(const _variant_t& index) const
{
    return m_recordset->Guard(
        [&]
        {
            m_recordset->RequireOpen();
            // Each call makes a new Field for the same column, so two lookups give two objects
            // that work on one recordset.
            return FieldPtr(new Field(m_recordset, m_recordset->ColumnIndex(index)));
        });
}

_bstr_t Field::GetName() const
{
    return m_recordset->Guard(
        [&]
        {
            const std::u16string& name = m_recordset->ColumnAt(m_column).name;
            return _bstr_t(SysAllocStringLen(name.data(), static_cast<uint32_t>(name.size())), false);
        });
}

DataTypeEnum Field::GetType() const
{
    return m_recordset->Guard([&] { return m_recordset->ColumnAt(m_column).type; });
}

int32_t Field::GetDefinedSize() const
{
    return m_recordset->Guard([&] { return m_recordset->ColumnAt(m_column).definedSize; });
}

int32_t Field::GetActualSize() const
{
    return m_recordset->Guard([&] { return m_recordset->ActualSize(m_column); });
}

_variant_t Field::GetValue() const
{
    return m_recordset->Guard([&] { return _variant_t(m_recordset->CurrentValue(m_column)); });
}

void Field::PutValue(const _variant_t& value)
{
    m_recordset->Guard([&] { m_recordset->SetValue(m_column, value); });
}

HRESULT Field::AppendChunk(const _variant_t& data)
{
    return m_recordset->Guard(
        [&]
        {
            m_recordset->AppendChunk(m_column, data);
            return S_OK;
        });
}

// ---- Parameters and commands

_ParameterPtr Parameters::GetItem(const _variant_t& index) const
{
    // The ordinal is tried first, then the name without regard to ASCII case. If two parameters
    // share a name, the one appended first is found.
    int64_t i = Ordinal(index);
    if (i >= 0 && i < static_cast<int64_t>(m_items.size()))
    {
        return m_items[static_cast<size_t>(i)];
    }
    if (index.vt == VT_BSTR)
    {
        std::u16string name = ToUtf16(index);
        for (const _ParameterPtr& p : m_items)
        {
            _bstr_t own = p->GetName();
            if (EqualNoCase(own.view(), name))
            {
                return p;
            }
        }
    }
    throw _com_error(
        adErrItemNotFound,
        "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

HRESULT Parameters::Append(_Parameter* parameter)
{
    if (!parameter)
    {
        throw _com_error(adErrInvalidArgument, "No parameter was given to append.");
    }
    m_items.emplace_back(parameter);
    return S_OK;
}

_Command::_Command() : m_parameters(new Parameters()) {}

void _Command::PutActiveConnection(const _variant_t& connection)
{
    _ConnectionPtr c = ConnectionOf(connection);
    if (!c)
    {
        throw _com_error(adErrInvalidConnection, "The value given is not a connection.");
    }
    m_connection = c;
}

_ParameterPtr _Command::CreateParameter(const _bstr_t& name, DataTypeEnum type,
                                        ParameterDirectionEnum direction, int32_t size,
                                        const _variant_t& value)
{
    _ParameterPtr p(new _Parameter());
    p->PutName(name);
    p->PutType(type);
    p->PutDirection(direction);
    p->PutSize(size);
    // DISP_E_PARAMNOTFOUND is how Automation marks an omitted argument; the parameter then gets no
    // value here. The new parameter is not in the collection until the caller appends it.
    if (!(value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND))
    {
        p->PutValue(value);
    }
    return p;
}

_RecordsetPtr _Command::Execute(VARIANT* recordsAffected, const VARIANT* parameters, int32_t options)
{
    if (!m_connection)
    {
        throw _com_error(adErrInvalidConnection, "The command has no connection.");
    }
    // A local pointer keeps the connection alive for the whole call, even if the command is given
    // another one meanwhile.
    _ConnectionPtr connection = m_connection;
    return connection->Guard(
        [&]
        {
            Provider& provider = connection->OpenProvider();
            // Options given to this call win over the type stored in the command.
            int32_t kind = options != adOptionUnspecified ? options : m_type;
            // adCmdUnspecified is -1, which has every bit set, so it must be ruled out before the
            // bit test or it would pass as a stored procedure.
            if (kind != adCmdUnspecified && (kind & adCmdStoredProc))
            {
                // Every parameter goes in order; outputs come back into Parameters.
                std::vector<CallParameter> call;
                for (const _ParameterPtr& p : m_parameters->items())
                {
                    call.push_back({p->GetValue(), p->GetDirection(), p->GetType(), p->GetSize()});
                }
                _bstr_t name(m_text);
                int32_t affected = -1;
                RowSet rows = provider.CallProcedure(name.view(), call, &affected);
                for (size_t i = 0; i < call.size(); ++i)
                {
                    // call was filled in collection order, so the same index finds the parameter
                    // each output belongs to. Pure inputs keep the value the caller gave.
                    ParameterDirectionEnum d = call[i].direction;
                    if (d == adParamOutput || d == adParamInputOutput || d == adParamReturnValue)
                    {
                        m_parameters->items()[i]->PutValue(call[i].value);
                    }
                }
                if (recordsAffected)
                {
                    // The caller's variant may still hold a string or an object; clearing it first
                    // releases that before the count overwrites it.
                    VariantClear(recordsAffected);
                    recordsAffected->vt = VT_I4;
                    recordsAffected->lVal = affected;
                }
                _RecordsetPtr result(new _Recordset());
                // Without columns there is nothing to attach, and the caller still gets a
                // recordset object rather than null.
                if (!rows.columns.empty())
                {
                    result->Attach(connection, std::move(rows));
                }
                return result;
            }
            std::vector<_variant_t> given;
            std::vector<const VARIANT*> values;
            // An array passed to the call replaces the Parameters collection altogether. Its
            // elements are pointed at, not copied, so the array must stay unchanged until Query
            // returns.
            if (parameters && parameters->vt == (VT_ARRAY | VT_VARIANT) && parameters->parray)
            {
                SAFEARRAY* list = parameters->parray;
                auto* items = static_cast<const VARIANT*>(list->pvData);
                for (uint32_t i = 0; i < list->rgsabound[0].cElements; ++i)
                {
                    values.push_back(&items[i]);
                }
            }
            else
            {
                for (const _ParameterPtr& p : m_parameters->items())
                {
                    ParameterDirectionEnum d = p->GetDirection();
                    if (d == adParamInput || d == adParamInputOutput || d == adParamUnknown)
                    {
                        given.push_back(p->GetValue());
                    }
                }
                // The pointers are taken in a second pass because given may move its elements
                // while it grows, which would leave earlier pointers dangling.
                for (const _variant_t& v : given)
                {
                    values.push_back(&v);
                }
            }
            _bstr_t text(m_text);
            int32_t affected = -1;
            RowSet rows = provider.Query(text.view(), values, &affected);
            if (recordsAffected)
            {
                VariantClear(recordsAffected);
                recordsAffected->vt = VT_I4;
                recordsAffected->lVal = affected;
            }
            _RecordsetPtr result(new _Recordset());
            if (!rows.columns.empty())
            {
                result->Attach(connection, std::move(rows));
            }
            return result;
        });
}
