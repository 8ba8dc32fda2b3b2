// _Connection: opens a provider by name on a data source, records every
// failure in Errors before raising it, and keeps the transaction level.
#include <cctype>

#include "provider.h"

using namespace ado_detail;

namespace
{
// Two indices close in from both ends, so an all-blank text ends with b == e and gives an empty
// string. The casts matter because isspace is undefined for negative values, which GBK bytes have
// where char is signed.
std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    {
        --e;
    }
    return std::string(s.substr(b, e - b));
}

// Changes ASCII letters only, so the result does not depend on the locale. It is applied to keys;
// values keep their case.
std::string Lower(std::string s)
{
    for (char& c : s)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// Expects a key already trimmed and in lower case. Being listed here only marks a text as a
// "key=value" list: "mode" or "driver", for instance, is recognised but sets nothing in the
// target.
bool IsKeyword(const std::string& key)
{
    static const char* const keys[] = {"provider",
                                       "data source",
                                       "dsn",
                                       "driver",
                                       "initial catalog",
                                       "user id",
                                       "uid",
                                       "password",
                                       "pwd",
                                       "persist security info",
                                       "mode",
                                       "extended properties",
                                       "file name"};
    for (const char* k : keys)
    {
        if (key == k)
        {
            return true;
        }
    }
    return false;
}

// A connection string is either "key=value;..." or, as the Access back-end
// passes it, the bare path of the database file. Values may be quoted with
// '"', '\'' or braces (ODBC's rule: "}}" inside braces stands for "}"), so a
// value can hold ';'. The credentials go to the provider only.
} // namespace

// Scans the text one "key=value" pair at a time. With "Provider=P;Data Source={a;b}" the provider
// becomes "P" and the data source "a;b". Keys without a branch below are passed over, and when a
// key is repeated the last value wins.
ConnectTarget ado_detail::ParseConnectionString(const std::string& text, const std::string& defaultProvider)
{
    ConnectTarget t;
    t.provider = defaultProvider;
    size_t eq = text.find('=');
    // Only the text before the first '=' decides the form, so a path such as "data/a=b.mdb" is
    // still taken whole as the data source, because "data/a" is no keyword.
    if (eq == std::string::npos || !IsKeyword(Lower(Trim(text.substr(0, eq)))))
    {
        t.dataSource = Trim(text);
        return t;
    }
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t e = text.find('=', pos);
        // What remains has no '=', for example blanks after the last ';', and is ignored.
        if (e == std::string::npos)
        {
            break;
        }
        std::string key = Lower(Trim(text.substr(pos, e - pos)));
        size_t v = e + 1;
        // Steps over blanks so that an opening brace or quote is seen as the first character of
        // the value.
        while (v < text.size() && text[v] == ' ')
        {
            ++v;
        }
        std::string value;
        size_t next;
        if (v < text.size() && text[v] == '{')
        {
            size_t i = v + 1;
            for (;; ++i)
            {
                if (i >= text.size())
                {
                    Fail(adErrInvalidArgument, "The connection string has an unclosed brace.");
                }
                if (text[i] == '}')
                {
                    // A doubled brace adds one '}' and the scan goes on: "{a}}b}" gives "a}b". The
                    // extra increment skips the second brace, which would otherwise be taken for
                    // the closing one.
                    if (i + 1 < text.size() && text[i + 1] == '}')
                    {
                        value += '}';
                        ++i;
                        continue;
                    }
                    break;
                }
                value += text[i];
            }
            // The search starts at the closing brace, so a ';' inside the value does not end the
            // pair.
            next = text.find(';', i);
        }
        else if (v < text.size() && (text[v] == '"' || text[v] == '\''))
        {
            char quote = text[v];
            // The next quote of the same kind closes the value; the other kind may stand inside
            // it. There is no doubling rule here as there is for braces.
            size_t close = text.find(quote, v + 1);
            if (close == std::string::npos)
            {
                Fail(adErrInvalidArgument, "The connection string has an unclosed quote.");
            }
            value = text.substr(v + 1, close - v - 1);
            next = text.find(';', close);
        }
        else
        {
            next = text.find(';', v);
            // Only unquoted values are trimmed; blanks inside quotes or braces are kept.
            value = Trim(text.substr(v, next == std::string::npos ? std::string::npos : next - v));
        }
        if (key == "provider")
        {
            t.provider = value;
        }
        else if (key == "data source")
        {
            t.dataSource = value;
        }
        else if (key == "dsn")
        {
            t.dsn = value;
        }
        else if (key == "user id" || key == "uid")
        {
            t.user = value;
        }
        else if (key == "password" || key == "pwd")
        {
            t.password = value;
        }
        else if (key == "initial catalog")
        {
            t.catalog = value;
        }
        // Without a further ';' the position moves to the end of the text, which stops the loop.
        pos = next == std::string::npos ? text.size() : next + 1;
    }
    return t;
}

