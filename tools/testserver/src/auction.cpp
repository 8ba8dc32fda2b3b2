// The auction service's side of the test server: the client announces its
// role and is told the service's state and clock; lists of listings go out
// page by page ("SetAuctionDataList", "SetAuctionSearchDataList",
// "SendMyAuction", "SendMyJoinAuction"), each follow-up asking for the next
// page with the page size it carries; one listing, and the settings.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "testgameserver.h"

namespace testserver
{
namespace
{
template <class T> void putLe(std::string& out, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<char>(static_cast<std::make_unsigned_t<T>>(value) >> (8 * i)));
}
} // namespace

std::string AuctionRecord(const AuctionListing& l)
{
    std::string out;
    putLe(out, l.id);
    putLe(out, l.field1);
    putLe(out, l.entry);
    putLe(out, static_cast<int32_t>(l.item.size()));
    out += l.item;
    putLe(out, l.field8);
    putLe(out, l.field11);
    putLe(out, l.field12);
    putLe(out, l.field13);
    putLe(out, l.field15);
    putLe(out, l.field16);
    return out;
}

std::string AuctionBatch(const std::vector<AuctionListing>& listings, int32_t more)
{
    std::string out;
    putLe(out, static_cast<int32_t>(listings.size()));
    putLe(out, more);
    for (const AuctionListing& l : listings)
        out += AuctionRecord(l);
    return out;
}

std::vector<AuctionDesk::Answer> AuctionDesk::page(const std::string& kind, const std::string& reply, size_t count)
{
    const std::vector<AuctionListing>& all = m_options.listings;
    size_t& at = m_cursor[kind];
    if (at >= all.size())
        at = 0;
    std::vector<AuctionListing> part;
    for (; part.size() < count && at < all.size(); ++at)
        part.push_back(all[at]);
    const int32_t more = at < all.size() ? 1 : 0;
    if (!more)
        m_cursor.erase(kind);
    return {{reply, AuctionBatch(part, more)}};
}

std::vector<AuctionDesk::Answer> AuctionDesk::Call(const std::string& function, const std::string& data)
{
    if (function == "RequestService")
    {
        if (data.size() < 8)
            return {};
        uint64_t role = 0;
        for (int i = 7; i >= 0; --i)
            role = role << 8 | static_cast<uint8_t>(data[static_cast<size_t>(i)]);
        m_roleId = static_cast<int64_t>(role);
        std::string state;
        putLe(state, m_options.state);
        putLe(state, m_options.clock);
        return {{"ServiceState", state}};
    }
    // A request text ends at its zero.
    const std::string text = data.substr(0, data.find('\0'));
    if (function == "SyncAuctionList" || function == "FindAuction")
    {
        m_lastSearch = function == "FindAuction" ? "SetAuctionSearchDataList" : "SetAuctionDataList";
        m_cursor.erase(m_lastSearch);
        return page(m_lastSearch, m_lastSearch, m_options.firstPage);
    }
    if (function == "FindAuctionData")
    {
        if (!m_cursor.count(m_lastSearch))
            return {};
        return page(m_lastSearch, m_lastSearch, static_cast<size_t>(std::max(1, std::atoi(text.c_str()))));
    }
    if (function == "SendMyAuction" || function == "SendMyJoinAuction")
    {
        // A call while a list runs is its follow-up; otherwise a new list.
        const bool follow = m_cursor.count(function) > 0;
        return page(function, function,
                    follow ? static_cast<size_t>(std::max(1, std::atoi(text.c_str()))) : m_options.firstPage);
    }
    if (function == "SyncAuction")
    {
        const int64_t id = std::strtoll(text.c_str(), nullptr, 10);
        for (const AuctionListing& l : m_options.listings)
            if (l.id == id)
                return {{"SetAuctionData", AuctionRecord(l)}};
        return {};
    }
    if (function == "RequestConfig")
    {
        std::vector<Answer> out;
        for (const auto& [name, value] : m_options.config)
        {
            std::string d = name + std::string(1, '\0');
            char bytes[4];
            std::memcpy(bytes, &value, 4);
            d.append(bytes, 4);
            out.push_back({"SetConfig", d});
        }
        return out;
    }
    return {};
}
} // namespace testserver
