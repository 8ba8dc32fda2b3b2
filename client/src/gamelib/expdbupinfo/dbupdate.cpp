// DbUpDate: both ends of the row update exchange. Every received message is
// read within its length; texts end at their zero or at the message's end.
// Traces: 430 steps, 431 leaving, 432 errors, 434 values.
#include "dbupdate.h"

#include <algorithm>
#include <cstring>

#include "expdbupinfo.h"
#include "gamelib/config/myconfig.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "window.h"
#include "xio.h"
#include "xmem.h"

namespace
{
using M = script::Members<DbUpDate>;
using script::MemberArgs;
using script::Ret;

// Runs the row update exchange, with one class acting as server or client. The server's OutShareOk
// offers a version in CompareVec; the client's SetVec answers NeedUpdate and gets the server's
// list in CompareDb. The client asks for the rows that differ with UpdateData, and the server
// sends them, then ClientUpdateEnd. The client now saves the version and, when no exchange is
// left, sends ServerUpdateEnd; each end deletes its own item. netFun routes the messages, and
// m_version and m_pending link the client's steps.
constexpr unsigned kStep = 430;
constexpr unsigned kLeave = 431;
constexpr unsigned kError = 432;
constexpr unsigned kValue = 434;

// The ids come from the message names, so each string must match the name that toClient or
// toServer sends. They are constants so that netFun can use them as case labels.
constexpr int kCompareVec = script::idOf("CompareVec");
constexpr int kNeedUpdate = script::idOf("NeedUpdate");
constexpr int kCompareDb = script::idOf("CompareDb");
constexpr int kUpdateData = script::idOf("UpdateData");
constexpr int kClientUpdateEnd = script::idOf("ClientUpdateEnd");
constexpr int kServerUpdateEnd = script::idOf("ServerUpdateEnd");
constexpr int kIds[] = {kCompareVec, kNeedUpdate, kCompareDb, kUpdateData, kClientUpdateEnd, kServerUpdateEnd};

template <class... A> void trace(unsigned level, const char* format, A... args)
{
    ixprobe::getInstance()->traceLevel(level, format, args...);
}

// Without a message the data is taken as text ending in a zero, so a local call can't pass bytes
// with zeros inside. A negative message length counts as 0.
int lengthOf(const char* data, IOMSG* msg)
{
    if (!data)
        return 0;
    if (!msg)
        return static_cast<int>(std::strlen(data));
    return msg->length > 0 ? msg->length : 0;
}

// Counts a sent message in flow counter 0 as the game counts its requests.
void countSent(const char* name)
{
    CGameStatic::FlowStatAdd(static_cast<uint32_t>(std::strlen(name) - 1), 0);
}
} // namespace

std::span<const int> DbUpDate::netFunIds()
{
    return kIds;
}

void DbUpDate::update()
{
    xprobescope scope(__FILE__, __LINE__, "DbUpDate::update");
    Item::update();
}

// Looks the object up by name once and keeps it until it is destroyed, then searches again. Gives
// null, with a trace, when the window doesn't have it, so callers must test the result.
ExpDbUpInfo* DbUpDate::expDbUpInfo()
{
    if (m_info && !m_info->isDestroyed())
        return m_info.get();
    m_info = nullptr;
    if (Window* window = getWindow())
        m_info = dynamic_cast<ExpDbUpInfo*>(window->find("ExpDbUpInfo", 1));
    if (!m_info)
    {
        ixprobe::getInstance()->print("无法找到ExpDbUpInfo对象\n");
        trace(kError, "无法找到ExpDbUpInfo对象\n");
    }
    return m_info.get();
}

// The first send takes over the parent's connection if the item has none; later sends keep it.
void DbUpDate::toClient(const char* name, const void* data, int length)
{
    // The connection this item serves is its parent.
    if (!getIo())
        if (Item* parent = getParent())
            if (Item* io = parent->getIo())
                setIo(io);
    toc(name, data, length, nullptr, 0);
}

void DbUpDate::toServer(const char* name, const void* data, int length)
{
    tos(name, data, length, 0);
    countSent(name);
}

bool DbUpDate::OutShareOk()
{
    trace(kStep, "进入OutShareOk(void),开始干活\n");
    if (!expDbUpInfo())
        return false;
    const int32_t version = ExpDbUpInfo::GetFileVec();
    // Having nothing to offer counts as success: no message goes out and the item deletes itself.
    // Only a missing ExpDbUpInfo gives false.
    if (version == -1)
    {
        trace(kLeave, "没有更新,退出OutShareOk()\n");
        del();
        return true;
    }
    trace(kStep, "发送消息CompareVec,与客户端比较版本号\n");
    uint8_t bytes[4];
    // Fixed byte order; netFun reads it back with readLe32 on the other end.
    ksc::writeLe32(bytes, version);
    toClient("CompareVec", bytes, 4);
    trace(kLeave, "退出OutShareOk()\n");
    return true;
}

