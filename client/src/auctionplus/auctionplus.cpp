// CAuctionPlus: the page's requests, the service's messages (each read
// within its length) and the connection's events.
#include "auctionplus.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "auctionlisting.h"
#include "ixprobe.h"
#include "lmlscript.h"
#include "scriptvalue.h"
#include "util/varbytes.h"
#include "window.h"

namespace
{
using M = script::Members<CAuctionPlus>;
using script::MemberArgs;
using script::Ret;
namespace auction = ksc::auction;

constexpr int kServiceState = script::idOf("ServiceState");
constexpr int kSetConfig = script::idOf("SetConfig");
constexpr int kAuctionState = script::idOf("AuctionState");
constexpr int kSetAuctionData = script::idOf("SetAuctionData");
constexpr int kSetAuctionSearchData = script::idOf("SetAuctionSearchData");
constexpr int kSetAuctionData2 = script::idOf("SetAuctionData2");
constexpr int kSetAuctionSearchData2 = script::idOf("SetAuctionSearchData2");
constexpr int kSetAuctionDataList = script::idOf("SetAuctionDataList");
constexpr int kSetAuctionSearchDataList = script::idOf("SetAuctionSearchDataList");
constexpr int kSendMyJoinAuction = script::idOf("SendMyJoinAuction");
constexpr int kSendMyAuction = script::idOf("SendMyAuction");
// netFunIds hands out this list. It holds the same ids as the cases of netFun, so a new message
// has to be added in both places.
constexpr int kIds[] = {kServiceState,         kSetConfig,          kAuctionState,
                        kSetAuctionData,       kSetAuctionSearchData, kSetAuctionData2,
                        kSetAuctionSearchData2, kSetAuctionDataList,  kSetAuctionSearchDataList,
                        kSendMyJoinAuction,    kSendMyAuction};

// A method that sends its one text argument when connected.
template <const char* Name> Ret request(CAuctionPlus& a, MemberArgs& args)
{
    if (args.count() < 1)
        return Ret::err();
    // The temporary string lives until the end of the whole statement, so the pointer stays good
    // throughout Request. The script gets ok even when Request sent nothing.
    a.Request(Name, std::string(args.text(0)).c_str());
    return Ret::ok();
}

// The service's clock comes from the network: arithmetic with it stops at
// the ends of the 64-bit range instead of overflowing.
int64_t clampedAdd(int64_t a, int64_t b)
{
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum can leave the range at the bottom only when b is negative, and at the top only when it
    // is positive, so the sign of b picks the end.
    return b < 0 ? INT64_MIN : INT64_MAX;
}

int64_t clampedSub(int64_t a, int64_t b)
{
    int64_t difference;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    // The other way round from clampedAdd: taking away a negative b goes over the top, so
    // INT64_MAX minus -1 stays INT64_MAX.
    return b < 0 ? INT64_MAX : INT64_MIN;
}

// Named arrays, because a string literal cannot be a template argument of request.
constexpr char kSyncAuctionList[] = "SyncAuctionList";
constexpr char kSyncAuction[] = "SyncAuction";
constexpr char kFindAuction[] = "FindAuction";
constexpr char kSendMyJoin[] = "SendMyJoinAuction";
constexpr char kSendMy[] = "SendMyAuction";
} // namespace

// The second time is copied from the first, which works because m_tmAuctionServerTime is declared
// before m_tmLocalRecvTime in the class. As both start equal, GetDeadline counts by the local
// clock until a ServiceState message brings the service's time.
CAuctionPlus::CAuctionPlus()
    : m_tmAuctionServerTime(static_cast<int64_t>(std::time(nullptr))), m_tmLocalRecvTime(m_tmAuctionServerTime)
{
}

std::span<const int> CAuctionPlus::netFunIds()
{
    return kIds;
}

int64_t CAuctionPlus::GetDeadline(int64_t deadline) const
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The service's time moves on by the local seconds since it was received. Received as 1000 at
    // local time 400, it is 1060 at local time 460; a deadline of 1200 then leaves 140 seconds,
    // answered as 2 minutes.
    const int64_t serverNow = clampedAdd(m_tmAuctionServerTime, clampedSub(now, m_tmLocalRecvTime));
    const int64_t left = clampedSub(deadline, serverNow);
    ixprobe::getInstance()->trace("C# [AuctionPlus] GetDeadLine tmDeadLine:%I64d \n", left);
    // The division drops the rest, so the last 59 seconds before the deadline also answer 0.
    return left < 0 ? 0 : left / 60;
}

void CAuctionPlus::Request(const char* name, const char* text)
{
    if (isConnected())
        too(name, text, -1, nullptr, 0);
}

