// The LPK3 package format: checksum, directory reading and writing.
#include "lpk3format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "xleafname.h"

namespace
{
// The signature field and the closing '*', as they end every trailer.
const char kTrailerMark[8] = {'L', 'P', 'K', '3', '.', '1', '\0', '*'};
// How much the look-back reads at a time.
constexpr uint64_t kScanChunk = 64 * 1024;

// The checksum of count bytes that stand at index first of an entry,
// folded into result.
void sumInto(uint32_t& result, const signed char* p, size_t count, uint64_t first)
{
    for (size_t k = 0; k < count; ++k)
    {
        const int32_t b = p[k];
        const uint32_t c = static_cast<uint32_t>(first + k) * static_cast<uint32_t>(b);
        result ^= c / 2 + static_cast<uint32_t>(b) + c / 3 + static_cast<uint32_t>(b / 2);
    }
}

// Whether an entry's bytes match its checksum, read a piece at a time.
bool matches(const lpk3::ReadAt& read, const lpk3::Entry& e, std::vector<char>& piece)
{
    uint32_t sum = 0;
    for (uint64_t done = 0; done < e.size;)
    {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), e.size - done));
        if (!read(e.offset + done, piece.data(), n))
            return false;
        sumInto(sum, reinterpret_cast<const signed char*>(piece.data()), n, done);
        done += n;
    }
    return sum == e.checksum;
}

uint32_t readU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void putU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// The directory whose trailer ends at end. A strict reading (a trailer
// found by looking back, which may as well be bytes of a stored file) also
// wants the closing '*', an entry count that matches, every entry inside the
// data area and the entries' bytes to match their checksums.
lpk3::Directory parseAt(const lpk3::ReadAt& read, uint64_t end, bool strict)
{
    using namespace lpk3;
    Directory dir;
    unsigned char trailer[kTrailerSize];
    if (end < kTrailerSize || !read(end - kTrailerSize, trailer, kTrailerSize))
        return dir;
    if (std::memcmp(trailer + 8, kSignature, sizeof kSignature) != 0)
        return dir;
    if (strict && trailer[15] != '*')
        return dir;

    const uint32_t dirSize = readU32(trailer + 4);
    if (dirSize < kTrailerSize || dirSize > end)
    {
        dir.status = Status::Corrupt;
        dir.error = "directory size " + std::to_string(dirSize) + " does not fit the file";
        return dir;
    }
    const uint64_t dataEnd = end - dirSize;
    const uint32_t listSize = dirSize - kTrailerSize;
    std::vector<unsigned char> list(listSize);
    if (listSize && !read(dataEnd, list.data(), listSize))
    {
        dir.status = Status::Corrupt;
        dir.error = "directory cannot be read";
        return dir;
    }

    uint32_t pos = 0;
    uint32_t walked = 0;
    while (pos < listSize)
    {
        if (listSize - pos <= kEntryFixedSize)
        {
            dir.status = Status::Corrupt;
            dir.error = "entry at " + std::to_string(pos) + " is cut short";
            dir.entries.clear();
            return dir;
        }
        const unsigned char* fixed = list.data() + pos;
        const auto* name = reinterpret_cast<const char*>(fixed + kEntryFixedSize);
        const size_t room = listSize - pos - kEntryFixedSize;
        const void* nameEnd = std::memchr(name, 0, room);
        if (!nameEnd)
        {
            dir.status = Status::Corrupt;
            dir.error = "name at " + std::to_string(pos) + " does not end inside the directory";
            dir.entries.clear();
            return dir;
        }
        const size_t nameLength = static_cast<const char*>(nameEnd) - name;
        pos += kEntryFixedSize + static_cast<uint32_t>(nameLength) + 1;
        ++walked;

        Entry e;
        e.size = readU32(fixed);
        e.offset = readU32(fixed + 4);
        e.checksum = readU32(fixed + 8);
        for (int i = 0; i < 3; ++i)
            e.reserved[i] = readU32(fixed + 12 + 4 * i);
        if (static_cast<uint64_t>(e.offset) + e.size > dataEnd)
        {
            ++dir.rejected;
            continue;
        }
        std::string key = nameKey(name);
        if (key.empty())
        {
            ++dir.rejected;
            continue;
        }
        dir.entries[std::move(key)] = e;
    }
    dir.status = Status::Ok;
    dir.start = dataEnd;
    dir.end = end;
    if (!strict)
        return dir;

    if (walked != readU32(trailer) || dir.rejected)
        return Directory();
    // Entries whose bytes were being replaced when the writer stopped are
    // dropped; a directory none of whose stored bytes match is not this
    // package's.
    size_t matched = 0, checked = 0;
    std::vector<char> piece(1 << 20);
    for (auto it = dir.entries.begin(); it != dir.entries.end();)
    {
        const Entry& e = it->second;
        if (e.size == 0)
        {
            ++it;
            continue;
        }
        ++checked;
        if (matches(read, e, piece))
        {
            ++matched;
            ++it;
        }
        else
            it = dir.entries.erase(it);
    }
    if (checked && !matched)
        return Directory();
    return dir;
}

