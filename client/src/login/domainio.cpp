// DomainIo's open: the part after the address's first "/" (its first
// character dropped) is "host:port"; a leading number means an address.
#include "domainio.h"

#include <cstdio>
#include <cstdlib>

#include "logintrace.h"
#include "toolset.h"
#include "window.h"

namespace
{
using M = script::Members<DomainIo>;
using script::MemberArgs;
using script::Ret;

using ksc::trace;
} // namespace

int DomainIo::OpenByName(const std::string& address)
{
    qfx_singlebyte::XString before, after;
    std::string rest;
    if (Toolset::StrToComAndParam(qfx_singlebyte::XString(address.c_str()), before, after, '/'))
    {
        const char* text = after;
        rest = text && *text ? text + 1 : "";
    }
    // atoi reads leading digits only: a dotted address starting with 10 gives 10, a name such as
    // "host" gives 0. A name that starts with a non-zero digit therefore counts as an address.
    const int number = std::atoi(rest.c_str());
    trace("--->Domain %s,%d\n", rest.c_str(), number);
    if (number > 0)
        return 0;
    std::string host, port = rest;
    qfx_singlebyte::XString h, p;
    if (Toolset::StrToComAndParam(qfx_singlebyte::XString(rest.c_str()), h, p, ':'))
    {
        host = static_cast<const char*>(h) ? static_cast<const char*>(h) : "";
        port = static_cast<const char*>(p) ? static_cast<const char*>(p) : "";
    }
    trace("--->_dm %s\n", host.c_str());
    const std::string ip = Window::DomainNameToIP(host.c_str());
    if (ip.empty())
    {
        // The DomainErr handler may release this connection; the reference keeps it alive until
        // the call returns.
        script::VREFT<DomainIo> hold(this);
        scriptprc("DomainErr");
        return -1;
    }
    const std::string url = "tcp:://" + ip + ":" + port;
    trace("--->chg Domain:%s\n", url.c_str());
    this->open(url.c_str()); // the connection's open
    return 1;
}

const script::MemberTable& DomainIo::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<DomainIo, CTokenIo>({
        M::event("DomainErr", "() the host name given to open could not be looked up"),
        M::method("open",
                  [](DomainIo& io, MemberArgs& a)
                  {
                      if (!a.has(0))
                          return Ret::err();
                      const int r = io.OpenByName(std::string(a.text(0)));
                      // For 0, norun lets the inherited open run with the same argument. For 1 the
                      // connection was already opened here, so ok keeps the inherited open from
                      // running a second time. A failed lookup becomes a script error.
                      return r == 0 ? Ret::norun() : r > 0 ? Ret::ok() : Ret::err();
                  })
            .doc("(address) as the connection's open; \"tcp://host:port\" may name the host, which is looked "
                 "up first (DomainErr when it cannot be)"),
    });
    return t;
}
