#pragma once
// The script tools' data tests' world: a folder of the program's own with a
// "runtime" folder that File::GetLumoDllPath answers (the settings file and
// the "roleconfig" folder live one folder above it) and a "Data" folder with
// game.mdb, GameUI.mdb and k_g_server.mdb (tests/fixtures/tooldatagame.sql,
// tooldataui.sql and tooldataserver.sql) read through DocStore, their row
// keys declared as the game's start script declares them; and a tree with
// the game's classes registered whose window runs the tests' gml.
#include <gtest/gtest.h>

#include <string>

#include "item/itemtest.h"
#include "scriptobject.h"
#include "tbdata.h"

namespace tooldata
{
inline constexpr char kGameDb[] = "game.mdb";
inline constexpr char kUiDb[] = "GameUI.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";

struct World
{
    std::string root;    // ends in '/'
    std::string runtime; // root + "runtime/"
    std::string data;    // root + "Data/"
};
// Made on first use, removed at exit.
const World& world();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool traced(const std::string& part);
void clearTraces();

// A tree (itemtest::TreeTest) with the game's classes registered; run()
// runs gml in window A.
class ToolTree : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    script::VREF run(const std::string& code);
    long runLong(const std::string& code);
    std::string runText(const std::string& code);
};
} // namespace tooldata
