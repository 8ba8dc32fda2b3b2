#pragma once
// Two plain connection classes of the game library: connections that hand
// every message to the runtime's connection handling. Neither is registered
// with the script engine.
#include "xio.h"

class GCGameCltIo : public XIo
{
    LUMO_SCRIPT_CLASS(GCGameCltIo, "GCGameCltIo", XIo, XIo)

public:
    long netFun(int id, const char* data, IOMSG* msg) override;
    using XIo::netFun;
};

class GCGameCltPage : public XIo
{
    LUMO_SCRIPT_CLASS(GCGameCltPage, "GCGameCltPage", XIo, XIo)

public:
    long netFun(int id, const char* data, IOMSG* msg) override;
    using XIo::netFun;
};
