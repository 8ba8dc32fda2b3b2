#pragma once
// The data of the plug-in's INI reader and music control, with the copy and
// assignment the plug-in exports for them (the tool bar, the drag item and
// the web control are whole classes in ToolBar/, DragItem/ and lm2webctrl/).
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
#include "lm2webctrl/lm2webctrl.h"
#include "lumo2ctrl_api.h"
#include "wintypes.h"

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
