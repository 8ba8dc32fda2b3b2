#pragma once
// A writer of small Jet 4 database files, for tests: a catalogue, one page
// of column definitions per table, the rows on data pages, and index
// definitions (without their tree pages; readers that scan the table do not
// need them). Long values up to 1 KiB stay inside their row, larger ones
// take a page of their own, so a long value and a row must each fit one
// page. Names and texts are GBK; the file holds them as UTF-16.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace jetfixture
{
// The Jet column type codes.
enum class Type : uint8_t
{
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    Ole = 0x0B,
    Memo = 0x0C,
    ReplicationId = 0x0F,
    Numeric = 0x10
};

struct Column
{
    std::string name;
    Type type = Type::Long;
    uint16_t length = 0;    // Text: the most characters a value may hold; Binary: bytes
    uint8_t precision = 18; // Numeric
    uint8_t scale = 0;      // Numeric
};

struct Null
{
};
// Boolean: bool. Byte, Integer, Long: int64_t. Currency: int64_t in
// ten-thousandths. Single, Double, DateTime (an OLE date): double.
// Text, Memo: GBK text. Binary, Ole: bytes. ReplicationId: 16 bytes.
// Numeric: decimal text ("-12.50"), scaled to the column's scale.
using Value = std::variant<Null, bool, int64_t, double, std::string>;

struct Index
{
    std::string name;
    std::vector<std::string> columns; // in key order
    bool unique = false;
    bool primary = false;
};

struct Table
{
    std::string name;
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    std::vector<Index> indexes;
};

// The bytes of the file. Throws std::invalid_argument for what the format
// or this writer cannot hold (a value of the wrong kind, a text longer than
// its column, a row larger than a page, an index over an unknown column).
std::vector<uint8_t> Write(const std::vector<Table>& tables);

// Writes the file (a GBK name); false with the reason in error.
bool WriteFile(const std::string& path, const std::vector<Table>& tables, std::string& error);
} // namespace jetfixture
