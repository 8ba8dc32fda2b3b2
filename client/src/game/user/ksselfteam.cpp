// ksSelf: the server messages about teams, drops and gathering.
#include "iomsg.h"
#include "ksself.h"
#include "netreader.h"

long ksSelf::netDropBItem(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netShowRecruit(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netChgRecruitItem(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netShowDropItem(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netChgDropItem(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netInviteToTeam(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netCollLine(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netCollLine1(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netEndCollLine(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netCollDlg(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netAddResOk(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSetOnePage(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netAidConfirm(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}
