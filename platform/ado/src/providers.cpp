// Providers by name. "Microsoft.Jet.OLEDB.4.0" opens an Access-format file:
// its first bytes, never its name, choose how it is read. "MSDASQL" and
// "SQLOLEDB" reach ODBC data sources.
#include <mutex>

#include "disk_file.h"
#include "jet_provider.h"
#include "odbc_provider.h"
#include "provider.h"
#include "sqlite_provider.h"

namespace ado_detail
{
namespace
{
// Folds copies of both names, A to Z alone, so the result does not depend on the locale:
// "sqloledb" equals "SQLOLEDB".
bool SameName(const std::string& a, const char* b)
{
    std::string x = a, y = b;
    for (auto* s : {&x, &y})
    {
        for (char& c : *s)
        {
            if (c >= 'A' && c <= 'Z')
            {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
    return x == y;
}

// Chooses the reader from the kind OpenDiskDatabase finds. The switch relies on Fail not
// returning: its failing cases have no break and would otherwise run on into the next case.
std::unique_ptr<Provider> OpenAccessFile(const std::string& path, int32_t commandTimeout)
{
    if (path.empty())
    {
        Fail(E_FAIL, "No database file was named.");
    }
    DiskDatabase file = OpenDiskDatabase(path);
    switch (file.kind)
    {
    case DiskDatabase::Kind::Missing:
        Fail(E_FAIL, "Could not find file '" + path + "'.");
    case DiskDatabase::Kind::Unreadable:
        Fail(E_FAIL, "Cannot read file '" + path + "': " + file.error);
    case DiskDatabase::Kind::Jet:
    {
        void* mdb = OpenJetDatabase(path);
        if (!mdb)
        {
            Fail(E_FAIL, "Cannot open '" + path + "': it is not a readable Access file.");
        }
        return MakeJetProvider(mdb, path);
    }
    case DiskDatabase::Kind::Unknown:
        Fail(E_FAIL, "Unrecognized database format '" + path + "'.");
    case DiskDatabase::Kind::SQLite:
        break;
    }
    // The kind can be SQLite while the handle is null, so this test has to come before
    // MakeSqliteProvider receives the handle.
    if (!file.db)
    {
        Fail(E_FAIL, "Cannot open '" + path + "': " + file.error);
    }
    // The new Failure keeps the error code, native number and source for callers that test them;
    // just the description gains the path.
    try
    {
        return MakeSqliteProvider(file.db, commandTimeout);
    }
    catch (const Failure& f)
    {
        // A damaged file: say which one.
        throw Failure(f.Error(), "'" + path + "': " + f.Description(), f.native(), f.source());
    }
}
} // namespace

// Fails instead of returning an empty RowSet, so a caller cannot mistake the refusal for a
// procedure that gave no rows.
RowSet Provider::CallProcedure(std::u16string_view, std::vector<CallParameter>&, int32_t*)
{
    Fail(adErrFeatureNotAvailable, "This provider offers no stored procedures.");
}

namespace
{
std::mutex g_driverMutex;
std::string g_sqlServerDriver = "FreeTDS";
} // namespace

void SetSqlServerOdbcDriver(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_driverMutex);
    g_sqlServerDriver = name;
}

std::string SqlServerOdbcDriver()
{
    // The result is copied while the lock is held. A returned reference would be read after the
    // unlock and could race with SetSqlServerOdbcDriver.
    std::lock_guard<std::mutex> lock(g_driverMutex);
    return g_sqlServerDriver;
}

// The bool given to MakeOdbcProvider is what tells SQLOLEDB (true) from MSDASQL (false). A name
// that matches no branch, an empty one included, fails; there is no default provider.
std::unique_ptr<Provider> OpenProvider(const ConnectTarget& target, int32_t commandTimeout,
                                       int32_t connectionTimeout)
{
    const std::string& providerName = target.provider;
    if (SameName(providerName, "Microsoft.Jet.OLEDB.4.0"))
    {
        return OpenAccessFile(target.dataSource, commandTimeout);
    }
    if (SameName(providerName, "MSDASQL") || SameName(providerName, "MSDASQL.1"))
    {
        return MakeOdbcProvider(target, false, commandTimeout, connectionTimeout);
    }
    if (SameName(providerName, "SQLOLEDB") || SameName(providerName, "SQLOLEDB.1"))
    {
        return MakeOdbcProvider(target, true, commandTimeout, connectionTimeout);
    }
    Fail(adErrProviderNotFound,
         "Provider cannot be found. It may not be properly installed. (" + providerName + ")");
}
} // namespace ado_detail
