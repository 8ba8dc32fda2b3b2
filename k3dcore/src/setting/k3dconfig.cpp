// The settings record and the entry point's work at load (after the
// start-up list, before any device exists): the module instance,
// "K3DCore.ini" beside the program, the string resources.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "k3dconfig.h"
#include "qfxmodule.h"
#include "startup/startup.h"
#include "stringresmgr.h"
#include "winprofile.h"

namespace
{
// Constant-initialised: the defaults hold before the start-up runs
// and for any library that reads the record during its own start-up.
constinit K3DCoreConfig g_K3DCoreConfig;
void* g_hK3DCoreInstance = nullptr;
constexpr char kSection[] = "K3DCore";

void* OwnInstance()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnInstance), &info))
        return nullptr;
    return info.dli_fbase;
}
} // namespace

K3DCoreConfig* getK3DCoreConfig()
{
    return &g_K3DCoreConfig;
}

namespace k3d
{
void _ReadK3DCoreConfig(const char* iniPath, K3DCoreConfig& config)
{
    config.PerfDbg =
        static_cast<int32_t>(GetPrivateProfileIntA(kSection, "PerfDbg", config.PerfDbg, iniPath));

    char text[32] = {};
    char fallback[32] = {};
    snprintf(fallback, sizeof fallback, "%g", static_cast<double>(config.MaxActErrorForBlend));
    GetPrivateProfileStringA(kSection, "MaxActErrorForBlend", fallback, text, sizeof text, iniPath);
    // A C decimal number; text that is none gives 0.
    config.MaxActErrorForBlend = static_cast<float>(std::strtod(text, nullptr));

    config.LogToFile = GetPrivateProfileIntA(kSection, "LogToFile", config.LogToFile, iniPath) != 0;
    config.ActBlendReAlignLastResult = GetPrivateProfileIntA(kSection, "ActBlendReAlignLastResult",
                                                             config.ActBlendReAlignLastResult, iniPath) != 0;
    config.UseJpgTex = GetPrivateProfileIntA(kSection, "UseJpgTex", config.UseJpgTex, iniPath) != 0;
}

void _K3DCoreAttach()
{
    g_hK3DCoreInstance = OwnInstance();
    // The program's folder (the program, not this library), ending in a
    // separator.
    const std::string ini = qfxGetProgramFolder() + "K3DCore.ini";
    _ReadK3DCoreConfig(ini.c_str(), g_K3DCoreConfig);
    // A missing file is no error: the texts are then empty.
    _K3DCoreStrings().LoadStringRes((_qfxGetStringResFolder() + "k3dcore.txt").c_str());
}

void* _K3DCoreInstance()
{
    return g_hK3DCoreInstance;
}
} // namespace k3d
