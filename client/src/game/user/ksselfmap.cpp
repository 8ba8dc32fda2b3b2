// ksSelf: the server messages about maps, areas and matches.
#include "iomsg.h"
#include "ksself.h"
#include "netreader.h"

long ksSelf::netReturnVillage(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netServerChgArea(const NetMsg&)
{
    // The dispatch hands the message on to the base afterwards.
    return 1;
}

long ksSelf::netMapReady(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSetArea(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netPVPMsgStr(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netBalance(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSetMapID(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netUserReday(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netTocRemainTm(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netTocCollObj(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netGameStart(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netComeInRoom(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netCollectInfo(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netOnResetGame(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netControlNpc(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSwTimer(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}
