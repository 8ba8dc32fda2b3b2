// CReadIni: reads one INI value through the platform's profile functions.
#include "readini.h"

#include <cctype>
#include <string>

#include "ixprobe.h"
#include "lumofile.h"
#include "winprofile.h"

namespace
{
// Whether the name stays inside the folder it is appended to: not absolute
// (a leading separator or a drive letter) and no ".." segment.
bool staysInFolder(const std::string& name)
{
    if (name.empty())
        return true;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}
} // namespace

std::string CReadIni::Get(const char* file, const char* section, const char* key)
{
    const std::string name = file ? file : "";
    if (!staysInFolder(name))
    {
        ixprobe::getInstance()->trace("CReadIni::fun:Get refused [%s]: outside the runtime's folder\n",
                                      name.c_str());
        return std::string();
    }
    const std::string path = std::string(File::GetLumoDllPath()) + name;
    char value[64] = {};
    GetPrivateProfileStringA(section, key, "", value, sizeof value, path.c_str());
    return value;
}

const script::MemberTable& CReadIni::scriptMemberTable()
{
    using M = script::Members<CReadIni>;
    static const script::MemberTable t = script::MemberTable::make<CReadIni, Item>({
        M::method("Get",
                  [](CReadIni&, script::MemberArgs& a)
                  {
                      // Callers pass three texts; fewer is refused.
                      if (a.count() < 3)
                          return script::Ret::err();
                      const std::string file(a.text(0)), section(a.text(1)), key(a.text(2));
                      return script::Ret::text(Get(file.c_str(), section.c_str(), key.c_str()));
                  })
            .doc("(file, section, key) the value of the key in that section of the INI file"),
    });
    return t;
}