void CAuctionPlus::OnConnected()
{
    XIo::OnConnected();
    char role[8];
    // The role id goes out low byte first whatever the machine's own order: 258 becomes 2, 1 and
    // six zeros. Such zeros are why the length 8 is given explicitly below.
    for (int i = 0; i < 8; ++i)
        role[i] = static_cast<char>(static_cast<uint64_t>(m_iRoleId) >> (8 * i));
    too("RequestService", role, 8, nullptr, 0);
    ixprobe::getInstance()->trace("C# [AuctionPlus] OnConnected roleid:%I64d\n", m_iRoleId);
}

void CAuctionPlus::OnDisConnected()
{
    XIo::OnDisConnected();
    // Keeps this object alive while the page's procedure runs, since the trace below still reads
    // m_iRoleId.
    script::VREFT<CAuctionPlus> hold(this);
    // The page is told 0, but m_iAuctionService keeps the last state received.
    scriptprc("ServiceState", script::ARGS(0L));
    ixprobe::getInstance()->trace("C# [AuctionPlus] OnDisConnected roleid:%I64d\n", m_iRoleId);
}

void CAuctionPlus::ServiceStateMsg(const char* data, size_t length)
{
    if (!data || length < 12 || data[0] == 0)
        return;
    m_iAuctionService = auction::ReadLe<int32_t>(data);
    m_tmAuctionServerTime = auction::ReadLe<int64_t>(data + 4);
    // Taken together with the service's time: GetDeadline needs the two as a pair, and changing
    // one alone would shift every deadline.
    m_tmLocalRecvTime = static_cast<int64_t>(std::time(nullptr));
    ixprobe::getInstance()->trace(
        "C# [AuctionPlus] ServiceState m_iAuctionService:%I64d m_tmAuctionServerTime:%I64d\n",
        static_cast<int64_t>(m_iAuctionService), m_tmAuctionServerTime);
    // Raised after the members are set, so a procedure that calls GetDeadline already counts by
    // the new time.
    scriptprc("ServiceState", script::ARGS(static_cast<long>(m_iAuctionService)));
}

void CAuctionPlus::SetConfigMsg(const char* data, size_t length)
{
    if (!data || length == 0)
        return;
    // The message is a name, a zero byte and a 4-byte float. The search is bounded by length
    // because the data need not hold a zero at all.
    const void* zero = std::memchr(data, 0, length);
    if (!zero)
        return;
    const size_t nameLength = static_cast<size_t>(static_cast<const char*>(zero) - data);
    // The zero lies within the data, so nameLength is below length and the subtraction cannot
    // wrap. A 3-letter name in an 8-byte message leaves exactly the 4 bytes needed.
    if (nameLength == 0 || length - nameLength - 1 < 4)
        return;
    float value;
    // Copied bytewise because the float follows a name of any length and so may be unaligned.
    std::memcpy(&value, data + nameLength + 1, 4);
    const std::string name(data, nameLength);
    // The temporary VREF holds the new number object until setVar has returned.
    setVar(name.c_str(), script::VREF(new script::DoubleObject(value)).get());
}

void CAuctionPlus::AuctionStateMsg(const char* data, size_t length)
{
    if (!data || length == 0)
        return;
    script::VARDATA values[4];
    const int n = LmlScript::getParamByStr("ssss", data, values, static_cast<int>(length));
    if (n < 2)
        return;
    script::ARGS args;
    // The procedure gets four texts in any case; those the message did not bring are empty.
    // Entries of values from n on are not read.
    for (int i = 0; i < 4; ++i)
        args.add(i < n ? bytesOf(values[i]).c_str() : "");
    // This event goes to the window rather than to this object, and is dropped when there is none.
    // The hold keeps the window alive during its procedure.
    if (Window* window = getWindow())
    {
        script::VREFT<Window> hold(window);
        window->scriptprc("AuctionState", args);
    }
}

void CAuctionPlus::ListMsg(const char* table, const char* data, size_t length, const char* followUp,
                           bool atLeastOne)
{
    auction::BatchHead head;
    if (!auction::ReadBatchHead(data, length, head))
        return;
    // This comes before the more flag is looked at, so with atLeastOne an empty batch asks for
    // nothing further. Without it, a count of 0 and a more flag of 1 still sends the follow-up.
    if (atLeastOne && head.count < 1)
        return;
    // The records start at offset 8, right after the two 32-bit numbers of the head.
    if (head.count > 0)
        auction::ApplyListings(table, data, length, 8, head.count);
    // Sent once the rows are stored, and even if the batch broke off at a record that was not
    // whole, because the number read is not compared with the count.
    if (head.more > 0)
        Request(followUp, m_sMaxRowCount.c_str());
}

