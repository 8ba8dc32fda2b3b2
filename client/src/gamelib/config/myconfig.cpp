// The settings record: the one instance, its construction with the import
// of "config.ini", saving, and the defaults with the preset row (the file
// side is baseconfig.cpp).
#include "myconfig.h"

#include <cstring>
#include <memory>
#include <string>

#include "lumofile.h"
#include "qfxdiskname.h"
#include "tbdata.h"
#include "util/runtables.h"
#include "winprofile.h"

namespace
{
// Keeps the process's one settings record and decides where its values come from. The first
// GetInstance builds it: zeroed fields and display values first, then the settings file or,
// failing that, the defaults, and last the keys of "config.ini" on top. Save writes the record to
// the path stored when it was built, so it needs an earlier GetInstance. DropInstance empties
// record and path together, which sends the next GetInstance back to the files.
struct Instance
{
    std::unique_ptr<Myconfig> record;
    std::string path; // the file Save writes, built with the record
};

// A function-local static is built at the first call, so the holder is ready whatever order the
// globals of the program's files are initialised in.
Instance& instance()
{
    static Instance one; // destroyed at exit; nothing is saved then
    return one;
}

// The next run reads the files as they are then, as a new process would; a
// change the run did not save goes with it.
[[maybe_unused]] const bool recordDropped = ksc::releaseAtRunEnd(Myconfig::DropInstance);

// Joins without adding a separator, so name must bring its own leading backslash, as
// "\..\ksconfig.dat" does.
std::string besideRuntime(const char* name)
{
    return std::string(File::GetLumoDllPath()) + name;
}

void setDisplayGroup(Myconfig& c)
{
    // 1024 * 10000 + 768, that is 1024 by 768.
    c.m_iResolution = 10240768;
    c.m_iFullScreen = 0;
    c.m_iAntialiasingLevel = 0;
    c.m_iAnisotropicLevel = 0;
    c.m_iShadow = 1;
    c.m_iDepthBlur = 0;
}

// Builds the record: the file when it is whole and of this version, else the
// defaults of preset 1 (and the file is deleted); then the one-time import.
std::unique_ptr<Myconfig> build(const std::string& path)
{
    auto c = std::make_unique<Myconfig>();
    // Some fields depend on this zero: m_iOPListState gets no default at all, and m_iShowHelp, the
    // three other show fields and m_iSceneEffect are set only from the preset row.
    std::memset(c.get(), 0, sizeof(Myconfig));
    setDisplayGroup(*c);
    const bool loaded = ReadSettingsFile(path.c_str(), *c) != 0;
    if (!loaded)
    {
        // A rejected file left the record unchanged, so the defaults go onto the zeroed fields.
        // Nothing is written here; a new file appears only with the next Save.
        qfx::disk::Remove(path.c_str());
        c->SetDefaultValue(1);
    }

    const std::string ini = besideRuntime("\\..\\config.ini");
    struct Import
    {
        const char* key;
        int32_t Myconfig::*field;
    };
    static const Import imports[] = {
        {"resolution", &Myconfig::m_iResolution},
        {"fullscreen", &Myconfig::m_iFullScreen},
        {"antialiasing", &Myconfig::m_iAntialiasingLevel},
        {"anisotropic", &Myconfig::m_iAnisotropicLevel},
        {"shadow", &Myconfig::m_iShadow},
        {"depthblur", &Myconfig::m_iDepthBlur},
        {"effectlv", &Myconfig::m_iEffectLv},
        {"sceneeffect", &Myconfig::m_iSceneEffect},
        {"viewmaxnum", &Myconfig::m_iViewMaxNum},
        {"viewdistance", &Myconfig::m_iViewDistance},
        // Import files carry no key of the PK switch: it follows "simpleset".
        {"simpleset", &Myconfig::m_iSimpleSet},
        {"simpleset", &Myconfig::m_iPKOpen},
    };
    // The field's present value is passed as the fallback, so a missing key, or no file at all,
    // leaves what the settings file or the defaults gave.
    for (const Import& i : imports)
        (*c).*i.field =
            static_cast<int32_t>(GetPrivateProfileIntA("display", i.key, (*c).*i.field, ini.c_str()));
    // With the file gone, a later start can't lay these values over settings saved since. They
    // reach the disk only through Save.
    qfx::disk::Remove(ini.c_str());
    return c;
}
} // namespace

Myconfig* Myconfig::GetInstance()
{
    Instance& one = instance();
    if (!one.record)
    {
        one.path = besideRuntime("\\..\\ksconfig.dat");
        one.record = build(one.path);
    }
    return one.record.get();
}

