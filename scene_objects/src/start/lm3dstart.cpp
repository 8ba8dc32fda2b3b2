// The start's steps: banner, string dictionary, class registration.
#include "lm3dstart.h"

#include <vector>

#include "ixprobe.h"
#include "k3dconfigobj.h"
#include "lm3dblade.h"
#include "lm3dfmodel.h"
#include "lm3dfog.h"
#include "lm3dlight.h"
#include "lm3dmovable.h"
#include "lm3dscene.h"
#include "lm3dskinmodel.h"
#include "lm3dsoftline.h"
#include "lm3dsound.h"
#include "lm3dlayer.h"
#include "lm3dparticle.h"
#include "lm3dboneparticle.h"
#include "lm3dpostrender.h"
#include "lm3ddispconf.h"
#include "lm3dhwchecker.h"
#include "lm3dwebtexture.h"
#include "qfxmodule.h"
#include "uiperftest.h"

// Runs the plug-in's start in a fixed order: a build banner goes to the trace, the text dictionary
// is loaded from a path worked out from the program's own, and the class table's rows are
// registered with the script engine. The dictionary and the table are function-local statics,
// built on first use and shared by later callers. Working out the path is kept apart from asking
// for the program path, so a caller can pass a path of its own.
HINSTANCE g_hLumo3DInstance = nullptr;

namespace
{
constexpr char kStringsFile[] = "StringRes/Lumo3D.txt";
// The program path buffer the dictionary's name was made in held 256
// characters: a longer path counts as not had.
constexpr size_t kPathBuffer = 256;

// The classes in the order scripts and tests see them registered; each
// class joins as it is built.
const std::vector<lumo2::PluginClass>& Rows()
{
    // Built once, on the first call, and not changed afterwards, so a span over it stays valid
    // until the program's statics are destroyed. The row order is the registration order.
    static const std::vector<lumo2::PluginClass> rows = {
        lumo2::pluginClass<LM3D_Scene>("scene"),
        lumo2::pluginClass<LM3D_Movable>("item3d"),
        lumo2::pluginClass<LM3D_FModel>("fmodel"),
        lumo2::pluginClass<LM3D_ScrFModel>("scrfmodel"),
        lumo2::pluginClass<LM3D_SkinModel>("skinmodel"),
        lumo2::pluginClass<LM3D_Blade>("blade"),
        lumo2::pluginClass<LM3D_Particle>("particle"),
        lumo2::pluginClass<LM3D_BoneParticle>("BoneParticle"),
        lumo2::pluginClass<LM3D_BoneControllerScript>("BoneController"),
        lumo2::pluginClass<LM3D_BoneAnimationScript>("BoneAnimation"),
        lumo2::pluginClass<LM3D_RainCone>("raincone"),
        lumo2::pluginClass<LM3D_Lighting>("light"),
        lumo2::pluginClass<LM3D_Fog>("fog"),
        lumo2::pluginClass<LM3D_Layer>("layer3d"),
        lumo2::pluginClass<LM3D_RenderTexture>("rtexture"),
        lumo2::pluginClass<LM3D_WebTexture>("webtexture"),
        lumo2::pluginClass<LM3D_Sound>("sound3d"),
        lumo2::pluginClass<LM3D_Sound2D>("sound2d"),
        lumo2::pluginClass<LM3D_TestSound>("testsound3d"),
        lumo2::pluginClass<LM3D_TestSnd>("testsnd"),
        lumo2::pluginClass<StopScale>("StopScrScale"),
        lumo2::pluginClass<DefScale>("DefScrScale"),
        lumo2::pluginClass<LM3D_PostRenderEff>("PostRenderEff"),
        lumo2::pluginClass<LM3D_DisplayConfig>("DispConf"),
        lumo2::pluginClass<LM3D_Grass>("grass"),
        lumo2::pluginClass<SoftLine>("SoftLine"),
        lumo2::pluginClass<LM3D_HwChecker>("DisplayCardChk"),
        lumo2::pluginClass<UIPerfTest>("UIPerfTest"),
        lumo2::pluginClass<K3DConfigObj>("K3DConfig"),
    };
    return rows;
}
} // namespace

StringResMgr& Lumo3DStrings()
{
    // Handed out by reference, so the load and later readers work on this one object.
    static StringResMgr strings;
    return strings;
}

std::string Lumo3DStringsPath(const std::string& programPath)
{
    // 255 characters still pass; 256 fall back to the bare name, as an empty path does.
    if (programPath.empty() || programPath.size() >= kPathBuffer)
        return kStringsFile;
    // Both separators count, and the last of either kind ends the folder part.
    const size_t slash = programPath.find_last_of("/\\");
    if (slash == std::string::npos)
        return kStringsFile;
    // The + 1 keeps the separator: for "/opt/game/app" the slash is at 9, the first 10 characters
    // stay, and the result is "/opt/game/StringRes/Lumo3D.txt".
    return programPath.substr(0, slash + 1) + kStringsFile;
}

void LoadPluginStrings()
{
    LoadPluginStrings(qfxGetProgramPath());
}

void LoadPluginStrings(const std::string& programPath)
{
    Lumo3DStrings().LoadStringRes(Lumo3DStringsPath(programPath).c_str());
}

std::span<const lumo2::PluginClass> Lumo3DClassTable()
{
    // The span views the static table without copying its rows.
    return Rows();
}

void Lumo3DRegisterClasses(std::span<const lumo2::PluginClass> rows, lumo2::PluginAddClass add)
{
    lumo2::registerPluginClasses(rows, add);
}

int _initDll()
{
    ixprobe::getInstance()->trace("Lumo3D 编译日期：%s 时间：%s\n", __DATE__, __TIME__);
    LoadPluginStrings();
    // The dictionary load has returned by now, so its texts, if the file was read, are in place
    // before the prototypes are made.
    Lumo3DRegisterClasses(Lumo3DClassTable(), &script::ScrivoObject::addClass);
    return 1;
}
