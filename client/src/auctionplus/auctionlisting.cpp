// The listing readers check every length against the bytes given before
// they read; the rows are written column by column.
#include "auctionlisting.h"

#include <cstring>

#include "tbdata.h"

namespace ksc::auction
{
bool ReadListing(const char* data, size_t size, size_t& at, Listing& out)
{
    // Testing at > size first keeps size - at from wrapping below zero; the fixed bytes must all
    // be there before the length at offset 20 is read.
    if (!data || at > size || size - at < kFixedBytes)
        return false;
    const char* p = data + at;
    const int32_t length = ReadLe<int32_t>(p + 20);
    // The check above left at least kFixedBytes, so this subtraction cannot wrap either. With 60
    // bytes from at, a length of 4 passes and 5 fails.
    if (length < 0 || size - at - kFixedBytes < static_cast<size_t>(length))
        return false;
    const size_t l = static_cast<size_t>(length);
    out.id = ReadLe<int64_t>(p);
    out.field1 = ReadLe<int64_t>(p + 8);
    out.entry = ReadLe<int32_t>(p + 16);
    // A view, not a copy: it is valid only as long as the message bytes are.
    out.item = std::string_view(p + 24, l);
    out.field8 = ReadLe<int32_t>(p + 24 + l);
    out.field11 = ReadLe<int32_t>(p + 28 + l);
    out.field12 = ReadLe<int32_t>(p + 32 + l);
    out.field13 = ReadLe<int64_t>(p + 36 + l);
    out.field15 = ReadLe<int64_t>(p + 44 + l);
    out.field16 = ReadLe<int32_t>(p + 52 + l);
    at += kFixedBytes + l;
    return true;
}

bool ReadBatchHead(const char* data, size_t size, BatchHead& out)
{
    if (!data || size < 8)
        return false;
    out.count = ReadLe<int32_t>(data);
    out.more = ReadLe<int32_t>(data + 4);
    return true;
}

bool ApplyListing(const char* table, const Listing& listing)
{
    TBDATA::CDBRow row(kGoodsDb, table, 0, &listing.id, 1);
    if (!row.IsValid())
        return false;
    row.SetBigInt(1, listing.field1);
    row.SetInt(3, listing.entry);
    row.SetBinary(4, listing.item.data(), static_cast<int32_t>(listing.item.size()));
    row.SetInt(8, listing.field8);
    row.SetInt(11, listing.field11);
    row.SetInt(12, listing.field12);
    row.SetBigInt(13, listing.field13);
    row.SetBigInt(15, listing.field15);
    row.SetInt(16, listing.field16);
    row.Update();
    return true;
}

int ApplyListings(const char* table, const char* data, size_t size, size_t at, int32_t count)
{
    int read = 0;
    Listing listing;
    // The bytes bound the loop whatever count says: with size 120, at 8, count 1000 and empty
    // items, two records of 56 bytes are read, the third read fails and the answer is 2. A count
    // of 0 or below reads nothing.
    for (int32_t i = 0; i < count && ReadListing(data, size, at, listing); ++i)
    {
        ++read;
        // The result is not looked at, so a listing whose row cannot be had still counts as read.
        ApplyListing(table, listing);
    }
    return read;
}

bool ApplyField16(const char* table, const char* data, size_t size)
{
    if (!data || size < 12)
        return false;
    const int64_t id = ReadLe<int64_t>(data);
    TBDATA::CDBRow row(kGoodsDb, table, 0, &id, 0);
    if (!row.IsValid())
        return false;
    row.SetInt(16, ReadLe<int32_t>(data + 8));
    row.Update();
    return true;
}
} // namespace ksc::auction
