// The byte forms of the database network messages (dbnetmsg.h).
#include "dbnetmsg.h"

#include <cstdlib>
#include <cstring>

#include "textsplit.h"

namespace dbnet
{
namespace
{
// Converts database network messages to and from bytes and text, working only on the arguments
// passed in and keeping nothing between calls. Binary numbers travel as four little-endian bytes,
// put together and taken apart with shifts, so neither the host's byte order nor the alignment of
// the data matters. This reader has no length to check against, so its callers make sure four
// bytes are there before they call it.
uint32_t u32At(const char* p)
{
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
} // namespace

bool ParseRowArrayBuf(const char* data, size_t length, std::vector<RecordSpan>& records)
{
    records.clear();
    if (!data || length < 4)
        return false;
    const uint32_t count = u32At(data);
    // The lengths alone must fit before any of them is read.
    if ((length - 4) / 4 < count)
        return false;
    // Dividing in the check above, instead of multiplying count, keeps a huge count from
    // overflowing. A count of 3 needs at least 16 bytes, and the first record then starts at
    // offset 16.
    size_t offset = 4 + 4 * size_t(count);
    size_t left = length - offset;
    records.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t size = u32At(data + 4 + 4 * size_t(i));
        // Comparing with the bytes left cannot wrap, as offset + size could. With length 20 and
        // sizes 5 and 4, the records start at 12 with 8 bytes left; the first leaves 3, so the
        // second fails the whole buffer.
        if (size > left)
        {
            records.clear();
            return false;
        }
        records.push_back({offset, size});
        offset += size;
        left -= size;
    }
    return true;
}

void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

namespace
{
void appendValue(std::string& out, const char* text)
{
    // A null text is written as an empty value, so the values after it keep their places between
    // the commas.
    const std::string value(text ? text : "");
    if (!out.empty())
        out.push_back(',');
    if (value.find_first_of(",\"'") == std::string::npos)
    {
        out += value;
        return;
    }
    const char quote = value.find('"') == std::string::npos ? '"' : '\'';
    out.push_back(quote);
    out += value;
    out.push_back(quote);
}
} // namespace

std::string BuildNetSelectRequest(int32_t code, const char* recDb, const char* recTable, const char* db,
                                  const char* select, int32_t first, int32_t count, const char* fields)
{
    std::string out = std::to_string(code);
    for (const char* value : {recDb, recTable, db, select})
        appendValue(out, value);
    // With fields given, first and count are written even when count is negative, so that the
    // field list keeps its position: defaults and fields "1,2" end the text in ,0,-1,"1,2".
    if (count < 0 && !fields)
        return out;
    out += "," + std::to_string(first) + "," + std::to_string(count);
    if (fields)
        appendValue(out, fields);
    return out;
}

std::string BuildSelectEndReply(const char* dbName, const char* tableName, int32_t code)
{
    std::string out(dbName ? dbName : "");
    out.push_back('\0');
    out.append(tableName ? tableName : "");
    out.push_back('\0');
    PutU32(out, uint32_t(code));
    return out;
}

bool ParseSelectEndReply(const char* data, size_t length, std::string& dbName, std::string& tableName,
                         int32_t& code)
{
    if (!data)
        return false;
    const char* end = data + length;
    const char* first = static_cast<const char*>(std::memchr(data, 0, length));
    if (!first)
        return false;
    // When the first zero is the last byte, this search covers zero bytes and finds nothing, so
    // the reply is refused.
    const char* second = static_cast<const char*>(std::memchr(first + 1, 0, size_t(end - (first + 1))));
    if (!second || end - (second + 1) < 4)
        return false;
    // The outputs are written only after every check has passed; a refused reply leaves the
    // caller's values as they were.
    dbName.assign(data, first);
    tableName.assign(first + 1, second);
    code = int32_t(u32At(second + 1));
    return true;
}

std::vector<uint8_t> ParseFieldList(const char* text)
{
    std::vector<std::string> tokens;
    SplitQuotedAnyOfStd(text, ",", tokens, true);
    std::vector<uint8_t> fields;
    fields.reserve(tokens.size());
    // An entry without a leading number becomes 0, and only the low eight bits are kept, so 258
    // becomes 2.
    for (const std::string& token : tokens)
        fields.push_back(uint8_t(std::strtol(token.c_str(), nullptr, 10)));
    return fields;
}
} // namespace dbnet
