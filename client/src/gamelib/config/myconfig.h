#pragma once
// The client's settings record (Myconfig) and the two file functions that it
// and the chat layout share (BaseConfig).
//
// The record is one file of exactly 1,496 bytes one folder above the runtime
// folder ("\..\ksconfig.dat"): 374 little-endian 32-bit integers with one
// 256-byte text among them. The struct below has the same fields at the same
// offsets (checked at compile time), but it is never dumped: the file is read
// and written field by field through the codec of myconfig.cpp. Every user
// reaches the one record through GetInstance, changes fields directly and
// calls Save, which rewrites the whole file.
#include <cstddef>
#include <cstdint>

struct Myconfig
{
    int32_t m_iVersion;
    // Input conversion i: keyboard scan code [i][0], joystick code [i][1].
    int32_t m_InputKeys[32][2];
    // The display group.
    int32_t m_iResolution; // width * 10000 + height
    int32_t m_iFullScreen;
    int32_t m_iAntialiasingLevel;
    int32_t m_iAnisotropicLevel;
    int32_t m_iShadow;
    int32_t m_iDepthBlur;
    char m_szDefaultAccount[256];
    int32_t m_iSaveName;
    int32_t m_iSndNum;
    int32_t m_iMusicNum;
    int32_t m_iSndOn;
    int32_t m_iMusicOn;
    int32_t m_iEnvironSndOn;
    int32_t m_iEffectLv;
    int32_t m_iClientVersion;
    // Keyboard key code of shortcut j (10000 + 1000 * modifier + scan code
    // with a modifier), and its joystick code.
    int32_t m_ShortcutKeys[100];
    int32_t m_ShortcutKeys2[100];
    int32_t m_JoySimM[6];
    int32_t m_iCamValue[4];
    int32_t m_iOPListState;
    int32_t m_iViewMaxNum;
    int32_t m_iViewDistance;
    int32_t m_iShowHelp;
    int32_t m_iShowSelfName;
    int32_t m_iShowMonsterName;
    int32_t m_iShowOtherPlayer;
    int32_t m_iSceneEffect;
    int32_t m_iSimpleSet;
    int32_t m_iPKOpen;
    int32_t m_i3DType;
    int32_t m_iPzEyeDistance;
    int32_t m_iPzFocusDistance;
    int32_t m_iPzUiEyeDistance;
    int32_t m_iColorEyeDistance;
    int32_t m_iColorFocusDistance;
    int32_t m_iColorUiEyeDistance;
    int32_t m_iColorLeftEyeColor;
    int32_t m_iJoySimMSpeed;
    int32_t m_iFightNumShow;
    int32_t m_iAutoPick;

    static constexpr int kVersion = 1022;
    static constexpr int kFileSize = 1496;

    // The run's one record, built on its first use (see myconfig.cpp):
    // loaded from "\..\ksconfig.dat", else the defaults of preset 1, then
    // "config.ini" imported. Dropped at the run's end and destroyed at
    // process exit, both without saving.
    static Myconfig* GetInstance();
    // Hands the whole record to BaseConfig::WriteToFile with the path built
    // at construction: 1 (whether the write succeeded or not), 0 without a
    // record.
    static int Save();
    // Drops the record (at the run's end, and by tests); the next
    // GetInstance builds it again from the files.
    static void DropInstance();

    // The literal defaults, then the "set_default" row of GameUI.mdb whose
    // key is presetKey when there is one. Does not save.
    void SetDefaultValue(int presetKey);
    // 1 when every key binding (input conversions, both shortcut tables, the
    // joystick mouse) is still -1.
    int IsKeyConfigEmpty() const;

    // The record as the file holds it (kFileSize bytes), and back. Decoding
    // fills every field from the bytes.
    void Encode(uint8_t* out) const;
    void Decode(const uint8_t* in);
};

