// _Recordset: a client-side cursor over rows read in full at Open. An
// updatable recordset keeps each row's id and writes a changed or added
// record through its table editor at Update (or when the cursor moves on).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "provider.h"

using namespace ado_detail;

namespace
{
const char kNoRecord[] = "Either BOF or EOF is True, or the current record has been deleted. Requested "
                         "operation requires a current "
                         "record.";
const char kReadOnly[] =
    "Current Recordset does not support updating. This may be a limitation of the provider, "
    "or of the selected locktype.";

// An optional argument counts as omitted when it is VT_EMPTY or carries DISP_E_PARAMNOTFOUND,
// COM's mark for a parameter not passed. VT_NULL is a real value and does not count as omitted.
bool IsMissing(const VARIANT& v)
{
    return v.vt == VT_EMPTY || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

// Sort keys: NULL first, then numbers by value, then texts without ASCII case.
bool AsNumber(const VARIANT& v, double& out)
{
    // Going through double lets columns of different numeric types be compared with each other.
    // The cost is precision: 64-bit integers beyond 2^53 can round to the same double and then
    // tie. On false, out is left unset.
    switch (v.vt)
    {
    case VT_I2:
        out = v.iVal;
        return true;
    case VT_I4:
        out = v.lVal;
        return true;
    case VT_UI1:
        out = v.bVal;
        return true;
    case VT_UI4:
        out = v.ulVal;
        return true;
    case VT_I8:
        out = static_cast<double>(v.llVal);
        return true;
    case VT_R4:
        out = v.fltVal;
        return true;
    case VT_R8:
    case VT_DATE:
        out = v.dblVal;
        return true;
    case VT_BOOL:
        // VARIANT_TRUE is -1, so in ascending order true comes before false.
        out = v.boolVal;
        return true;
    case VT_CY:
        // Currency is an integer count of ten-thousandths: 12.5 is held as 125000.
        out = static_cast<double>(v.cyVal.int64) / 10000.0;
        return true;
    case VT_DECIMAL:
        // The 96-bit magnitude is Hi32 times 2^64 plus Lo64, then scaled down by a power of ten
        // and given its sign. For example, Lo64 1234 with scale 2 and the negative flag gives
        // -12.34.
        out = (static_cast<double>(v.decVal.Hi32) * 18446744073709551616.0 +
               static_cast<double>(v.decVal.Lo64)) /
              std::pow(10.0, v.decVal.scale) * (v.decVal.sign & DECIMAL_NEG ? -1 : 1);
        return true;
    default:
        return false;
    }
}

// Three-way order for PutSort: negative, zero or positive. Values are first ranked 0 for empty or
// NULL, 1 for numbers and 2 for the rest, and values are looked at only when the ranks agree. Thus
// a number sorts before a text whatever either holds, and two NULLs are equal.
int Compare(const VARIANT& a, const VARIANT& b)
{
    auto rank = [](const VARIANT& v)
    {
        double d;
        if (v.vt == VT_EMPTY || v.vt == VT_NULL)
        {
            return 0;
        }
        return AsNumber(v, d) ? 1 : 2;
    };
    int ra = rank(a), rb = rank(b);
    if (ra != rb)
    {
        return ra < rb ? -1 : 1;
    }
    if (ra == 1)
    {
        double x, y;
        AsNumber(a, x);
        AsNumber(b, y);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (ra == 2 && a.vt == VT_BSTR && b.vt == VT_BSTR)
    {
        // A null BSTR is a valid empty string with length 0, so it gets a literal to point at and
        // sorts as empty text.
        std::u16string_view x(a.bstrVal ? a.bstrVal : u"", SysStringLen(a.bstrVal));
        std::u16string_view y(b.bstrVal ? b.bstrVal : u"", SysStringLen(b.bstrVal));
        for (size_t i = 0; i < x.size() && i < y.size(); ++i)
        {
            char16_t p = x[i] >= u'A' && x[i] <= u'Z' ? x[i] + 32 : x[i];
            char16_t q = y[i] >= u'A' && y[i] <= u'Z' ? y[i] + 32 : y[i];
            if (p != q)
            {
                return p < q ? -1 : 1;
            }
        }
        // Equal up to the shorter length, so the shorter text goes first: "Ab" sorts before "abc".
        return x.size() < y.size() ? -1 : (y.size() < x.size() ? 1 : 0);
    }
    // Two NULLs, or a rank 2 pair that is not text on both sides, such as byte arrays, count as
    // equal. The stable sort then leaves such rows in the order they were read.
    return 0;
}
} // namespace

_Recordset::_Recordset() = default;

_Recordset::~_Recordset() = default;

// Drops the rows, editor, cursor and pending edit but keeps m_connection, so a later Open may
// leave out its connection argument.
void _Recordset::Reset()
{
    m_rows.reset();
    m_editor.reset();
    m_order.clear();
    m_position = 0;
    m_open = false;
    m_edit = EditMode::None;
    m_pending.clear();
    m_dirty.clear();
    m_sort.clear();
}

// Takes over the rows and builds m_order, which maps a cursor position to an index in m_rows.
// Sorting permutes m_order alone, so rows and rowIds stay in step with each other. The caller sets
// m_editor afterwards.
void _Recordset::Attach(_Connection* connection, RowSet rows)
{
    m_connection = connection;
    m_rows = std::make_unique<RowSet>(std::move(rows));
    m_order.resize(m_rows->rows.size());
    for (size_t i = 0; i < m_order.size(); ++i)
    {
        m_order[i] = i;
    }
    m_position = 0;
    m_open = true;
    m_generation = connection ? connection->m_generation : 0;
}

void _Recordset::RequireOpen() const
{
    if (!m_open)
    {
        Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
    }
}

// A position equal to the record count means EOF, so this one comparison also refuses an empty
// recordset. Call it before using m_order[m_position].
void _Recordset::RequireRecord() const
{
    RequireOpen();
    if (m_position >= m_order.size())
    {
        Fail(adErrNoCurrentRecord, kNoRecord);
    }
}

// No editor means the rows were read without write access; the provider's own reason is preferred
// to the general text when it has one.
void _Recordset::RequireWritable() const
{
    RequireOpen();
    if (!m_editor)
    {
        std::string refusal = m_connection && m_connection->m_provider
                                  ? m_connection->m_provider->WriteRefusal()
                                  : std::string();
        Fail(adErrFeatureNotAvailable, refusal.empty() ? kReadOnly : refusal);
    }
    // An open connection is not enough: its generation must still equal the one taken in Attach. A
    // recordset whose connection has moved on to another generation may still be read, but not
    // written.
    if (!m_connection || m_connection->GetState() != adStateOpen ||
        m_connection->m_generation != m_generation)
    {
        Fail(adErrObjectClosed, "The recordset's connection was closed.");
    }
}

// Reads the whole result before the recordset counts as open. If a query fails, m_open is still
// false and no rows are attached, so Open can be tried again.
HRESULT _Recordset::Open(const _variant_t& source, const _variant_t& activeConnection, CursorTypeEnum,
                         LockTypeEnum lockType, int32_t options)
{
    if (!IsMissing(activeConnection))
    {
        _ConnectionPtr c = ConnectionOf(activeConnection);
        if (!c)
        {
            throw _com_error(adErrInvalidConnection,
                             "The connection cannot be used to perform this operation. It "
                             "is either closed or invalid in this context.");
        }
        // An open recordset keeps its present connection; the call is then refused inside the
        // Guard below, before a query runs.
        if (!m_open)
        {
            m_connection = c;
        }
    }
    if (!m_connection)
    {
        throw _com_error(adErrInvalidConnection, "The recordset has no connection.");
    }
    return Guard(
        [&]
        {
            if (m_open)
            {
                Fail(adErrObjectOpen, "Operation is not allowed when the object is open.");
            }
            Provider& provider = m_connection->OpenProvider();
            std::u16string text = ToUtf16(source);
            // adCmdUnspecified is -1, which has all bits set, so it must be ruled out before the
            // flags are tested. Otherwise an unspecified command would look like a stored
            // procedure and a table at once.
            if (options != adCmdUnspecified && (options & adCmdStoredProc))
            {
                Fail(adErrFeatureNotAvailable, "This provider offers no stored procedures.");
            }
            if (options != adCmdUnspecified && (options & adCmdTable))
            {
                // The name is placed between brackets, and a ']' inside it would end the name
                // early and turn the rest into SQL.
                if (text.find(u']') != std::u16string::npos)
                {
                    Fail(adErrInvalidArgument, "A table name cannot hold ']'.");
                }
                text = u"SELECT * FROM [" + text + u"]";
            }
            RowSet rows;
            std::unique_ptr<TableEditor> editor;
            if (lockType == adLockOptimistic || lockType == adLockPessimistic)
            {
                editor = provider.QueryForUpdate(text, rows);
            }
            // Reached with no editor for the other lock types, and also when QueryForUpdate
            // returns none for this statement. The recordset then opens read-only, and the refusal
            // comes at the first attempt to write.
            if (!editor)
            {
                rows = provider.Query(text, {}, nullptr);
            }
            if (rows.columns.empty())
            {
                return S_OK; // a statement without rows leaves the recordset closed
            }
            // Attach takes a raw pointer and assigns it to m_connection; this extra reference
            // keeps the connection alive throughout.
            _ConnectionPtr keep = m_connection;
            Attach(keep, std::move(rows));
            m_editor = std::move(editor);
            return S_OK;
        });
}

HRESULT _Recordset::Close()
{
    return Guard(
        [&]
        {
            RequireOpen();
            Reset();
            return S_OK;
        });
}

VARIANT_BOOL _Recordset::GetEOF() const
{
    return Guard(
        [&]
        {
            RequireOpen();
            return m_position >= m_order.size() ? VARIANT_TRUE : VARIANT_FALSE;
        });
}

// Tests for an empty recordset, not for a position: with records present it is false even at the
// first one.
VARIANT_BOOL _Recordset::GetBOF() const
{
    return Guard(
        [&]
        {
            RequireOpen();
            return m_order.empty() ? VARIANT_TRUE : VARIANT_FALSE;
        });
}

int32_t _Recordset::GetRecordCount() const
{
    return Guard(
        [&]
        {
            RequireOpen();
            // Includes a record begun by AddNew and not yet saved, because that record is already
            // in m_order.
            return static_cast<int32_t>(m_order.size());
        });
}

// Saves a pending edit first, while m_position still names the edited record. From the last of 3
// records the position goes from 2 to 3, which is EOF; a further call fails in RequireRecord.
HRESULT _Recordset::MoveNext()
{
    return Guard(
        [&]
        {
            RequireOpen();
            if (m_edit != EditMode::None)
            {
                Update();
            }
            RequireRecord();
            ++m_position;
            return S_OK;
        });
}

HRESULT _Recordset::MoveFirst()
{
    return Guard(
        [&]
        {
            RequireOpen();
            if (m_edit != EditMode::None)
            {
                Update();
            }
            // Needs no current record: on an empty recordset position 0 is also EOF, and the call
            // succeeds.
            m_position = 0;
            return S_OK;
        });
}

FieldsPtr _Recordset::GetFields()
{
    return Guard(
        [&]
        {
            RequireOpen();
            return FieldsPtr(new Fields(this));
        });
}

// Tries the index as an ordinal first, then as a column name if it is text. With duplicate names
// the leftmost column wins. The recordset must be open, since m_rows is read here without a check.
int32_t _Recordset::ColumnIndex(const VARIANT& index) const
{
    const std::vector<Column>& columns = m_rows->columns;
    int64_t i = Ordinal(index);
    if (i >= 0 && i < static_cast<int64_t>(columns.size()))
    {
        return static_cast<int32_t>(i);
    }
    if (index.vt == VT_BSTR)
    {
        std::u16string name = ToUtf16(index);
        for (size_t c = 0; c < columns.size(); ++c)
        {
            if (EqualNoCase(columns[c].name, name))
            {
                return static_cast<int32_t>(c);
            }
        }
    }
    Fail(adErrItemNotFound,
         "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

// Checks a column number that the caller may have kept from earlier; after a reopen with fewer
// columns it can be out of range. RequireOpen comes first because Reset leaves m_rows null.
const Column& _Recordset::ColumnAt(int32_t column) const
{
    RequireOpen();
    if (column < 0 || static_cast<size_t>(column) >= m_rows->columns.size())
    {
        Fail(adErrItemNotFound, "The field no longer belongs to the recordset.");
    }
    return m_rows->columns[static_cast<size_t>(column)];
}

// During an edit the pending copy is returned, so callers read back what they have just set. The
// result is a reference into m_pending or the row: copy it before anything that saves, cancels or
// closes.
const _variant_t& _Recordset::CurrentValue(int32_t column) const
{
    ColumnAt(column);
    RequireRecord();
    if (m_edit != EditMode::None)
    {
        return m_pending[static_cast<size_t>(column)];
    }
    return m_rows->rows[m_order[m_position]][static_cast<size_t>(column)];
}

_variant_t _Recordset::GetCollect(const _variant_t& index)
{
    return Guard(
        [&]
        {
            RequireOpen();
            return _variant_t(CurrentValue(ColumnIndex(index)));
        });
}

void _Recordset::PutCollect(const _variant_t& index, const _variant_t& value)
{
    Guard(
        [&]
        {
            RequireOpen();
            SetValue(ColumnIndex(index), value);
        });
}

// The first change copies the whole row into m_pending and later ones add to that copy. The stored
// row stays as it was until Update, which is why CancelUpdate need not restore it. m_dirty marks
// the columns to be written.
void _Recordset::SetValue(int32_t column, const VARIANT& value)
{
    ColumnAt(column);
    RequireWritable();
    RequireRecord();
    if (m_edit == EditMode::None)
    {
        const std::vector<_variant_t>& row = m_rows->rows[m_order[m_position]];
        m_pending.assign(row.begin(), row.end());
        m_dirty.assign(row.size(), false);
        m_edit = EditMode::Edit;
    }
    m_pending[static_cast<size_t>(column)] = value;
    m_dirty[static_cast<size_t>(column)] = true;
}

// Builds a long value from several calls. The first chunk within an edit replaces the field's old
// value and later ones extend it: 3 bytes followed by 2 bytes give a pending value of 5.
void _Recordset::AppendChunk(int32_t column, const VARIANT& data)
{
    ColumnAt(column);
    RequireWritable();
    RequireRecord();
    // A dirty column already has a value set in this edit, by an earlier chunk or by SetValue, and
    // is extended. A column that is not dirty starts again from NULL, through SetValue so that the
    // edit is opened and the column marked.
    bool started = m_edit != EditMode::None && m_dirty[static_cast<size_t>(column)];
    if (!started)
    {
        SetValue(column, _variant_t());
        _variant_t& v = m_pending[static_cast<size_t>(column)];
        v.vt = VT_NULL;
    }
    _variant_t& pending = m_pending[static_cast<size_t>(column)];
    if (data.vt == (VT_ARRAY | VT_UI1) && data.parray)
    {
        uint32_t add = data.parray->rgsabound[0].cElements;
        uint32_t have = pending.vt == (VT_ARRAY | VT_UI1) ? pending.parray->rgsabound[0].cElements : 0;
        SAFEARRAY* joined = SafeArrayCreateVector(VT_UI1, 0, have + add);
        if (!joined)
        {
            Fail(E_OUTOFMEMORY, "Out of memory.");
        }
        if (have)
        {
            std::memcpy(joined->pvData, pending.parray->pvData, have);
        }
        std::memcpy(static_cast<char*>(joined->pvData) + have, data.parray->pvData, add);
        // The old array can be released only now, after its bytes were copied. The pending variant
        // then owns the joined array.
        pending.Clear();
        pending.vt = VT_ARRAY | VT_UI1;
        pending.parray = joined;
    }
    else if (data.vt == VT_BSTR)
    {
        std::u16string text = pending.vt == VT_BSTR ? ToUtf16(pending) : std::u16string();
        text += ToUtf16(data);
        // The false argument hands the new string over to _bstr_t without another copy, so it must
        // not be freed here.
        pending =
            _variant_t(_bstr_t(SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size())), false));
    }
    else
    {
        Fail(DISP_E_TYPEMISMATCH, "AppendChunk takes bytes or text.");
    }
}

// Appends an all-NULL row and makes it current, with Add as the edit mode. A pending edit is saved
// first, since there is just one m_pending.
HRESULT _Recordset::AddNew(const _variant_t& fieldList, const _variant_t& values)
{
    return Guard(
        [&]
        {
            RequireWritable();
            if (!IsMissing(fieldList) || !IsMissing(values))
            {
                Fail(adErrInvalidArgument,
                     "AddNew takes no field list here; set the values and call Update.");
            }
            if (m_edit != EditMode::None)
            {
                Update();
            }
            std::vector<_variant_t> row(m_rows->columns.size());
            for (_variant_t& v : row)
            {
                v.vt = VT_NULL;
            }
            // Kept for CancelUpdate: with 3 records and the cursor at 1, the new record sits at 3
            // and cancelling returns to 1.
            m_positionBeforeAdd = m_position;
            m_rows->rows.push_back(row);
            // A placeholder that keeps rowIds as long as rows; Update puts the id from Insert
            // here.
            m_rows->rowIds.push_back(0);
            m_order.push_back(m_rows->rows.size() - 1);
            m_position = m_order.size() - 1;
            m_pending = std::move(row);
            m_dirty.assign(m_pending.size(), false);
            m_edit = EditMode::Add;
            return S_OK;
        });
}

// Writes only the dirty columns. If the editor throws, the edit mode and pending values are still
// in place, so the caller can correct a value and retry, or call CancelUpdate.
HRESULT _Recordset::Update(const _variant_t& fields, const _variant_t& values)
{
    return Guard(
        [&]
        {
            RequireOpen();
            if (!IsMissing(fields) || !IsMissing(values))
            {
                Fail(adErrInvalidArgument, "Update takes no field list here; set the values first.");
            }
            if (m_edit == EditMode::None)
            {
                return S_OK;
            }
            RequireWritable();
            std::vector<int32_t> columns;
            std::vector<const VARIANT*> given;
            for (size_t c = 0; c < m_dirty.size(); ++c)
            {
                if (m_dirty[c])
                {
                    columns.push_back(static_cast<int32_t>(c));
                    // These pointers lead into m_pending, so it must not be cleared or resized
                    // until the editor has returned.
                    given.push_back(&m_pending[c]);
                }
            }
            size_t row = m_order[m_position];
            int64_t id = m_rows->rowIds[row];
            if (m_edit == EditMode::Add)
            {
                // An insert goes ahead even when no column was set, whereas an edit without dirty
                // columns writes nothing.
                id = m_editor->Insert(columns, given);
                m_rows->rowIds[row] = id;
            }
            else if (!columns.empty())
            {
                m_editor->Update(id, columns, given);
            }
            // The edit ends before the row is read back. Should Read fail, the write has already
            // happened, and another Update must not insert the record a second time.
            m_edit = EditMode::None;
            m_pending.clear();
            m_dirty.clear();
            // Reading the row again brings in the values as the table now holds them, which may
            // differ from those that were set.
            m_rows->rows[row] = m_editor->Read(id);
            return S_OK;
        });
}

HRESULT _Recordset::CancelUpdate()
{
    return Guard(
        [&]
        {
            RequireOpen();
            if (m_edit == EditMode::Add)
            {
                // The added row is still last in all three lists, because AddNew, the cursor moves
                // and PutSort save a pending edit before they go on.
                m_rows->rows.pop_back();
                m_rows->rowIds.pop_back();
                m_order.pop_back();
                m_position = m_positionBeforeAdd;
            }
            m_edit = EditMode::None;
            m_pending.clear();
            m_dirty.clear();
            return S_OK;
        });
}

// Parses criteria such as "[Last Name] DESC, Age" into keys, then reorders m_order and goes to the
// first record. Columns are looked up before the order is touched, so an unknown name leaves the
// old order standing.
void _Recordset::PutSort(const _bstr_t& criteria)
{
    Guard(
        [&]
        {
            RequireOpen();
            if (m_edit != EditMode::None)
            {
                Update();
            }
            struct Key
            {
                int32_t column;
                bool descending;
            };
            std::vector<Key> keys;
            std::u16string text(criteria.view());
            size_t pos = 0;
            while (pos < text.size())
            {
                size_t comma = text.find(u',', pos);
                std::u16string part =
                    text.substr(pos, comma == std::u16string::npos ? std::u16string::npos : comma - pos);
                pos = comma == std::u16string::npos ? text.size() : comma + 1;
                // Trim, then split off a trailing ASC or DESC.
                while (!part.empty() && part.back() == u' ')
                {
                    part.pop_back();
                }
                while (!part.empty() && part.front() == u' ')
                {
                    part.erase(part.begin());
                }
                if (part.empty())
                {
                    continue;
                }
                bool descending = false;
                size_t blank = part.find_last_of(u' ');
                // A blank inside brackets is part of the name. In "[Last Name]" a ']' follows the
                // last blank, so no direction is looked for; in "[Last Name] DESC" none follows,
                // and DESC is split off.
                if (blank != std::u16string::npos && part.find(u']', blank) == std::u16string::npos)
                {
                    std::u16string word = part.substr(blank + 1);
                    if (EqualNoCase(word, u"DESC") || EqualNoCase(word, u"ASC"))
                    {
                        descending = EqualNoCase(word, u"DESC");
                        part.resize(blank);
                        while (!part.empty() && part.back() == u' ')
                        {
                            part.pop_back();
                        }
                    }
                }
                if (part.size() >= 2 && part.front() == u'[' && part.back() == u']')
                {
                    part = part.substr(1, part.size() - 2);
                }
                _variant_t name(
                    _bstr_t(SysAllocStringLen(part.data(), static_cast<uint32_t>(part.size())), false));
                keys.push_back({ColumnIndex(name), descending});
            }
            // Starts from the order of m_rows each time, so ties do not depend on an earlier sort
            // and empty criteria undo sorting.
            for (size_t i = 0; i < m_order.size(); ++i)
            {
                m_order[i] = i;
            }
            if (!keys.empty())
            {
                const auto& rows = m_rows->rows;
                std::stable_sort(m_order.begin(), m_order.end(),
                                 [&](size_t a, size_t b)
                                 {
                                     for (const Key& k : keys)
                                     {
                                         int c = Compare(rows[a][static_cast<size_t>(k.column)],
                                                         rows[b][static_cast<size_t>(k.column)]);
                                         if (c != 0)
                                         {
                                             // Descending flips the comparison of this key alone;
                                             // rows equal in every key still keep their read
                                             // order, which reversing the whole result would not
                                             // do.
                                             return k.descending ? c > 0 : c < 0;
                                         }
                                     }
                                     return false;
                                 });
            }
            m_sort = criteria.gbk();
            m_position = 0;
        });
}

// Size in bytes of the current value, pending edits included. NULL and empty give 0.
int32_t _Recordset::ActualSize(int32_t column) const
{
    const VARIANT& v = CurrentValue(column);
    switch (v.vt)
    {
    case VT_EMPTY:
    case VT_NULL:
        return 0;
    case VT_BSTR:
        // Text is measured in GBK bytes, not characters: one Chinese character and one ASCII
        // letter make 3.
        return static_cast<int32_t>(SysStringToGbk(v.bstrVal).size());
    case VT_ARRAY | VT_UI1:
        return v.parray ? static_cast<int32_t>(v.parray->rgsabound[0].cElements) : 0;
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
        return 4;
    case VT_DATE:
        return static_cast<int32_t>(sizeof(SYSTEMTIME)); // what a date becomes in a row
    default:
        return 8; // doubles, currency, and decimals as the 64-bit integers rows hold
    }
}
