// The forms of update records. The readers split views of their input; the
// traces of the exchange (levels 430 steps, 431 leaving) are built only when
// the trace service would write them, so a long list costs no formatting
// when they are off.
#include "dbupdata.h"

#include <charconv>
#include <iterator>
#include <cstring>

#include "ixprobe.h"

namespace ksc::dbup
{
namespace
{
// Converts update records and the update record list to and from their texts. Records travel
// through packdata and unpackdata; the list has a file form, cut by line feeds, and a memory form,
// cut by zeros. Both list forms leave the keys of a head to DataText and ParseDataText, and
// numbers are read by Decimal throughout. No state is kept between calls, so what a call clears,
// replaces or appends to in the caller's containers is part of its contract.
constexpr unsigned kStep = 430;
constexpr unsigned kLeave = 431;

// Asks for both levels once, when a function starts, so a long list doesn't query the service for
// each element. Arguments are still evaluated when a level is off, which is why calls that build a
// string with z stand behind their own test of steps or leaving.
struct Tracer
{
    ixprobe* probe = ixprobe::getInstance();
    bool steps = probe->isLevelOn(kStep) != 0;
    bool leaving = probe->isLevelOn(kLeave) != 0;

    template <class... A> void step(const char* format, A... args) const
    {
        if (steps)
            probe->traceLevel(kStep, format, args...);
    }
    template <class... A> void leave(const char* format, A... args) const
    {
        if (leaving)
            probe->traceLevel(kLeave, format, args...);
    }
};

// The pieces of text between the separators (the character sep); runs of
// separators count as one and give no empty piece at either end.
template <class F> void forEachPiece(std::string_view text, char sep, F&& f)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end)
    {
        // Skipping the whole run here is what folds separators: ";;a;b;" gives "a" and "b".
        while (p < end && *p == sep)
            ++p;
        if (p == end)
            return;
        // p is below end here, so the search length is never zero. The piece passed on is a view
        // into text and lives only as long as the text does.
        const char* stop = static_cast<const char*>(std::memchr(p, sep, size_t(end - p)));
        if (!stop)
            stop = end;
        // The callback returns false to stop the walk early.
        if (!f(std::string_view(p, size_t(stop - p))))
            return;
        p = stop;
    }
}

// Up to max pieces; false when there are more.
template <size_t N> bool piecesOf(std::string_view text, char sep, std::string_view (&out)[N], size_t& n)
{
    n = 0;
    bool fits = true;
    forEachPiece(text, sep,
                 [&](std::string_view piece)
                 {
                     // Only a piece beyond the last slot proves there are too many. Too few pieces
                     // still give true, so callers must compare n as well: with two slots "a:b:c"
                     // gives false, while "a" gives true with n at 1.
                     if (n == N)
                     {
                         fits = false;
                         return false;
                     }
                     out[n++] = piece;
                     return true;
                 });
    return fits;
}

// A view as a text for a %s of the trace service.
std::string z(std::string_view v)
{
    // A view has no ending zero, so %s needs this copy. The temporary lives to the end of the full
    // expression, long enough for a c_str() used within the same call.
    return std::string(v);
}

void appendDecimal(std::string& out, int32_t v)
{
    // The longest value, "-2147483648", takes 11 characters, so the conversion can't run out of
    // room. to_chars writes no ending zero, hence the append by length.
    char buf[16];
    out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}
} // namespace

int32_t Decimal(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t value = 0;
    // Below 2^60 one more digit gives at most about 1.15e19, which still fits 64 bits. Above it
    // the digits are walked but no longer added, so a long run of digits can't overflow.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < (uint64_t(1) << 60))
            value = value * 10 + uint64_t(text[i] - '0');
    // Negating in unsigned arithmetic is defined for every value: for "-1", 0 - 1 sets all 64 bits
    // and the low 32 read as -1. "4294967297" gives 1.
    return static_cast<int32_t>(static_cast<uint32_t>(negative ? 0 - value : value));
}

