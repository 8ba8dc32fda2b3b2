#pragma once
// LongLife ("LongLife"): the login page's helper. At creation it reads the
// player's server choice and the server addresses from the INI files beside
// the runtime ("html\setup.ini", "..\patch.ini", "html\launcher.ini") and
// publishes them as variables of its window ("LOGINSERVERNUM", "LOGINIP",
// "GAMECENTERIP", "BBS", "g_IniModel", "g_IniRegurl"); it clears the
// download folder "downtmp"; while it lives Print Screen saves the 3D view
// as "<milliseconds>.jpg" in "..\prtscreen\" and the window's
// "ShowTipFromId"(30154, full path) tells the player. Its methods give the
// login address, the game edition, a trial page's title and the sticky-keys
// hotkey switch.
//
// The defaults of the game-centre, forum and login addresses are settings
// of the game's INI file beside the program ("kestrin.ini", section
// "Defaults": "LoginServer", "CenterServer", "BBS"), loopback addresses and
// an empty forum page when absent.
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"

class LongLife : public Item
{
    LUMO_SCRIPT_CLASS(LongLife, "LongLife", Item, Item)
    SCRIVO_MEMBER_TABLE(LongLife, Item)

public:
    static constexpr int kScreenshotTip = 30154;
    static constexpr int kPrintScreen = 44; // VK_SNAPSHOT
    static constexpr int kMaxServers = 20;

    LongLife() = default;
    ~LongLife() override = default;

    void OnCreat() override;
    void OnCreated() override;
    void OnUpdate(unsigned long count) override;

    // Entry index mod count (a negative remainder gives entry 0); the
    // configured default with no server.
    std::string GetLoginIP(long index) const;
    static int GetGameEdition();
    void SetTryTitle(const char* page);
    static void ActivateStickyHotkey(bool on);
    // Saves the 3D view of the window and tells the page; the full path, or
    // empty when nothing was sent.
    std::string TakeScreenshot();

    // The configured defaults.
    static std::string DefaultLoginServer();
    static std::string DefaultCenterServer();
    static std::string DefaultBbs();

    const std::vector<std::string>& servers() const { return m_servers; }

private:
    std::vector<std::string> m_servers;
    int m_iPrintLatch = 0;
};
