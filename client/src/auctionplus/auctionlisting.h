#pragma once
// Auction listings as the auction service sends them, and their rows in the
// goods database ("Auction", "AuctionSearch" of k_g_goods.mdb).
//
// A listing record, little-endian: id (64), column 1 (64), item entry id
// (32), L (32), L bytes of packed item, columns 8, 11, 12 (32 each), 13, 15
// (64 each), 16 (32): 56 + L bytes. A batch: count n (32), more flag (32),
// then n records back to back.
//
// L comes from the network: a negative L, or one that runs past the data,
// ends the reading of the message; nothing from that record on is written.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace ksc::auction
{
inline constexpr char kGoodsDb[] = "k_g_goods.mdb";
inline constexpr char kAuction[] = "Auction";
inline constexpr char kAuctionSearch[] = "AuctionSearch";
inline constexpr size_t kFixedBytes = 56;

// A little-endian integer of the service's messages (p holds sizeof(T)
// bytes).
template <class T> T ReadLe(const char* p)
{
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<U>(static_cast<U>(static_cast<uint8_t>(p[i])) << (8 * i));
    return static_cast<T>(v);
}

struct Listing
{
    int64_t id = 0;
    int64_t field1 = 0;
    int32_t entry = 0;
    std::string_view item; // within the message
    int32_t field8 = 0;
    int32_t field11 = 0;
    int32_t field12 = 0;
    int64_t field13 = 0;
    int64_t field15 = 0;
    int32_t field16 = 0;
};

// The record at data[at]; at moves past it. False when the bytes left do
// not hold a whole record (at stays).
bool ReadListing(const char* data, size_t size, size_t& at, Listing& out);

struct BatchHead
{
    int32_t count = 0;
    int32_t more = 0;
};
// False for fewer than 8 bytes.
bool ReadBatchHead(const char* data, size_t size, BatchHead& out);

// Writes the listing into its row of table (made when absent) and tells the
// table's listeners; false when the row cannot be had.
bool ApplyListing(const char* table, const Listing& listing);
// Reads up to count records from data[at] and applies each; stops at the
// first record that is not whole. The number of records read.
int ApplyListings(const char* table, const char* data, size_t size, size_t at, int32_t count);
// "SetAuctionData2": column 16 of the listing's row when the row exists.
// False when it does not, or for fewer than 12 bytes.
bool ApplyField16(const char* table, const char* data, size_t size);
} // namespace ksc::auction