// Cuts three levels deep: records at ';', head and values at ':', then both of these at ','.
// "db,tb,0:5,7;" gives one record with the values 5 and 7. The last record needs no closing ';'.
int unpackdata(std::string_view text, std::vector<DbUpData>& data)
{
    const Tracer t;
    if (t.steps)
        t.step("unpackdata(String& s,vector<DbUpData>& data)对数据%s解包\n", z(text).c_str());
    int taken = 0;
    forEachPiece(text, ';',
                 [&](std::string_view record)
                 {
                     if (t.steps)
                         t.step("分析sp1:%s\n", z(record).c_str());
                     std::string_view parts[2], head[3];
                     size_t n = 0;
                     // Returning true drops this record only; the walk goes on with the next one.
                     if (!piecesOf(record, ':', parts, n) || n != 2)
                         return true;
                     if (t.steps)
                         t.step("分析sp2_0:%s\n", z(parts[0]).c_str());
                     if (!piecesOf(parts[0], ',', head, n) || n != 3)
                         return true;
                     DbUpData d;
                     d.dbName = head[0];
                     d.tbName = head[1];
                     d.index = Decimal(head[2]);
                     t.step("分析后得到库名:%s,表名:%s,索引:%i\n", d.dbName.c_str(), d.tbName.c_str(), d.index);
                     if (t.steps)
                         t.step("分析sp2_1:%s\n", z(parts[1]).c_str());
                     forEachPiece(parts[1], ',',
                                  [&](std::string_view v)
                                  {
                                      // A value without digits isn't dropped: it is stored as 0.
                                      d.values.push_back(Decimal(v));
                                      t.step("数据:%i\n", d.values.back());
                                      return true;
                                  });
                     // Reached by a record such as "db,tb,0:,", whose second part holds nothing
                     // but separators.
                     if (d.values.empty())
                         return true;
                     t.step("数据条数:%i\n", static_cast<int>(d.values.size()));
                     data.push_back(std::move(d));
                     ++taken;
                     return true;
                 });
    t.leave("退出unpackdata()解包结果:%i\n", taken);
    return taken;
}

// Names are written as they are, so they must hold no ',', ':' or ';' if unpackdata is to read the
// record back. A record without values becomes "db,tb,0:;", which unpackdata skips.
void packdata(const std::vector<DbUpData>& data, std::string& text)
{
    const Tracer t;
    t.step("packdata(vector<DbUpData>& data,String& s)对数据打包,有%i条数据\n", static_cast<int>(data.size()));
    text.clear();
    for (const DbUpData& d : data)
    {
        t.step("库名:%s,表名:%s,索引:%i\n", d.dbName.c_str(), d.tbName.c_str(), d.index);
        text += d.dbName;
        text += ',';
        text += d.tbName;
        text += ',';
        appendDecimal(text, d.index);
        text += ':';
        for (size_t i = 0; i < d.values.size(); ++i)
        {
            t.step("数据:%i\n", d.values[i]);
            if (i)
                text += ',';
            appendDecimal(text, d.values[i]);
        }
        text += ';';
    }
    t.leave("退出packdata()对数据结果:%s\n", text.c_str());
}

// Adds to into without clearing it; a key already there gets the new hash code. Callers that want
// a replacement clear the map first.
void ParseDataText(std::string_view text, Keys& into, Keys* spare)
{
    const Tracer t;
    if (t.steps)
        t.step("ExpDbUpInfo::write_content() out:%s\n", z(text).c_str());
    bool haveKey = false;
    int32_t key = 0;
    size_t at = 0;
    for (;;)
    {
        const size_t semicolon = text.find(';', at);
        // An empty piece ends the reading, unlike in forEachPiece: "1;2;;3;4;" gives only key 1
        // with 2.
        if (semicolon == std::string_view::npos || semicolon == at)
            return;
        const int32_t value = Decimal(text.substr(at, semicolon - at));
        at = semicolon + 1;
        if (!haveKey)
        {
            key = value;
            haveKey = true;
            t.step("ExpDbUpInfo::write_content() HasData.first:%i\n", key);
            continue;
        }
        // Keys come in ascending order in what this system writes: the end is
        // the place to look first.
        auto place = into.end();
        // With keys 3 and 7 present and 5 coming in, the last key isn't below 5, so lower_bound
        // finds 7 and the new element goes in before it.
        if (!into.empty() && !(std::prev(place)->first < key))
            place = into.lower_bound(key); // an element, as the last one is not below key
        if (place != into.end() && place->first == key)
            place->second = value;
        else if (spare && !spare->empty())
        {
            // Taking a node out and giving it a new key and value saves an allocation. The key may
            // be changed only while the node is outside a map.
            auto node = spare->extract(spare->begin());
            node.key() = key;
            node.mapped() = value;
            into.insert(place, std::move(node));
        }
        else
            into.emplace_hint(place, key, value);
        haveKey = false;
        t.step("ExpDbUpInfo::write_content() HasData.second:%i\n", value);
    }
}

// Keys 1 and 2 with the codes 10 and -5 give "1;10;2;-5;"; no keys give an empty text.
// ParseDataText reads this back.
std::string DataText(const Keys& keys)
{
    const Tracer t;
    std::string out;
    for (const auto& [key, hash] : keys)
    {
        t.step("ExpDbUpInfo::read_content() HasData.first:%i\n", key);
        t.step("ExpDbUpInfo::read_content() HasData.second:%i\n", hash);
        appendDecimal(out, key);
        out += ';';
        appendDecimal(out, hash);
        out += ';';
    }
    t.step("ExpDbUpInfo::read_content() out:%s\n", out.c_str());
    return out;
}

std::string FoldLineEnds(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // Only a carriage return directly before a line feed is dropped. A lone one stays, so of two
    // before a line feed the first is kept.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            out += bytes[i];
    return out;
}

