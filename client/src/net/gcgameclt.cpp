// The plain game connections: every message goes to XIo's handling.
#include "gcgameclt.h"

long GCGameCltIo::netFun(int id, const char* data, IOMSG* msg)
{
    return XIo::netFun(id, data, msg);
}

long GCGameCltPage::netFun(int id, const char* data, IOMSG* msg)
{
    return XIo::netFun(id, data, msg);
}
