#pragma once
// Update records: which rows of one table a client wants (DbUpData), their
// text form that travels in "UpdateData", and the three forms the update
// record list takes (the record file "ExpDbUp.ini", its memory form sent as
// "CompareDb", the data text of one head). Plain data in, plain data out:
// nothing here needs the runtime or the database, so the fuzz targets read
// exactly this code.
//
// Every form comes from the network or from disk. The readers walk views
// of the bytes they were given and never past them; malformed pieces are
// skipped, the rest is read.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The rows of one table whose key column holds one of the values.
struct DbUpData
{
    std::string dbName;
    std::string tbName;
    int32_t index = 0;
    std::vector<int32_t> values;

    bool operator==(const DbUpData&) const = default;
};

namespace ksc::dbup
{
// The update record list: head ("database table index") to key to the
// row's hash code, both in ascending order.
using Keys = std::map<int32_t, int32_t>;
using Records = std::map<std::string, Keys>;

// The decimal conversion of the forms: leading blanks skipped, an optional
// sign, digits up to the first other character; no digits give 0. Values
// beyond 32 bits keep their low 32 bits.
int32_t Decimal(std::string_view text);

// The text form: "db,table,index:v1,v2;" per record. Records that do not
// read as exactly two parts at ':', three head parts at ',' and at least one
// value are skipped. Appends to data; the number of records taken.
int unpackdata(std::string_view text, std::vector<DbUpData>& data);
// Replaces text by the text form of the records.
void packdata(const std::vector<DbUpData>& data, std::string& text);

// A data text ("key;hash;key;hash;") into keys: pieces before each ';',
// alternating key and hash code; it stops at the end, at a text without ';'
// or at an empty piece; a key without a hash code is dropped.
// New keys take their nodes from spare when it has any.
void ParseDataText(std::string_view text, Keys& into, Keys* spare = nullptr);
// The data text of the keys, in key order.
std::string DataText(const Keys& keys);

// The longest line the record file reader takes; a longer one ends the
// reading.
inline constexpr size_t kMaxLineLength = 10239;
// CRLF read as one line feed, as a file is read in text mode.
std::string FoldLineEnds(std::string_view bytes);
// The record file (its bytes with line ends folded): empty lines skipped, a
// line holding ".mdb" a head whose next non-empty line is its data (the head
// replaced by what that line holds); a line in head position without ".mdb"
// goes to onStray and is skipped. False when a line over kMaxLineLength
// ended the reading (what came before it is kept).
bool ReadRecordLines(std::string_view text, Records& into,
                     const std::function<void(std::string_view line)>& onStray);
// The record file's text: head line and data line per head, each ended by
// a line feed. Ours: heads without keys are left out (their empty data line
// would make the next head their data when the file is read), and a list
// with a line the reader would not take (over kMaxLineLength) gives false,
// so that no file is written that reads back short.
bool RecordFileText(const Records& records, std::string& text);

// The memory form: head, NUL, data text, NUL for each head.
std::string MemoryForm(const Records& records);
// Reads a memory form into records (which it replaces): the bytes cut at
// every NUL, the pieces taken by position as head and data text; an empty
// piece is an empty text, so a head whose data text is empty gets no keys.
// Bytes after the last NUL are a last piece.
void ReadMemoryForm(std::string_view bytes, Records& into);

// A head as database, table and index: the first piece before a blank, the
// second up to the next blank, the decimal number after it. False when the
// head has not two blanks or a name is empty.
bool SplitHead(std::string_view head, std::string& dbName, std::string& tbName, int32_t& index);
std::string HeadOf(std::string_view dbName, std::string_view tbName, int32_t index);
} // namespace ksc::dbup