bool ReadRecordLines(std::string_view text, Records& into,
                     const std::function<void(std::string_view line)>& onStray)
{
    Keys* data = nullptr; // the head waiting for its data line
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        // After a last line without a line feed this is one past the end, which the loop condition
        // takes as finished.
        at = end + 1;
        if (line.size() > kMaxLineLength)
            return false;
        if (line.empty())
            continue;
        // Tested before the ".mdb" search, so the line after a head is its data whatever it holds.
        if (data)
        {
            ParseDataText(line, *data);
            data = nullptr;
        }
        else if (line.find(".mdb") != std::string_view::npos)
        {
            // Map elements don't move when others are added, so the pointer stays good until the
            // data line comes. Clearing makes the later of two equal heads win; a head at the end
            // of the text stays in the list without keys.
            data = &into[std::string(line)];
            data->clear();
        }
        else if (onStray)
            onStray(line);
    }
    return true;
}

bool RecordFileText(const Records& records, std::string& out)
{
    const Tracer t;
    out.clear();
    for (const auto& [head, keys] : records)
    {
        if (keys.empty())
            continue;
        const std::string line = DataText(keys);
        // On false, out already holds the heads before this one, so the caller must not use it.
        if (head.size() > kMaxLineLength || line.size() > kMaxLineLength)
        {
            ixprobe::getInstance()->traceLevel(432, "ExpDbUpInfo::write_to_file: %s holds more keys than a line "
                                                    "of the file takes, nothing written\n",
                                               head.c_str());
            return false;
        }
        t.step("文件写入数据: first:%s second:%s\n", head.c_str(), line.c_str());
        out += head;
        out += '\n';
        out += line;
        out += '\n';
    }
    return true;
}

// Unlike the file form this keeps heads without keys: their empty data text still has its own
// zero, so head and data stay in step for a reader that goes by position.
std::string MemoryForm(const Records& records)
{
    std::string out;
    for (const auto& [head, keys] : records)
    {
        out += head;
        out += '\0';
        out += DataText(keys);
        out += '\0';
    }
    return out;
}

void ReadMemoryForm(std::string_view bytes, Records& into)
{
    const Tracer t;
    // The keys of the list replaced are taken apart for their nodes: a
    // client reads its server's list at every update, mostly the same size.
    Keys spare;
    // Must run before into is cleared, which would free the nodes. merge leaves behind keys that
    // spare already holds; those are freed with the clear.
    for (auto& [head, keys] : into)
        spare.merge(keys);
    into.clear();
    Keys* data = nullptr;
    size_t at = 0;
    while (at < bytes.size())
    {
        size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view piece = bytes.substr(at, end - at);
        at = end + 1;
        if (!data)
        {
            if (t.steps)
                t.step("read_from_mem shead:%s\n", z(piece).c_str());
            // If a head comes twice, the clear makes the later one count. A last head with no
            // piece after it stays without keys.
            data = &into[std::string(piece)];
            data->clear();
            continue;
        }
        if (t.steps)
            t.step("read_from_mem s:%s\n", z(piece).c_str());
        // New keys use up the nodes in spare first and allocate only when it is empty.
        ParseDataText(piece, *data, &spare);
        data = nullptr;
    }
    if (t.leaving)
        t.leave("退出ExpDbUpInfo::read_from_mem() 根据mem写入HasData:%s\n",
                z(bytes.substr(0, bytes.find('\0'))).c_str());
}

bool SplitHead(std::string_view head, std::string& dbName, std::string& tbName, int32_t& index)
{
    const Tracer t;
    if (t.steps)
        t.step("split_to_data() 把v:%s分解成库.表.索引\n", z(head).c_str());
    const size_t first = head.find(' ');
    // Passes a failed first search on, so first + 1 is never computed from npos.
    const size_t second = first == std::string_view::npos ? first : head.find(' ', first + 1);
    // Refuses a blank in front and two blanks in a row, both of which would give an empty name.
    // For "db tb 3" first is 2 and second is 5. The three results are left untouched when this
    // fails.
    bool ok = second != std::string_view::npos && first > 0 && second > first + 1;
    if (ok)
    {
        dbName = head.substr(0, first);
        tbName = head.substr(first + 1, second - first - 1);
        index = Decimal(head.substr(second + 1));
        t.step("split_to_data dbname:%s\n", dbName.c_str());
        t.step("split_to_data tbname:%s\n", tbName.c_str());
        t.step("split_to_data index:%i\n", index);
    }
    t.leave("退出split_to_data() 分解成库.表.索引:%i\n", ok ? 1 : 0);
    return ok;
}

// The reverse of SplitHead as long as neither name holds a blank; with one, the cuts would fall
// elsewhere.
std::string HeadOf(std::string_view dbName, std::string_view tbName, int32_t index)
{
    std::string head(dbName);
    head += ' ';
    head += tbName;
    head += ' ';
    appendDecimal(head, index);
    return head;
}
} // namespace ksc::dbup
