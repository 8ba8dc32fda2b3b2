#pragma once
// The byte forms of the database network messages, read and written without
// the database: the row array buffer, the select end reply and the field
// list of a remote select. Every reader takes a peer's bytes with their
// length and refuses, whole, anything whose counts, lengths or texts run past
// that length; nothing is read beyond it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lumo2ex_api.h"

namespace dbnet
{
// One row record inside a row array buffer: its offset and byte count.
struct RecordSpan
{
    size_t offset;
    size_t length;
};

// Checks a row array buffer (u32 count n, n u32 record lengths, the n
// records back to back, little-endian) of length bytes and fills records
// with the place of each record. False, records emptied, when the buffer is
// shorter than its header or the lengths add up to more than the data
// behind it. Bytes after the last record are ignored.
LUMO2EX_API bool ParseRowArrayBuf(const char* data, size_t length, std::vector<RecordSpan>& records);

// Appends v to out as 4 little-endian bytes.
LUMO2EX_API void PutU32(std::string& out, uint32_t v);

// A remote select request as its text: the requester's hash code, the
// database and table the rows are stored under, the database to select from
// and the select statement, then, when count is not negative, the first row
// and the row count, then, when fields is not null, the field indexes. A
// value holding a comma or a quote is quoted (in double quotes, or single
// ones when it holds a double quote).
LUMO2EX_API std::string BuildNetSelectRequest(int32_t code, const char* recDb, const char* recTable,
                                              const char* db, const char* select, int32_t first = 0,
                                              int32_t count = -1, const char* fields = nullptr);

// The select end reply: database name, zero, table name, zero, the select's
// hash code as a signed 32-bit little-endian number.
LUMO2EX_API std::string BuildSelectEndReply(const char* dbName, const char* tableName, int32_t code);
// Reads a select end reply of length bytes. False when either text has no
// zero within the data or fewer than 4 bytes follow the second zero.
LUMO2EX_API bool ParseSelectEndReply(const char* data, size_t length, std::string& dbName,
                                     std::string& tableName, int32_t& code);

// The field indexes of a remote select: the text split at commas, empty
// entries skipped, quoted entries whole and without their quotes, each entry
// read as a decimal number (as atoi) kept as one byte.
LUMO2EX_API std::vector<uint8_t> ParseFieldList(const char* text);
} // namespace dbnet