void DbUpDate::SetVec(int32_t version)
{
    trace(kStep, "进入SetVec(int vec),设置版本号,更新后用这个版本号存在客户端:%i 本地:%i\n", version, m_version);
    // Only remembered here. ClientUpdateEnd writes it to the settings, so an exchange that breaks
    // off leaves the old version on disk and the update can be asked for again.
    m_version = version;
    // Counts the exchanges under way; ClientUpdateEnd takes one off for each that finishes.
    ++m_pending;
    trace(kStep, "发送消息NeedUpdate,告诉服务器需要更新,当前需要更新次数%i\n", m_pending);
    toServer("NeedUpdate", nullptr, 0);
    trace(kLeave, "退出SetVec()\n");
}

long DbUpDate::NeedUpdate()
{
    trace(kStep, "进入NeedUpdate(),相连的客户端需要更新\n");
    if (!expDbUpInfo())
        return 0;
    const std::string mem = ExpDbUpInfo::GetUpRecord();
    trace(kStep, "发送消息CompareDb,服务器端的更新列表:%s\n", mem.c_str());
    // The size must be passed along because the memory form has zeros between its pieces; the
    // trace above shows only the text up to the first one.
    toClient("CompareDb", mem.data(), static_cast<int>(mem.size()));
    trace(kStep, "退出NeedUpdate()\n");
    return 1;
}

long DbUpDate::CompareDb(const char* data, int length)
{
    // Copied by length, not as text, to keep the zeros that separate heads from data.
    const std::string mem(data ? data : "", data ? static_cast<size_t>(length) : 0);
    trace(kStep, "进入CompareDb(),客户端比较记录,mem:%s\n", mem.c_str());
    std::vector<DbUpData> wanted;
    ExpDbUpInfo::CompreUpRecord(mem.data(), mem.size(), wanted);
    // With nothing wanted the server isn't asked for rows. ClientUpdateEnd is called on this item
    // itself, held by a reference for the length of the call.
    if (wanted.empty())
    {
        script::VREFT<DbUpDate> hold(this);
        fun("ClientUpdateEnd", script::ARGS());
    }
    else
    {
        std::string text;
        ksc::dbup::packdata(wanted, text);
        trace(kStep, "发送消息UpdateData,需要更新的内容\n");
        toServer("UpdateData", text.c_str(), -1);
    }
    trace(kLeave, "退出CompareDb()\n");
    return 1;
}

long DbUpDate::UpdateData(const char* data, int length)
{
    trace(kStep, "进入UpdateData(),服务器端准备要更新的数据\n");
    // The search is bounded by length, so text without a zero ends with the message: with length
    // 12 and a zero at position 10, ten characters are read.
    const char* end = data ? static_cast<const char*>(std::memchr(data, 0, static_cast<size_t>(length))) : nullptr;
    const std::string_view text(data ? data : "", data ? static_cast<size_t>((end ? end : data + length) - data) : 0);
    std::vector<DbUpData> records;
    ksc::dbup::unpackdata(text, records);
    std::vector<int32_t> keys;
    for (const DbUpData& d : records)
    {
        trace(kStep, "seldata数据:%i\n", static_cast<int>(d.values.size()));
        // Only rows the server offers: a client may not read other tables.
        if (!ExpDbUpInfo::OfferedKeys(d, keys))
        {
            trace(kError, "UpdateData: %s %s %i is not offered, skipped\n", d.dbName.c_str(), d.tbName.c_str(),
                  d.index);
            continue;
        }
        for (int32_t v : d.values)
        {
            trace(kValue, "v:%i\n", v);
            // The values are checked one by one: a key that isn't offered is skipped and traced,
            // and the other keys of the record are still sent.
            if (std::find(keys.begin(), keys.end(), v) == keys.end())
            {
                trace(kError, "UpdateData: key %i of %s %s is not offered, skipped\n", v, d.dbName.c_str(),
                      d.tbName.c_str());
                continue;
            }
            // A fresh buffer for each key, so each SetNetDBRow message carries the result of one
            // key only.
            xmem buffer(__FILE__, __LINE__, "DbUpDate::UpdateData", 0, 256);
            const int64_t key = v;
            ItemIo::GetDbRowBuf(buffer, d.dbName.c_str(), d.tbName.c_str(), d.index, &key, nullptr, 0, nullptr,
                                nullptr);
            toClient("SetNetDBRow", buffer.getBuf(), static_cast<int>(buffer.size()));
            // The record is bytes: the trace shows its text up to the first zero.
            trace(kStep, "同步数据库数据:%s\n", (buffer.size() ? std::string(buffer.getBuf(), buffer.size()) : std::string()).c_str());
        }
    }
    trace(kStep, "发送消息ClientUpdateEnd,服务器端已经把数据全部同步\n");
    // Must follow the rows, since the client saves the new version when it arrives. It is sent
    // even if every record was skipped, so the client doesn't go on waiting.
    toClient("ClientUpdateEnd", nullptr, 0);
    trace(kStep, "退出UpdateData()\n");
    return 1;
}

