// The combat log: fight records of the server turned into the lines of the
// start script's combat-log window.
#include "gamestatic3d.h"

#include <string>

void CGameStatic_3d::WriteFightInfo(const void*, const void*) {}

void CGameStatic_3d::InitAllInfo() {}

void CGameStatic_3d::GetFightInfoText(const char*, const char*, int, int, int, const char*, char,
                                      script::ScrivoObject*, int, int& outInt, std::string& outText)
{
    outInt = -1;
    outText.clear();
}

void CGameStatic_3d::GetAttTypeName(int, std::string& out)
{
    out.clear();
}
