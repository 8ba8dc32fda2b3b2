// The script tools' process-wide record, and the game data queries of
// ScriptTools with the caches they fill.
#include "scripttoolsdata.h"

#include "scripttools/scripttools.h"

namespace ksc
{
ScriptToolsData& scriptToolsData()
{
    static ScriptToolsData data;
    return data;
}
} // namespace ksc

int ScriptTools::GetDesignationId(int, int)
{
    // filled by the game data work
    return -1;
}

std::string ScriptTools::GetDesignation(int, int)
{
    // filled by the game data work
    return {};
}

std::string ScriptTools::GetAllDesignation(int, int)
{
    // filled by the game data work
    return {};
}

int ScriptTools::GetWarteamLv(int)
{
    // filled by the game data work
    return 1;
}

std::string ScriptTools::GetWarteamType(int)
{
    // filled by the game data work
    return {};
}

const char* ScriptTools::TransChatCommand(const char*)
{
    // filled by the game data work
    return nullptr;
}

int ScriptTools::GetAreaAvailable(int, int, int)
{
    // filled by the game data work
    return 0;
}

int ScriptTools::GetAreaNew(int, int)
{
    // filled by the game data work
    return 0;
}

script::Ret ScriptTools::Fun_GetDesignationId(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetDesignation(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetAllDesignation(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_MakeDesignation(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_Chat_FightInfo_test(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_AccountNextSk(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetWarteamLv(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetWarteamType(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetKeyNameByShortcutIndex(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_WriteHintMdb(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetPvpPing(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetPvpSinglePing(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_AddGmMsg(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetGmMsg(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_IsWenJuanExist(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_CreateWenJuanFile(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_TransChatCommand(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetAreaAvailable(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_GetAreaNew(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}

script::Ret ScriptTools::Fun_SetNormalTaskLv(script::MemberArgs&)
{
    // filled by the game data work
    return script::Ret::err();
}
