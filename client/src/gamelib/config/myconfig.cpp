// The settings record: its file codec, its construction with the import of
// "config.ini", the defaults with the preset row, and the two file functions
// of BaseConfig.
#include "myconfig.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ixprobe.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "qfxsavefile.h"
#include "tbdata.h"
#include "winprofile.h"

namespace
{
// Every field of the record with its offset in the file, in file order: the
// one description both directions of the codec walk, so a field is never
// read from one place and written to another.
template <class Record, class Ints, class Text> void visitFields(Record& c, Ints&& ints, Text&& text)
{
    ints(offsetof(Myconfig, m_iVersion), &c.m_iVersion, 1);
    ints(offsetof(Myconfig, m_InputKeys), &c.m_InputKeys[0][0], 64);
    ints(offsetof(Myconfig, m_iResolution), &c.m_iResolution, 1);
    ints(offsetof(Myconfig, m_iFullScreen), &c.m_iFullScreen, 1);
    ints(offsetof(Myconfig, m_iAntialiasingLevel), &c.m_iAntialiasingLevel, 1);
    ints(offsetof(Myconfig, m_iAnisotropicLevel), &c.m_iAnisotropicLevel, 1);
    ints(offsetof(Myconfig, m_iShadow), &c.m_iShadow, 1);
    ints(offsetof(Myconfig, m_iDepthBlur), &c.m_iDepthBlur, 1);
    text(offsetof(Myconfig, m_szDefaultAccount), c.m_szDefaultAccount, sizeof c.m_szDefaultAccount);
    ints(offsetof(Myconfig, m_iSaveName), &c.m_iSaveName, 1);
    ints(offsetof(Myconfig, m_iSndNum), &c.m_iSndNum, 1);
    ints(offsetof(Myconfig, m_iMusicNum), &c.m_iMusicNum, 1);
    ints(offsetof(Myconfig, m_iSndOn), &c.m_iSndOn, 1);
    ints(offsetof(Myconfig, m_iMusicOn), &c.m_iMusicOn, 1);
    ints(offsetof(Myconfig, m_iEnvironSndOn), &c.m_iEnvironSndOn, 1);
    ints(offsetof(Myconfig, m_iEffectLv), &c.m_iEffectLv, 1);
    ints(offsetof(Myconfig, m_iClientVersion), &c.m_iClientVersion, 1);
    ints(offsetof(Myconfig, m_ShortcutKeys), c.m_ShortcutKeys, 100);
    ints(offsetof(Myconfig, m_ShortcutKeys2), c.m_ShortcutKeys2, 100);
    ints(offsetof(Myconfig, m_JoySimM), c.m_JoySimM, 6);
    ints(offsetof(Myconfig, m_iCamValue), c.m_iCamValue, 4);
    ints(offsetof(Myconfig, m_iOPListState), &c.m_iOPListState, 1);
    ints(offsetof(Myconfig, m_iViewMaxNum), &c.m_iViewMaxNum, 1);
    ints(offsetof(Myconfig, m_iViewDistance), &c.m_iViewDistance, 1);
    ints(offsetof(Myconfig, m_iShowHelp), &c.m_iShowHelp, 1);
    ints(offsetof(Myconfig, m_iShowSelfName), &c.m_iShowSelfName, 1);
    ints(offsetof(Myconfig, m_iShowMonsterName), &c.m_iShowMonsterName, 1);
    ints(offsetof(Myconfig, m_iShowOtherPlayer), &c.m_iShowOtherPlayer, 1);
    ints(offsetof(Myconfig, m_iSceneEffect), &c.m_iSceneEffect, 1);
    ints(offsetof(Myconfig, m_iSimpleSet), &c.m_iSimpleSet, 1);
    ints(offsetof(Myconfig, m_iPKOpen), &c.m_iPKOpen, 1);
    ints(offsetof(Myconfig, m_i3DType), &c.m_i3DType, 1);
    ints(offsetof(Myconfig, m_iPzEyeDistance), &c.m_iPzEyeDistance, 1);
    ints(offsetof(Myconfig, m_iPzFocusDistance), &c.m_iPzFocusDistance, 1);
    ints(offsetof(Myconfig, m_iPzUiEyeDistance), &c.m_iPzUiEyeDistance, 1);
    ints(offsetof(Myconfig, m_iColorEyeDistance), &c.m_iColorEyeDistance, 1);
    ints(offsetof(Myconfig, m_iColorFocusDistance), &c.m_iColorFocusDistance, 1);
    ints(offsetof(Myconfig, m_iColorUiEyeDistance), &c.m_iColorUiEyeDistance, 1);
    ints(offsetof(Myconfig, m_iColorLeftEyeColor), &c.m_iColorLeftEyeColor, 1);
    ints(offsetof(Myconfig, m_iJoySimMSpeed), &c.m_iJoySimMSpeed, 1);
    ints(offsetof(Myconfig, m_iFightNumShow), &c.m_iFightNumShow, 1);
    ints(offsetof(Myconfig, m_iAutoPick), &c.m_iAutoPick, 1);
}

struct Instance
{
    std::unique_ptr<Myconfig> record;
    std::string path; // the file Save writes, built with the record
};

Instance& instance()
{
    static Instance one; // destroyed at exit; nothing is saved then
    return one;
}

std::string besideRuntime(const char* name)
{
    return std::string(File::GetLumoDllPath()) + name;
}

void setDisplayGroup(Myconfig& c)
{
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
    std::memset(c.get(), 0, sizeof(Myconfig));
    setDisplayGroup(*c);
    uint8_t bytes[Myconfig::kFileSize];
    bool loaded = false;
    if (BaseConfig::ReadfrmFile(path.c_str(), bytes, Myconfig::kFileSize))
    {
        // Decoded aside: a file of another version changes nothing.
        Myconfig read;
        read.Decode(bytes);
        if (read.m_iVersion == Myconfig::kVersion)
        {
            *c = read;
            loaded = true;
        }
    }
    if (!loaded)
    {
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
    for (const Import& i : imports)
        (*c).*i.field = static_cast<int32_t>(GetPrivateProfileIntA("display", i.key, (*c).*i.field, ini.c_str()));
    qfx::disk::Remove(ini.c_str());
    return c;
}
} // namespace

void Myconfig::Encode(uint8_t* out) const
{
    visitFields(
        *this,
        [out](size_t offset, const int32_t* p, int count)
        {
            for (int i = 0; i < count; ++i)
                ksc::writeLe32(out + offset + 4 * i, p[i]);
        },
        [out](size_t offset, const char* text, size_t n) { std::memcpy(out + offset, text, n); });
}

void Myconfig::Decode(const uint8_t* in)
{
    visitFields(
        *this,
        [in](size_t offset, int32_t* p, int count)
        {
            for (int i = 0; i < count; ++i)
                p[i] = ksc::readLe32(in + offset + 4 * i);
        },
        [in](size_t offset, char* text, size_t n) { std::memcpy(text, in + offset, n); });
}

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
    if (!one.record)
        return 0;
    uint8_t bytes[kFileSize];
    one.record->Encode(bytes);
    BaseConfig::WriteToFile(one.path.c_str(), bytes, kFileSize);
    return 1;
}

