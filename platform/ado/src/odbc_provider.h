#pragma once
// The ODBC provider: SQL Server data sources (and any ODBC data source)
// through unixODBC. See README.md, "ODBC data sources".
#include <memory>
#include <string>

#include "provider.h"

namespace ado_detail
{
// "MSDASQL": dsn and user name the data source; "SQLOLEDB": a driver
// connection to server and database through the configured driver.
std::unique_ptr<Provider> MakeOdbcProvider(const ConnectTarget& target, bool sqlServer, int32_t commandTimeout,
                                           int32_t connectionTimeout);

// The driver connection string of a target. A value holding ';', '{', '}',
// '=' or edge blanks is brace-quoted with "}" doubled, so no value can end
// its own or add another key; the driver name is always braced.
std::u16string OdbcConnectionString(const ConnectTarget& target, bool sqlServer);

// SQL Server syntax the system sends, rewritten for a driver without it.
// Today one rule, for SQLite drivers: "SELECT [DISTINCT] TOP n ..." becomes
// "SELECT [DISTINCT] ... LIMIT n". Other texts come back unchanged.
std::u16string RewriteForDriver(std::u16string_view sql, bool sqliteDriver);

// The {call name(?, ...)} text of a stored procedure with that many
// parameters.
std::u16string ProcedureCallText(std::u16string_view name, size_t parameterCount);
} // namespace ado_detail
