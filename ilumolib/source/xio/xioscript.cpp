// XIo's script members and properties.
#include <string>

#include "ixprobe.h"
#include "scriptvalues.h"
#include "stringmethod.h"
#include "xio.h"

namespace
{
using M = script::Members<XIo>;
using script::MemberArgs;
using script::Ret;

// Takes exactly one number, so fmt must hold one integer conversion. Without a probe nothing is
// written.
void trace(const char* fmt, int value)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(fmt, value);
}

// Returns a copy, which as a temporary lives to the end of the statement; so its c_str() may be
// passed straight to a call but not kept.
std::string textOf(MemberArgs& a, int i) { return std::string(a.text(i)); }

// The methods that set a number from their one argument: without it they
// do nothing and answer an error.
template <class F> Ret withInt(MemberArgs& a, F set)
{
    // The setter runs at most once and before this function returns, which is why the lambdas in
    // the table may capture io by reference.
    if (!a.has(0))
        return Ret::err();
    set(static_cast<int>(a.toLong(0)));
    return Ret::ok();
}

// Without an address nothing happens and the script still gets ok, unlike the methods built on
// withInt. The common signature of these do functions lets asCall use them for assignments too.
Ret doOpen(XIo& io, MemberArgs& a)
{
    if (a.has(0))
        io.open(textOf(a, 0).c_str());
    return Ret::ok();
}
// The rate is read as a fraction, not a whole number, so 0.5 is passed on as 0.5 and not cut to 0.
Ret doPing(XIo& io, MemberArgs& a)
{
    if (a.has(0))
        io.setPingSpeed(static_cast<float>(a.toDouble(0)));
    return Ret::ok();
}
// Answers ok after the message, so a script that calls it carries on.
Ret doGetOpenDef(XIo& io, MemberArgs&)
{
    io.alert("no getopendef");
    return Ret::ok();
}
// Like open, a call without its argument leaves the delay as it was and answers ok.
Ret doNoAcceptDelay(XIo& io, MemberArgs& a)
{
    if (a.has(0))
        io.setNoAcceptDelayTime(static_cast<int>(a.toLong(0)));
    return Ret::ok();
}
// The argument is read as text and turned into a truth value, so the field holds 1 or 0 and
// nothing else. Without an argument the switch keeps its state.
Ret doPrintIoMsg(XIo& io, MemberArgs& a)
{
    if (!a.has(0))
        return Ret::ok();
    const uint32_t on = StringMethod::toBoolean(textOf(a, 0).c_str()) ? 1 : 0;
    io.getIoData()->printIoMsg = on;
    trace("printiomsg........%d\n", static_cast<int>(on));
    return Ret::ok();
}

// The property assignments that are calls: the value as one text argument.
template <Ret (*Fn)(XIo&, MemberArgs&)> bool asCall(XIo& io, MemberArgs& a)
{
    // The result of Fn is dropped, so the assignment counts as taken even when Fn did nothing. As
    // Fn is a template argument, each use in the table is a plain function of its own and needs no
    // captured state.
    Fn(io, a);
    return true;
}
} // namespace

