#pragma once
// DomainIo ("DomainIo"): the token login connection whose "open" also takes
// a host name. "tcp://host:port" with a name is resolved on the main thread
// (blocking, first IPv4 address) and opened as "tcp:://address:port"; a
// numeric address goes on unchanged. A name that does not resolve raises
// "DomainErr".
#include <string>

#include "tokenio.h"

class DomainIo : public CTokenIo
{
    LUMO_SCRIPT_CLASS(DomainIo, "DomainIo", CTokenIo, CTokenIo)
    SCRIVO_MEMBER_TABLE(DomainIo, CTokenIo)

public:
    DomainIo() = default;
    ~DomainIo() override = default;

    // The script's open with address: 0 when it was passed on unchanged
    // (the connection's own open runs), 1 opened by address, -1 refused
    // ("DomainErr" raised).
    int OpenByName(const std::string& address);
};
