// Address texts and records.
#include <arpa/inet.h>
#include <netdb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "xlumoimp.h"

namespace xlumo
{
bool resolveHost(const char* host, int port, sockaddr_in& out)
{
    if (port < 0 || port > 65535)
        return false;
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    if (!host || !*host)
    {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (inet_pton(AF_INET, host, &out.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    out.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

bool parseAddress(const char* text, Scheme& scheme, sockaddr_in& out)
{
    if (!text)
        return false;
    std::string s(text);
    size_t sep = s.find("://");
    if (sep == std::string::npos)
        return false;
    std::string name = s.substr(0, sep);
    if (name == "udp")
        scheme = Scheme::Udp;
    else if (name == "tcp")
        scheme = Scheme::Tcp;
    else
        return false;
    std::string rest = s.substr(sep + 3);
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon + 1 == rest.size())
        return false;
    std::string port = rest.substr(colon + 1);
    // Five digits keep atoi in range; 99999 passes here and fails resolveHost's port check.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return resolveHost(rest.substr(0, colon).c_str(), std::atoi(port.c_str()), out);
}

XLUMOIPADDRESS toRecord(uint32_t hostNetworkOrder, int port)
{
    XLUMOIPADDRESS r{};
    // Network order already puts the first dotted byte first in memory, so no swap is needed.
    std::memcpy(r.ip, &hostNetworkOrder, 4);
    r.port = port;
    return r;
}

XLUMOIPADDRESS toRecord(const sockaddr_in& a)
{
    return toRecord(a.sin_addr.s_addr, ntohs(a.sin_port));
}
} // namespace xlumo
