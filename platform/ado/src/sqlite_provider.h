#pragma once
// The SQLite provider behind Access-format files stored as SQLite.
#include <memory>

#include "provider.h"

struct sqlite3;

namespace ado_detail
{
// Takes ownership of an open database handle.
std::unique_ptr<Provider> MakeSqliteProvider(sqlite3* db, int32_t commandTimeout);
} // namespace ado_detail