long DbUpDate::ClientUpdateEnd()
{
    trace(kStep, "进入ClientUpdateEnd(),客户端更新完毕\n");
    if (Myconfig* config = Myconfig::GetInstance())
    {
        config->m_iClientVersion = m_version;
        Myconfig::Save();
        trace(kStep, "保存客户端版本号%i\n", m_version);
    }
    else
        trace(kError, "无法保存客户端版本号%i\n", m_version);
    // After two SetVec calls the count is 2: the first end brings it to 1 and the item stays, the
    // second brings it to 0 and closes both ends.
    if (--m_pending == 0)
    {
        trace(kStep, "发送消息ServerUpdateEnd,此时客户端的更新插件自行删除\n");
        // Goes out before del, while this item can still send.
        toServer("ServerUpdateEnd", nullptr, 0);
        del();
    }
    trace(kLeave, "退出ClientUpdateEnd()\n");
    return 1;
}

long DbUpDate::ServerUpdateEnd()
{
    trace(kStep, "进入ServerUpdateEnd(),服务器端自行删除\n");
    del();
    trace(kLeave, "退出ServerUpdateEnd()\n");
    return 1;
}

namespace
{
enum class End
{
    Any,    // a call made in this process
    Server, // it came on a connection a peer opened to us
    Client, // it came on our connection to a server
};

// The end is judged by who opened the connection, not by anything in the message. Without a
// message, or with a connection that isn't an XIo, the call counts as Any.
End endOf(IOMSG* msg)
{
    auto* io = msg ? dynamic_cast<XIo*>(msg->connection) : nullptr;
    if (!io)
        return End::Any;
    return io->getIoData()->isAccepted ? End::Server : End::Client;
}

// The three messages a server receives; the other three in kIds go to the client.
bool serverMessage(int id)
{
    return id == kNeedUpdate || id == kUpdateData || id == kServerUpdateEnd;
}
} // namespace

long DbUpDate::netFun(int id, const char* data, IOMSG* msg)
{
    const int length = lengthOf(data, msg);
    // Several handlers call del on this item; the reference keeps it alive until netFun returns.
    script::VREFT<DbUpDate> hold(this);
    // Each message belongs to one end: a client may not hand the server a
    // list to compare (it would replace the list the server offers), nor a
    // server ask its client for rows.
    const End end = endOf(msg);
    // NeedUpdate arriving on our connection to a server is a server message on the client's end,
    // so the two sides differ and it is refused. Ids outside kIds skip this test and go on to
    // Item::netFun.
    if (end != End::Any && (std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds)) &&
        serverMessage(id) != (end == End::Server))
    {
        trace(kError, "DbUpDate: %s message %u refused on this end\n", end == End::Server ? "a client's" : "a server's",
              static_cast<unsigned>(id));
        // A refused message counts as handled, so the base class doesn't see it.
        return 1;
    }
    switch (id)
    {
    case kCompareVec:
        // Fewer than four bytes can't hold a version; such a message is dropped before readLe32
        // would read past it.
        if (length >= 4)
        {
            const int32_t version = ksc::readLe32(reinterpret_cast<const uint8_t*>(data));
            // Only raises the script event. The exchange goes on when the script calls SetVec.
            scriptprc("CompareVec", script::ARGS(static_cast<long>(version)));
        }
        return 1;
    case kNeedUpdate:
        return NeedUpdate();
    case kCompareDb:
        return CompareDb(data, length);
    case kUpdateData:
        return UpdateData(data, length);
    case kClientUpdateEnd:
        return ClientUpdateEnd();
    case kServerUpdateEnd:
        return ServerUpdateEnd();
    default:
        return Item::netFun(id, data, msg);
    }
}

// Built at the first call and shared by all items of the class; the members of Item come in as its
// base.
const script::MemberTable& DbUpDate::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<DbUpDate, Item>({
        M::event("CompareVec", "(version) the server offers an update to version; SetVec(version) asks for it"),
        M::event("ClientUpdateEnd", "() the server's list matched every local row: nothing was asked for"),
        M::method("OutShareOk",
                  [](DbUpDate& d, MemberArgs&)
                  {
                      // OutShareOk may delete the item, so it is held until the result has been
                      // taken.
                      script::VREFT<DbUpDate> hold(&d);
                      return d.OutShareOk() ? Ret::ok() : Ret::err();
                  })
            .doc("() server: offers the update record list to this client (deletes the item when there is "
                 "none)"),
        M::method("SetVec",
                  [](DbUpDate& d, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      d.SetVec(static_cast<int32_t>(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(version) client: asks the server for the rows that differ; the version is saved once "
                 "they are in"),
    });
    return t;
}
