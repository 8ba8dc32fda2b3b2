// The trusted-origin list as a setting of "lumo2.ini" beside the program.
// This program lies in a folder of its own: the settings file it writes
// there is read by no other test program, while those in the common folder
// run at the same time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qfxmodule.h"
#include "trustedorigin.h"

TEST(TrustedOrigin, TheListIsASettingOfTheIniFileBesideTheProgram)
{
    const std::string ini = qfxGetProgramFolder() + "lumo2.ini";
    ASSERT_FALSE(std::filesystem::exists(ini)) << "a test would overwrite " << ini;
    lumoSetTrustedOrigins(nullptr);
    EXPECT_FALSE(lumoIsTrustedOrigin("https://res.example.com/a.gml")); // empty by default

    std::ofstream(ini, std::ios::binary) << "[trust]\norigins = https://res.example.com, http://127.0.0.1:8080\n";
    lumoSetTrustedOrigins(nullptr);
    EXPECT_TRUE(lumoIsTrustedOrigin("https://res.example.com/a.gml"));
    EXPECT_TRUE(lumoIsTrustedOrigin("http://127.0.0.1:8080/ui/b.lml"));
    EXPECT_FALSE(lumoIsTrustedOrigin("http://res.example.com/a.gml"));
    std::filesystem::remove(ini);
    lumoSetTrustedOrigins(nullptr);
    EXPECT_FALSE(lumoIsTrustedOrigin("https://res.example.com/a.gml"));
}
