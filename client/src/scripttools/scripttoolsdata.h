#pragma once
// What the script tools keep for the process: the two clip rectangles of the
// cursor lock and the containers their queries fill on first use. All start
// empty (the rectangles zero).
#include <map>
#include <string>
#include <vector>

#include "wintypes.h"

namespace ksc
{
struct ScriptToolsData
{
    RECT screenClip{};                                     // the whole-screen clip rectangle
    RECT centreClip{};                                     // the window-centre clip rectangle
    std::vector<int> warteamLevels;                        // war-team levels
    std::map<int, std::string> warteamTypeNames;           // war-team type to its name
    std::map<std::string, std::vector<std::string>> texts; // a key to its list of texts
    std::map<std::string, std::string> chatCommands;       // chat command to its translation
    std::map<int, POINT> screenPositions;                  // an integer key to a screen position
};

// The one record, built on first use and emptied at the run's end.
ScriptToolsData& scriptToolsData();
} // namespace ksc
