#pragma once
// The read-only provider behind genuine Access (Jet) files, read through
// libmdb.
#include <memory>
#include <string>

#include "provider.h"

namespace ado_detail
{
// Takes ownership of a handle from OpenJetDatabase; path (GBK) names the
// file in errors. Reads the catalogue and every table's definition now, so a
// damaged file fails here.
std::unique_ptr<Provider> MakeJetProvider(void* mdbHandle, const std::string& path);
} // namespace ado_detail