long CAuctionPlus::netFun(int id, const char* data, IOMSG* msg)
{
    // With an IOMSG its length counts, a negative one as 0; without one the data is taken as text
    // up to its first zero byte. Null data gives length 0, which the readers below turn away.
    const size_t length = data ? static_cast<size_t>(msg ? (msg->length > 0 ? msg->length : 0) : std::strlen(data)) : 0;
    // The handlers run script procedures, which could let go of this object; the reference keeps
    // it until the switch is done.
    script::VREFT<CAuctionPlus> hold(this);
    switch (id)
    {
    case kServiceState:
        ServiceStateMsg(data, length);
        return 1;
    case kSetConfig:
        SetConfigMsg(data, length);
        return 1;
    case kAuctionState:
        AuctionStateMsg(data, length);
        return 1;
    case kSetAuctionData:
        // A single listing comes without a batch head, hence offset 0 and a count of 1.
        auction::ApplyListings(auction::kAuction, data, length, 0, 1);
        return 1;
    case kSetAuctionSearchData:
        auction::ApplyListings(auction::kAuctionSearch, data, length, 0, 1);
        return 1;
    case kSetAuctionData2:
        auction::ApplyField16(auction::kAuction, data, length);
        return 1;
    case kSetAuctionSearchData2:
        auction::ApplyField16(auction::kAuctionSearch, data, length);
        return 1;
    case kSetAuctionDataList:
        ListMsg(auction::kAuction, data, length, "FindAuctionData", false);
        return 1;
    case kSetAuctionSearchDataList:
        // Both list messages follow up with the same request name; only the table their rows go to
        // differs.
        ListMsg(auction::kAuctionSearch, data, length, "FindAuctionData", false);
        return 1;
    case kSendMyJoinAuction:
        ListMsg(auction::kAuction, data, length, "SendMyJoinAuction", true);
        return 1;
    case kSendMyAuction:
        ListMsg(auction::kAuction, data, length, "SendMyAuction", true);
        return 1;
    default:
        return XIo::netFun(id, data, msg);
    }
}

const script::MemberTable& CAuctionPlus::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CAuctionPlus, XIo>({
        M::event("ServiceState", "(state) the service's state; 0 when the connection is lost"),
        M::event("AuctionState", "(a, b, c, d) raised on the window: a listing's state changed (texts)"),
        M::method("ConnectServer",
                  [](CAuctionPlus& a, MemberArgs& args)
                  {
                      if (args.count() < 1)
                          return Ret::err();
                      // Only stored here; OnConnected sends it, so the page must call this before
                      // opening the connection. Text that does not begin with a number gives 0.
                      a.m_iRoleId = std::strtoll(std::string(args.text(0)).c_str(), nullptr, 10);
                      return Ret::ok();
                  })
            .doc("(role id) the role every connect announces; open connects"),
        M::method("GetDeadline",
                  [](CAuctionPlus& a, MemberArgs& args)
                  {
                      if (args.count() < 1)
                          return Ret::err();
                      const int64_t minutes = a.GetDeadline(static_cast<int64_t>(args.toLong(0)));
                      // Scripts get the low 32 bits, which hold the minutes of about 4000 years.
                      return Ret::integer(static_cast<int32_t>(static_cast<uint32_t>(minutes)));
                  })
            .doc("(deadline) whole minutes left until the deadline (seconds since 1970 on the service's "
                 "clock); 0 once passed"),
        M::method("SyncAuctionList", &request<kSyncAuctionList>).doc("(request) asks for listings"),
        M::method("SyncAuction", &request<kSyncAuction>).doc("(request) asks for one listing"),
        M::method("FindAuction", &request<kFindAuction>).doc("(request) searches the listings"),
        M::method("SendMyJoinAuction", &request<kSendMyJoin>).doc("(request) asks for the role's bids"),
        M::method("SendMyAuction", &request<kSendMy>).doc("(request) asks for the role's own listings"),
        M::method("FindAuctionLocal",
                  [](CAuctionPlus&, MemberArgs& args) { return args.count() < 1 ? Ret::err() : Ret::ok(); })
            .doc("(any) nothing"),
        M::method("SetMaxRowCount",
                  [](CAuctionPlus& a, MemberArgs& args)
                  {
                      if (args.count() < 1)
                          return Ret::err();
                      // Kept as the text given, without checking that it is a number; ListMsg
                      // sends it on as it is.
                      a.m_sMaxRowCount = std::string(args.text(0));
                      return Ret::ok();
                  })
            .doc("(count) the page size the follow-up requests carry (\"6\" at first)"),
        M::method("RequestConfig",
                  [](CAuctionPlus& a, MemberArgs&)
                  {
                      if (a.isConnected())
                          a.too("RequestConfig", nullptr, 0, nullptr, 0);
                      return Ret::norun();
                  })
            .doc("() asks the service for its settings (SetConfig sets them as variables); then the "
                 "connection's own handling of the name"),
    });
    return t;
}
