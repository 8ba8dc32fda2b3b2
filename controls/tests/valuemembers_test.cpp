// Copies of the web control, INI reader and music control data: what a copy
// shares (pointers, windows) and what it owns (texts, lists, records), and
// that a copy registers nothing. The tool bar's and drag item's copies are
// tested with those classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "item.h"
#include "valuemembers/valuemembers.h"

namespace
{
template <class T> using Ref = script::VREFT<T>;

bool listed(LM2WebCtrl* web)
{
    const auto& list = LM2WebCtrl::webCtrls();
    return std::find(list.begin(), list.end(), web) != list.end();
}

TEST(ValueMembers, OnlyAWebControlBuiltByDefaultIsListedAndItsWindowIsNullUntilMade)
{
    const size_t before = LM2WebCtrl::webCtrls().size();
    Ref<LM2WebCtrl> web(new LM2WebCtrl());
    EXPECT_EQ(web->GetWebWnd(), nullptr);
    EXPECT_STREQ(web->m_title, "LM2Web");
    EXPECT_TRUE(listed(web.get()));
    std::strcpy(web->m_lastAddress, "http://127.0.0.1/a.html");
    {
        Ref<LM2WebCtrl> copy(new LM2WebCtrl(*web));
        EXPECT_FALSE(listed(copy.get()));
        EXPECT_EQ(LM2WebCtrl::webCtrls().size(), before + 1);
        EXPECT_STREQ(copy->m_lastAddress, "http://127.0.0.1/a.html");
        std::strcpy(web->m_title, "changed");
        EXPECT_STREQ(copy->m_title, "LM2Web");
    }
    web = nullptr;
    EXPECT_EQ(LM2WebCtrl::webCtrls().size(), before);
}

TEST(ValueMembers, MusicAndIniCopiesHaveRecordsOfTheirOwn)
{
    const MusicCtrlData fresh;
    EXPECT_EQ(fresh.m_soundId, -1);
    EXPECT_EQ(fresh.m_lastSoundId, -1);
    EXPECT_EQ(fresh.m_volume, 0.0f);
    EXPECT_EQ(fresh.m_lastVolume, 0.0f);
    EXPECT_TRUE(fresh.m_musicName.empty());
    EXPECT_TRUE(fresh.m_lastMusicName.empty());
    EXPECT_EQ(fresh.m_changeTime, 5000);

    Ref<MusicCtrl> music(new MusicCtrl());
    music->m_channels.resize(2);
    music->m_channels[1].m_musicName = "town.ogg";
    Ref<MusicCtrl> copy(new MusicCtrl(*music));
    music->m_channels[1].m_musicName = "battle.ogg";
    EXPECT_EQ(copy->m_channels[1].m_musicName, "town.ogg");
    *music = *copy;
    EXPECT_EQ(music->m_channels[1].m_musicName, "town.ogg");

    IniReader ini;
    ini.m_sections.push_back({"main", {{"key", "1"}}});
    IniReader other(ini);
    ini.m_sections[0].items[0].second = "2";
    EXPECT_EQ(other.m_sections[0].items[0].second, "1");
}
} // namespace