// The last trailer before the end of the file whose directory reads whole.
lpk3::Directory lookBack(const lpk3::ReadAt& read, uint64_t fileSize)
{
    std::vector<char> window;
    uint64_t hi = fileSize;
    while (hi >= sizeof kTrailerMark)
    {
        const uint64_t lo = hi > kScanChunk ? hi - kScanChunk : 0;
        window.resize(hi - lo);
        if (!read(lo, window.data(), window.size()))
            break;
        for (uint64_t q = hi - sizeof kTrailerMark + 1; q-- > lo;)
        {
            const uint64_t end = q + sizeof kTrailerMark;
            if (q < 8 || end >= fileSize || std::memcmp(window.data() + (q - lo), kTrailerMark, sizeof kTrailerMark) != 0)
                continue;
            lpk3::Directory dir = parseAt(read, end, true);
            if (dir.status == lpk3::Status::Ok)
            {
                dir.recovered = true;
                return dir;
            }
        }
        if (lo == 0)
            break;
        // The next window overlaps this one by a mark less one byte, so a
        // mark across the border is seen once.
        hi = lo + sizeof kTrailerMark - 1;
    }
    return lpk3::Directory();
}
} // namespace

namespace lpk3
{
uint32_t checksum(const void* bytes, size_t size)
{
    uint32_t result = 0;
    sumInto(result, static_cast<const signed char*>(bytes), size, 0);
    return result;
}

std::string nameKey(const char* name)
{
    return xleafname::key(name);
}

Directory readDirectory(const ReadAt& read, uint64_t fileSize)
{
    Directory dir = parseAt(read, fileSize, false);
    if (dir.status == Status::Ok)
        return dir;
    Directory earlier = lookBack(read, fileSize);
    return earlier.status == Status::Ok ? earlier : dir;
}

uint64_t directorySize(const std::map<std::string, Entry>& entries)
{
    uint64_t size = kTrailerSize;
    for (const auto& [name, e] : entries)
        size += kEntryFixedSize + name.size() + 1;
    return size;
}

std::string encodeDirectory(const std::map<std::string, Entry>& entries)
{
    std::string out;
    out.reserve(directorySize(entries));
    for (const auto& [name, e] : entries)
    {
        putU32(out, e.size);
        putU32(out, e.offset);
        putU32(out, e.checksum);
        for (uint32_t r : e.reserved)
            putU32(out, r);
        out.append(name);
        out.push_back('\0');
    }
    const uint32_t size = static_cast<uint32_t>(out.size() + kTrailerSize);
    putU32(out, static_cast<uint32_t>(entries.size()));
    putU32(out, size);
    out.append(kTrailerMark, sizeof kTrailerMark);
    return out;
}
} // namespace lpk3