static_assert(sizeof(Myconfig) == Myconfig::kFileSize);
static_assert(offsetof(Myconfig, m_iVersion) == 0);
static_assert(offsetof(Myconfig, m_InputKeys) == 4);
static_assert(offsetof(Myconfig, m_iResolution) == 260);
static_assert(offsetof(Myconfig, m_iFullScreen) == 264);
static_assert(offsetof(Myconfig, m_iAntialiasingLevel) == 268);
static_assert(offsetof(Myconfig, m_iAnisotropicLevel) == 272);
static_assert(offsetof(Myconfig, m_iShadow) == 276);
static_assert(offsetof(Myconfig, m_iDepthBlur) == 280);
static_assert(offsetof(Myconfig, m_szDefaultAccount) == 284);
static_assert(offsetof(Myconfig, m_iSaveName) == 540);
static_assert(offsetof(Myconfig, m_iSndNum) == 544);
static_assert(offsetof(Myconfig, m_iMusicNum) == 548);
static_assert(offsetof(Myconfig, m_iSndOn) == 552);
static_assert(offsetof(Myconfig, m_iMusicOn) == 556);
static_assert(offsetof(Myconfig, m_iEnvironSndOn) == 560);
static_assert(offsetof(Myconfig, m_iEffectLv) == 564);
static_assert(offsetof(Myconfig, m_iClientVersion) == 568);
static_assert(offsetof(Myconfig, m_ShortcutKeys) == 572);
static_assert(offsetof(Myconfig, m_ShortcutKeys2) == 972);
static_assert(offsetof(Myconfig, m_JoySimM) == 1372);
static_assert(offsetof(Myconfig, m_iCamValue) == 1396);
static_assert(offsetof(Myconfig, m_iOPListState) == 1412);
static_assert(offsetof(Myconfig, m_iViewMaxNum) == 1416);
static_assert(offsetof(Myconfig, m_iViewDistance) == 1420);
static_assert(offsetof(Myconfig, m_iShowHelp) == 1424);
static_assert(offsetof(Myconfig, m_iShowSelfName) == 1428);
static_assert(offsetof(Myconfig, m_iShowMonsterName) == 1432);
static_assert(offsetof(Myconfig, m_iShowOtherPlayer) == 1436);
static_assert(offsetof(Myconfig, m_iSceneEffect) == 1440);
static_assert(offsetof(Myconfig, m_iSimpleSet) == 1444);
static_assert(offsetof(Myconfig, m_iPKOpen) == 1448);
static_assert(offsetof(Myconfig, m_i3DType) == 1452);
static_assert(offsetof(Myconfig, m_iPzEyeDistance) == 1456);
static_assert(offsetof(Myconfig, m_iPzFocusDistance) == 1460);
static_assert(offsetof(Myconfig, m_iPzUiEyeDistance) == 1464);
static_assert(offsetof(Myconfig, m_iColorEyeDistance) == 1468);
static_assert(offsetof(Myconfig, m_iColorFocusDistance) == 1472);
static_assert(offsetof(Myconfig, m_iColorUiEyeDistance) == 1476);
static_assert(offsetof(Myconfig, m_iColorLeftEyeColor) == 1480);
static_assert(offsetof(Myconfig, m_iJoySimMSpeed) == 1484);
static_assert(offsetof(Myconfig, m_iFightNumShow) == 1488);
static_assert(offsetof(Myconfig, m_iAutoPick) == 1492);

class BaseConfig
{
public:
    // 1 only when the file opens and is exactly size bytes long; they are
    // then read into buffer. A file that does not open is traced; a length
    // that differs gives 0 silently. The buffer is untouched unless 1.
    static int ReadfrmFile(const char* path, void* buffer, int size);
    // Replaces the file by the size bytes: they go to a temporary file in the
    // same folder, which is renamed over the old file only when all were
    // written, so a failed write keeps the old file whole. 0 (traced) when
    // that fails, 0 for a null path, else 1.
    static int WriteToFile(const char* path, const void* buffer, int size);
};

// Reads a settings file into the record: 1 only for a file of exactly the
// record's size and version; otherwise 0 and the record is unchanged.
int ReadSettingsFile(const char* path, Myconfig& into);
// 1 when "\..\ksconfig.dat" beside the runtime folder exists as a file.
int IsConfigFilePresent();
// 1 when the path names an existing regular file; 0 for a folder, a missing
// entry or null.
int IsFileExist(const char* path);

namespace ksc
{
// The name of the game's UI database, where the settings presets and the
// chat tables are.
inline constexpr char kGameUiDb[] = "GameUI.mdb";

// Little-endian 32-bit integers in file bytes.
inline int32_t readLe32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}
inline void writeLe32(uint8_t* p, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
} // namespace ksc
