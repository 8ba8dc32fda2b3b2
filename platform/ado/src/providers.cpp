// Providers by name. "Microsoft.Jet.OLEDB.4.0" opens an Access-format file:
// its first bytes, never its name, choose how it is read.
#include "disk_file.h"
#include "provider.h"
#include "sqlite_provider.h"

namespace ado_detail
{
namespace
{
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
        Fail(E_FAIL, "'" + path +
                         "' is a genuine Access file; reading those is not offered yet. "
                         "Store the database as an SQLite file.");
    case DiskDatabase::Kind::Unknown:
        Fail(E_FAIL, "Unrecognized database format '" + path + "'.");
    case DiskDatabase::Kind::SQLite:
        break;
    }
    if (!file.db)
    {
        Fail(E_FAIL, "Cannot open '" + path + "': " + file.error);
    }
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

std::unique_ptr<Provider> OpenProvider(const std::string& providerName, const std::string& dataSource,
                                       int32_t commandTimeout)
{
    if (SameName(providerName, "Microsoft.Jet.OLEDB.4.0"))
    {
        return OpenAccessFile(dataSource, commandTimeout);
    }
    Fail(adErrProviderNotFound,
         "Provider cannot be found. It may not be properly installed. (" + providerName + ")");
}
} // namespace ado_detail