void Myconfig::DropInstanceForTest()
{
    instance().record.reset();
    instance().path.clear();
}

void Myconfig::SetDefaultValue(int presetKey)
{
    m_iVersion = kVersion;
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

int BaseConfig::ReadfrmFile(const char* path, void* buffer, int size)
{
    FILE* file = path ? qfx::disk::FOpen(path, "rb") : nullptr;
    if (!file)
    {
        ixprobe::getInstance()->trace("BaseConfig::ReadfrmFile 打开文件%s失败\n", path ? path : "(null)");
        return 0;
    }
    struct stat st{};
    int ok = 0;
    if (size >= 0 && ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size)
        ok = std::fread(buffer, 1, size_t(size), file) == size_t(size) ? 1 : 0;
    std::fclose(file);
    return ok;
}

int BaseConfig::WriteToFile(const char* path, const void* buffer, int size)
{
    if (!path)
        return 0;
    qfx::VSaveFile save;
    if (size < 0 || !buffer || !save.Begin(path) || !save.Write(buffer, size_t(size)) || !save.Commit())
    {
        ixprobe::getInstance()->trace("BaseConfig::WriteToFile 打开文件%s失败\n", path);
        return 0;
    }
    return 1;
}

int IsConfigFilePresent()
{
    return IsFileExist(besideRuntime("\\..\\ksconfig.dat").c_str());
}

int IsFileExist(const char* path)
{
    struct stat st{};
    if (!path || qfx::disk::Stat(path, &st) != 0)
        return 0;
    return S_ISREG(st.st_mode) ? 1 : 0;
}