namespace
{
const char kClosed[] = "Operation is not allowed when the object is closed.";
const char kOpen[] = "Operation is not allowed when the object is open.";
} // namespace

// The Errors object is made once and kept for the connection's life, so Raise and GetErrors can
// use it without a null test.
_Connection::_Connection() : m_errors(new Errors()) {}

// Defined here because Provider is only forward-declared in the header, and unique_ptr needs the
// complete type to delete it.
_Connection::~_Connection() = default;

// Rethrows the stored exception to sort it by type. A Failure also carries a native code and a
// source, which go into Errors before it is turned into a plain _com_error. Exceptions of other
// types leave unrecorded. Every path throws, as [[noreturn]] requires.
void _Connection::Raise(const std::exception_ptr& failure)
{
    auto record = [&](HRESULT hr, const std::string& text, int32_t native, const std::string& source)
    {
        // Clearing first means Errors holds the last failure only.
        m_errors->Clear();
        m_errors->Add(ErrorPtr(new Error(hr, text, native, source.empty() ? "ADODB.Connection" : source)));
    };
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const Failure& f)
    {
        record(f.Error(), f.Description(), f.native(), f.source());
        throw _com_error(f.Error(), f.Description());
    }
    catch (const _com_error& e)
    {
        record(e.Error(), e.Description(), 0, {});
        throw;
    }
    catch (const std::bad_alloc&)
    {
        record(E_OUTOFMEMORY, "Out of memory.", 0, {});
        throw _com_error(E_OUTOFMEMORY, "Out of memory.");
    }
}

Provider& _Connection::OpenProvider()
{
    if (!m_provider)
    {
        Fail(adErrObjectClosed, kClosed);
    }
    return *m_provider;
}

HRESULT _Connection::Open(const _bstr_t& connectionString, const _bstr_t& userId, const _bstr_t& password, int32_t)
{
    return Guard(
        [&]
        {
            if (m_provider)
            {
                Fail(adErrObjectOpen, kOpen);
            }
            std::string text = connectionString.length() ? connectionString.gbk() : m_connectionString;
            ConnectTarget target = ParseConnectionString(text, m_providerName);
            // User and password given to Open stand before the string's.
            if (userId.length())
            {
                target.user = userId.gbk();
            }
            if (password.length())
            {
                target.password = password.gbk();
            }
            // The qualified name is needed because the member OpenProvider hides the free
            // function. If this call throws, the assignments below are not reached, so the
            // connection stays closed with its former string and provider name.
            m_provider = ado_detail::OpenProvider(target, m_commandTimeout, m_connectionTimeout);
            m_connectionString = text;
            // A provider named in the string becomes the default for the next Open whose string
            // names none.
            m_providerName = target.provider;
            m_transactionLevel = 0;
            // Close counts up as well, so a recordset stamped before a close and reopen finds a
            // number two higher and can tell that its connection is no longer the same one.
            ++m_generation;
            return S_OK;
        });
}

// Closing a connection that is not open fails with adErrObjectClosed, raised by OpenProvider.
HRESULT _Connection::Close()
{
    return Guard(
        [&]
        {
            Provider& p = OpenProvider();
            // Recordsets may keep the database handle; an open transaction must
            // not stay open (and locked) with them.
            if (m_transactionLevel > 0)
            {
                try
                {
                    // Passes level 1, the outermost transaction, instead of the current level:
                    // with three levels open, the whole nest is to be undone, not just the third.
                    p.RollbackTrans(1);
                }
                catch (const _com_error&)
                {
                    // The handle is dropped below all the same; SQLite rolls back then.
                }
            }
            m_provider.reset();
            m_transactionLevel = 0;
            ++m_generation;
            return S_OK;
        });
}

// Also asks the provider whether it is alive, while Open and the property setters test only
// whether one is held. A connection reported as closed because its provider is no longer alive
// must therefore still be closed before Open accepts it.
int32_t _Connection::GetState() const
{
    return m_provider && m_provider->Alive() ? adStateOpen : adStateClosed;
}

// The value is handed over only in Open, so a change made while connected counts from the next
// Open.
void _Connection::PutConnectionTimeout(int32_t seconds)
{
    Guard(
        [&]
        {
            if (seconds < 0)
            {
                Fail(adErrInvalidArgument, "A timeout cannot be negative.");
            }
            m_connectionTimeout = seconds;
        });
}

// Takes effect at once on an open provider; otherwise the stored value is passed along by the next
// Open.
void _Connection::PutCommandTimeout(int32_t seconds)
{
    Guard(
        [&]
        {
            if (seconds < 0)
            {
                Fail(adErrInvalidArgument, "A timeout cannot be negative.");
            }
            m_commandTimeout = seconds;
            if (m_provider)
            {
                m_provider->SetCommandTimeout(seconds);
            }
        });
}

