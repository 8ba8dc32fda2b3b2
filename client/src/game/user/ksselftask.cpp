// ksSelf: the server messages about tasks, campaigns, quiz questions and
// achievements.
#include "iomsg.h"
#include "ksself.h"
#include "netreader.h"

long ksSelf::netCampaignInit(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSimQuestRet(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netQuestRet(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSubmitTask(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netEverydayTask(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netInceptTaskOK(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netInceptTaskOK1(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netCheckAwardOk(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netTaskQuit(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netTASKF(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netTaskComplete(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netISetNetDBRow(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netCampaignChg(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSubject(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netAchiOk(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSetAchi(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}