// Ties the names scripts use to the calls on XIo. The texts given to doc are what a script author
// reads, so a change in what a member does needs its text changed with it. Five members appear
// twice, as a method and as a setter, and both forms run the same function.
const script::MemberTable& XIo::scriptMemberTable()
{
    // Built on the first call and shared by all connections. An entry therefore must not hold
    // anything of one object; the connection comes in as io with each call.
    static const script::MemberTable t = script::MemberTable::make<XIo, Item>({
        M::event("OnConnected", "() the connection is open (after its handshake)"),
        M::event("OnDisConnected", "() the connection closed or was lost"),
        M::event("NetSelectEnd", "(database, table, code) a database select sent over the connection was answered"),
        M::method("open", [](XIo& io, MemberArgs& a) { return doOpen(io, a); }).doc("(address) opens a connection: \"tcp://host:port\" connects, \"tcps://host:port;class=Name\" listens (each accepted connection an object of class Name)"),
        M::method("ping", [](XIo& io, MemberArgs& a) { return doPing(io, a); }).doc("(rate) how many pings a second the connection sends to measure its round trip"),
        M::method("getopendef", [](XIo& io, MemberArgs& a) { return doGetOpenDef(io, a); }).doc("() not available: shows a message"),
        M::method("NoAcceptDelayTime", [](XIo& io, MemberArgs& a) { return doNoAcceptDelay(io, a); }).doc("(ms) a connection that receives nothing this long is closed"),
        M::method("printiomsg", [](XIo& io, MemberArgs& a) { return doPrintIoMsg(io, a); }).doc("(on) traces every message the connection sends and receives (\"true\" or \"false\")"),
        M::method("getping", [](XIo& io, MemberArgs&) { return Ret::integer(io.getPing()); }).doc("() the round trip of the last ping, in ms"),
        // The port a listening connection took (port 0 asks for a free one);
        // 0 when it does not listen.
        M::method("getlistenport", [](XIo& io, MemberArgs&) { return Ret::integer(io.getListenPort()); }).doc("() the port a listening connection took (open with port 0 picks a free one)"),
        M::method("setReConnectDelay",
                  [](XIo& io, MemberArgs& a)
                  {
                      // A missing argument ends in withInt with an error, so the delay stays as it
                      // was and nothing is traced.
                      return withInt(a,
                                     [&io](int v)
                                     {
                                         io.setReConnectDelay(v);
                                         // Reads the delay back instead of printing v, so the
                                         // trace shows the value the connection really holds.
                                         trace("setReConnectDelay=%d\n", io.getReConnectDelay());
                                     });
                  }).doc("(ms) how long a lost connection waits before it connects again"),
        M::method("close",
                  [](XIo& io, MemberArgs&)
                  {
                      // Takes no argument and answers ok whatever state the connection was in.
                      io.close();
                      return Ret::ok();
                  }).doc("() closes the connection"),
        M::method("getCurrentTimeMillisOfServer",
                  [](XIo& io, MemberArgs&)
                  { return Ret::integer(static_cast<long>(static_cast<int32_t>(io.getCurrentTimeMillisOfServer()))); }).doc("() the server's clock, in ms, as this side reckons it"),
        M::method("udpSetCheckLostDelay",
                  [](XIo& io, MemberArgs& a)
                  { return withInt(a, [&io](int v) { io.getIoData()->udpCheckLostDelay = static_cast<uint32_t>(v); }); }).doc("(ms) how long a UDP connection waits before it sends a lost message again"),
        M::method("setHelloDelay",
                  [](XIo& io, MemberArgs& a)
                  { return withInt(a, [&io](int v) { io.getIoData()->helloDelay = static_cast<uint32_t>(v); }); }).doc("(ms) how long the connection waits for the other side's greeting"),
        M::method("setForTbSocket",
                  [](XIo& io, MemberArgs& a)
                  {
                      return withInt(a,
                                     [&io](int v)
                                     {
                                         // The mode is narrowed to eight bits: 257 is stored as 1,
                                         // and 256 as 0, which is off.
                                         io.setRoutingMode(static_cast<uint8_t>(v));
                                         // Prints the narrowed value, the one passed to
                                         // setRoutingMode, not the number the script gave.
                                         trace("服务器设置为有路由模式：%d\n", static_cast<uint8_t>(v));
                                     });
                  }).doc("(on) routing mode: the connections a listening one accepts are made as plain connections"),
        M::method("checkwndmindelay",
                  [](XIo& io, MemberArgs& a)
                  {
                      return withInt(a,
                                     [&io](int v)
                                     {
                                         // The field is unsigned, so a negative number becomes a
                                         // very long delay: -1 is stored as 4294967295, although
                                         // the trace prints -1.
                                         io.getIoData()->checkWndDelay = static_cast<uint32_t>(v);
                                         trace("IO设置为检查wnd延时：%d\n", v);
                                     });
                  }).doc("(ms) after the main loop stalls this long, received messages wait for it"),
        M::method("SetCloseServerPlugAutoDelIo",
                  [](XIo& io, MemberArgs& a)
                  {
                      return withInt(a,
                                     [&io](int v)
                                     {
                                         // Stored as given and not reduced to 0 or 1, unlike
                                         // printiomsg, so code that reads the field should test
                                         // for non-zero.
                                         io.getIoData()->closeServerPlugAutoDelIo = static_cast<uint32_t>(v);
                                         trace("IO设置服务器被动连接关闭是否删除IO对象：%d\n", v);
                                     });
                  }).doc("(on) an accepted connection's object is removed when the other side closes it"),
        M::method("setDelIoWndUpdateCanMaxDelay",
                  [](XIo& io, MemberArgs& a)
                  {
                      return withInt(a,
                                     [&io](int v)
                                     {
                                         // Written straight into the connection's data, without a
                                         // range check; as with the other delays kept there, a
                                         // negative number turns into a very large one.
                                         io.getIoData()->delIoWndUpdateCanMaxDelay = static_cast<uint32_t>(v);
                                         trace("设置连接的IO删除时，上一轮wnd时间与删除时间延时允许的最大值：%d\n", v);
                                     });
                  }).doc("(ms) how late the last frame may be when a connection's object is removed"),
        M::method("SwitchCrypt",
                  [](XIo& io, MemberArgs& a)
                  { return withInt(a, [&io](int v) { io.setCryptSwitch(static_cast<uint8_t>(v)); }); }).doc("(on) encrypts what the connection sends and receives"),
        // Ours: what a peer may do on this side.
        M::method("setRemoteClasses",
                  [](XIo& io, MemberArgs& a)
                  {
                      // Without an argument the list is left alone and the script gets an error,
                      // so a forgotten argument does not change what the peer may create.
                      if (!a.has(0))
                          return Ret::err();
                      // Replaces the whole list rather than adding to it: after "A" and then "B",
                      // only B may be made. remoteClassAllowed reads the list at each request, so
                      // the change holds from the next one on; items already made stay.
                      io.setRemoteClasses(textOf(a, 0).c_str());
                      return Ret::ok();
                  }).doc("(classes) the classes the other side may make here, as \"A,B\" (none by default)"),
        M::method("enableRemoteScript",
                  [](XIo& io, MemberArgs& a) { return withInt(a, [&io](int v) { io.enableRemoteScript(v != 0); }); }).doc("(on) lets the other side run scripts on this item (off by default)"),
        M::method("enableRemoteDiagnostics",
                  [](XIo& io, MemberArgs& a)
                  { return withInt(a, [&io](int v) { io.enableRemoteDiagnostics(v != 0); }); }).doc("(on) answers the other side's diagnostics requests (off by default)"),
        // Ours: the largest frame body a peer may send (bytes).
        M::method("setMaxFrameSize",
                  [](XIo& io, MemberArgs& a)
                  {
                      // Zero and negative sizes are refused before the cast: as an unsigned
                      // number, -1 would turn into a limit of about four billion bytes. The limit
                      // in force stays as it was.
                      if (!a.has(0) || a.toLong(0) <= 0)
                          return Ret::err();
                      io.setMaxFrameSize(static_cast<uint32_t>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(bytes) the largest message the other side may send"),
        M::setter("open", &asCall<doOpen>).doc("as open(address)"),
        M::setter("ping", &asCall<doPing>).doc("as ping(rate)"),
        M::setter("getopendef", &asCall<doGetOpenDef>).doc("as getopendef()"),
        M::setter("NoAcceptDelayTime", &asCall<doNoAcceptDelay>).doc("as NoAcceptDelayTime(ms)"),
        M::setter("printiomsg", &asCall<doPrintIoMsg>).doc("as printiomsg(on)"),
    });
    // The table is static, so the reference stays valid after the return.
    return t;
}
