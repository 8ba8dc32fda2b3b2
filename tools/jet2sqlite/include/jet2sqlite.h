#pragma once
// Converts a genuine Access (Jet) file into an Access-format file stored as
// SQLite, which the designers' tools can write: the same tables with the
// columns in order, each declared with the type name the SQLite provider
// maps back to the same column type, every row, and the indexes. Texts are
// stored as UTF-8.
#include <cstdint>
#include <string>

namespace jet2sqlite
{
// Paths are GBK. The output is written beside its name and takes its place
// only when whole; on failure it is left as it was. False with the reason
// in error (GBK).
bool Convert(const std::string& jetPath, const std::string& sqlitePath, std::string& error);

// The declared type written for a column the Jet provider reports as
// dataType with its CHARACTER_MAXIMUM_LENGTH (0 when it has none).
std::string DeclaredType(int dataType, uint32_t length);
} // namespace jet2sqlite