// The location is checked and stored only; recordsets report adUseClient whatever is set here.
void _Connection::PutCursorLocation(CursorLocationEnum location)
{
    Guard(
        [&]
        {
            if (location != adUseNone && location != adUseServer && location != adUseClient)
            {
                Fail(adErrInvalidArgument, "Unknown cursor location.");
            }
            m_cursorLocation = location;
        });
}

void _Connection::PutProvider(const _bstr_t& name)
{
    Guard(
        [&]
        {
            if (m_provider)
            {
                Fail(adErrObjectOpen, kOpen);
            }
            m_providerName = name.gbk();
        });
}

// The text is not parsed until Open, so an unclosed quote or brace is reported there and not here.
void _Connection::PutConnectionString(const _bstr_t& text)
{
    Guard(
        [&]
        {
            if (m_provider)
            {
                Fail(adErrObjectOpen, kOpen);
            }
            m_connectionString = text.gbk();
        });
}

int32_t _Connection::BeginTrans()
{
    return Guard(
        [&]
        {
            // The level is raised only after the provider has accepted the call, so a failed begin
            // leaves the count right. The first call passes 1 and returns 1, a nested one passes
            // and returns 2.
            OpenProvider().BeginTrans(m_transactionLevel + 1);
            return ++m_transactionLevel;
        });
}

HRESULT _Connection::CommitTrans()
{
    return Guard(
        [&]
        {
            Provider& p = OpenProvider();
            if (m_transactionLevel == 0)
            {
                Fail(E_FAIL, "No transaction is active.");
            }
            // Ends the innermost transaction: at level 2 the provider gets 2 and level 1 stays
            // active. If it throws, the level is not lowered and the caller can still roll back.
            p.CommitTrans(m_transactionLevel);
            --m_transactionLevel;
            return S_OK;
        });
}

HRESULT _Connection::RollbackTrans()
{
    return Guard(
        [&]
        {
            Provider& p = OpenProvider();
            if (m_transactionLevel == 0)
            {
                Fail(E_FAIL, "No transaction is active.");
            }
            p.RollbackTrans(m_transactionLevel);
            --m_transactionLevel;
            return S_OK;
        });
}

_RecordsetPtr _Connection::OpenSchema(SchemaEnum schema, const _variant_t& restrictions, const _variant_t&)
{
    return Guard(
        [&]
        {
            Provider& p = OpenProvider();
            std::vector<std::u16string> filters;
            // The type must match exactly. An array type with a null parray falls through to the
            // refusal below.
            if (restrictions.vt == (VT_ARRAY | VT_VARIANT) && restrictions.parray)
            {
                SAFEARRAY* list = restrictions.parray;
                auto* items = static_cast<const VARIANT*>(list->pvData);
                for (uint32_t i = 0; i < list->rgsabound[0].cElements; ++i)
                {
                    // An entry that is not a string still adds an empty filter, because filters go
                    // by position: (empty, empty, "T") must keep "T" at index 2, and skipping the
                    // blanks would move it to 0.
                    filters.push_back(items[i].vt == VT_BSTR ? ToUtf16(items[i]) : std::u16string());
                }
            }
            else if (!(restrictions.vt == VT_EMPTY || restrictions.vt == VT_NULL ||
                       (restrictions.vt == VT_ERROR && restrictions.scode == DISP_E_PARAMNOTFOUND)))
            {
                Fail(adErrInvalidArgument, "Schema restrictions must be a list of variants.");
            }
            RowSet rows;
            switch (schema)
            {
            case adSchemaColumns:
                rows = p.SchemaColumns(filters);
                break;
            case adSchemaIndexes:
                rows = p.SchemaIndexes(filters);
                break;
            case adSchemaTables:
                rows = p.SchemaTables(filters);
                break;
            default:
                Fail(adErrFeatureNotAvailable,
                     "Object or provider is not capable of performing requested operation.");
            }
            // Held in a _RecordsetPtr before Attach runs: a new object starts at 0 references, and
            // this way it is also freed if Attach throws.
            _RecordsetPtr result(new _Recordset());
            result->Attach(this, std::move(rows));
            return result;
        });
}

// Runs the text through a temporary _Command without parameters. That command takes a counted
// reference to this connection and drops it on return, so the caller must hold one of its own;
// otherwise the count would fall back to 0 and the connection would be deleted.
_RecordsetPtr _Connection::Execute(const _bstr_t& commandText, VARIANT* recordsAffected, int32_t options)
{
    _CommandPtr command(new _Command());
    command->PutRefActiveConnection(this);
    command->PutCommandText(commandText);
    return command->Execute(recordsAffected, nullptr, options);
}
