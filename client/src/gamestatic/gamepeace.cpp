// The peace flag of the patch settings: patch.ini of the folder above the
// runtime library's.
#include <string>

#include "gamestatic3d.h"
#include "inireader.h"
#include "lumofile.h"

int ReadPeaceFlag()
{
    const char* folder = File::GetLumoDllPath();
    std::string path = folder ? folder : "";
    path += "..\\patch.ini";
    const IniReader ini(path.c_str());
    return ini.GetInt("Info", "peace", 0);
}