int Myconfig::Save()
{
    Instance& one = instance();
    // Save doesn't build a record itself, so a run that never asked for the settings leaves their
    // file as it is.
    if (!one.record)
        return 0;
    uint8_t bytes[kFileSize];
    one.record->Encode(bytes);
    BaseConfig::WriteToFile(one.path.c_str(), bytes, kFileSize);
    return 1;
}

// Pointers handed out by GetInstance dangle after this; callers must fetch the record again.
void Myconfig::DropInstance()
{
    instance().record.reset();
    instance().path.clear();
}

void Myconfig::SetDefaultValue(int presetKey)
{
    m_iVersion = kVersion;
    // -1 marks an unbound key in all four binding tables, and IsKeyConfigEmpty tests for just that
    // value.
    for (auto& pair : m_InputKeys)
        pair[0] = pair[1] = -1;
    m_szDefaultAccount[0] = 0;
    m_iSaveName = 0;
    m_iSndNum = -1;
    m_iMusicNum = -1;
    m_iMusicOn = 1;
    m_iSndOn = 1;
    m_iEnvironSndOn = 0;
    m_iEffectLv = 2;
    m_iClientVersion = -1;
    for (int32_t& k : m_ShortcutKeys)
        k = -1;
    for (int32_t& k : m_ShortcutKeys2)
        k = -1;
    for (int32_t& k : m_JoySimM)
        k = -1;
    for (int32_t& v : m_iCamValue)
        v = 5;
    m_iViewMaxNum = 5;
    m_iViewDistance = 5;
    m_iSimpleSet = 10;
    m_iPKOpen = 1;
    m_i3DType = 0;
    m_iPzEyeDistance = 8;
    m_iPzFocusDistance = 40;
    m_iPzUiEyeDistance = 0;
    m_iColorEyeDistance = 8;
    m_iColorFocusDistance = 40;
    m_iColorUiEyeDistance = 0;
    m_iColorLeftEyeColor = 1;
    m_iJoySimMSpeed = 3;
    m_iFightNumShow = 1;
    m_iAutoPick = 1;
    // Must come before the row is read: the preset columns replace these values, and without a row
    // they stand.
    setDisplayGroup(*this);

    int32_t key = presetKey;
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(ksc::kGameUiDb, "set_default", 0, &key, 0));
    if (!row->IsValid())
        return;
    struct Preset
    {
        int32_t Myconfig::*field;
        int column;
    };
    static const Preset presets[] = {
        {&Myconfig::m_iResolution, 1},       {&Myconfig::m_iFullScreen, 15},
        {&Myconfig::m_iAnisotropicLevel, 3}, {&Myconfig::m_iAntialiasingLevel, 2},
        {&Myconfig::m_iShadow, 4},           {&Myconfig::m_iDepthBlur, 16},
        {&Myconfig::m_iSndNum, 8},           {&Myconfig::m_iMusicNum, 6},
        {&Myconfig::m_iMusicOn, 5},          {&Myconfig::m_iSndOn, 7},
        {&Myconfig::m_iEnvironSndOn, 24},
    };
    for (const Preset& p : presets)
        this->*p.field = row->GetInt(p.column);
    // The four camera values lie in consecutive columns, 11 to 14.
    for (int i = 0; i < 4; ++i)
        m_iCamValue[i] = row->GetInt(11 + i);
    static const Preset rest[] = {
        {&Myconfig::m_iViewMaxNum, 9},       {&Myconfig::m_iViewDistance, 10},
        {&Myconfig::m_iSimpleSet, 25},       {&Myconfig::m_iPKOpen, 26},
        {&Myconfig::m_iEffectLv, 17},        {&Myconfig::m_iShowHelp, 18},
        {&Myconfig::m_iShowSelfName, 19},    {&Myconfig::m_iShowMonsterName, 20},
        {&Myconfig::m_iShowOtherPlayer, 21}, {&Myconfig::m_iSceneEffect, 22},
        {&Myconfig::m_iJoySimMSpeed, 23},
    };
    for (const Preset& p : rest)
        this->*p.field = row->GetInt(p.column);
}

// The preset row sets no binding, so this gives 1 right after SetDefaultValue. One bound code in
// any table gives 0.
int Myconfig::IsKeyConfigEmpty() const
{
    for (const auto& pair : m_InputKeys)
        if (pair[0] != -1 || pair[1] != -1)
            return 0;
    for (int32_t k : m_ShortcutKeys)
        if (k != -1)
            return 0;
    for (int32_t k : m_ShortcutKeys2)
        if (k != -1)
            return 0;
    for (int32_t k : m_JoySimM)
        if (k != -1)
            return 0;
    return 1;
}

// Looks at the disk, not at the record: a record built from defaults doesn't count until Save has
// written it.
int IsConfigFilePresent()
{
    return IsFileExist(besideRuntime("\\..\\ksconfig.dat").c_str());
}
