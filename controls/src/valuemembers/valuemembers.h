#pragma once
// The data of the plug-in's web control, INI reader and music control, with
// the copy and assignment the plug-in exports for them (the tool bar and the
// drag item are whole classes in ToolBar/ and DragItem/).
// Their behaviour lives with the classes themselves; here are only the
// members other code copies and reads.
//
// A copy copies member by member: counted nothing, plain pointers and window
// handles unchanged (source and copy refer to the same items and windows),
// texts, character arrays and lists in full. A copy creates and registers
// nothing. Items themselves are not copied: the item part of a copy is a
// fresh item.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DragItem/dragitem.h"
#include "ToolBar/toolbar.h"
#include "item.h"
#include "lumo2ctrl_api.h"
#include "wintypes.h"

class LUMO2CTRL_API LM2WebCtrl : public Item
{
    LUMO_ITEM_ALLOCATION(LM2WebCtrl)

public:
    static constexpr int kTextSize = 260;

    // Enters the control in the plug-in's list of web controls.
    LM2WebCtrl();
    // A copy is not entered in the list.
    LM2WebCtrl(const LM2WebCtrl& other);
    LM2WebCtrl& operator=(const LM2WebCtrl& other);
    // Leaves the list, so it never names a control that is gone.
    ~LM2WebCtrl() override;

    HWND GetWebWnd() { return m_webWnd; }
    // The web controls built by the default constructor and still alive.
    static const std::vector<LM2WebCtrl*>& webCtrls();

    void* m_browser = nullptr;
    HWND m_webWnd = nullptr;
    char m_lastAddress[kTextSize] = {};
    char m_title[kTextSize] = "LM2Web";
    // The interned id of the new-window mode's name.
    int m_newWindowMode = 0;
    // The script class new windows are made of.
    char m_newWindowClass[kTextSize] = {};
};

struct IniSection
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> items;
};

class LUMO2CTRL_API IniReader
{
public:
    IniReader() = default;
    IniReader(const IniReader& other) = default;
    IniReader& operator=(const IniReader& other) = default;
    ~IniReader() = default;

    std::vector<IniSection> m_sections;
};

// One music channel: the piece playing now and the one before it.
class LUMO2CTRL_API MusicCtrlData
{
public:
    MusicCtrlData() = default;
    MusicCtrlData(const MusicCtrlData& other) = default;
    MusicCtrlData& operator=(const MusicCtrlData& other) = default;
    ~MusicCtrlData() = default;

    int64_t m_soundId = -1;
    float m_volume = 0.0f;
    std::string m_musicName;
    int64_t m_lastSoundId = -1;
    float m_lastVolume = 0.0f;
    std::string m_lastMusicName;
    int m_changeTime = 5000;
};

class LUMO2CTRL_API MusicCtrl : public Item
{
    LUMO_ITEM_ALLOCATION(MusicCtrl)

public:
    MusicCtrl() = default;
    MusicCtrl(const MusicCtrl& other);
    MusicCtrl& operator=(const MusicCtrl& other);
    ~MusicCtrl() override = default;

    // One record per music channel.
    std::vector<MusicCtrlData> m_channels;
};
