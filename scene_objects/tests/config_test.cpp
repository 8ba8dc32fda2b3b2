// The 3D configuration object: "Translate" with one argument and with
// others, and translate files from disk, from a package and missing, all
// through the process's one dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k3dconfigobj.h"
#include "lm3dnames.h"
#include "lm3dstart.h"
#include "scriptvalue.h"
#include "xleaf_test_util.h"

namespace
{
class Config : public testing::Test
{
protected:
    void SetUp() override
    {
        host = new Item();
        config = new K3DConfigObj();
        config->setParent(host.get(), nullptr);
        host->setVar("c", config.get());
    }
    void TearDown() override
    {
        host->_tidyVar();
        config->del();
        host->del();
    }
    script::CFUNRESULT Call(int id, std::vector<std::string> texts)
    {
        std::vector<VREF> held;
        std::vector<script::ScriptObject*> raw;
        for (const std::string& t : texts)
        {
            held.push_back(VREF(new script::StringObject(t.c_str())));
            raw.push_back(held.back().get());
        }
        return config->script_callfunc(id, script::Argument(raw.data(), int(raw.size())), nullptr);
    }
    std::string Translate(const std::string& text)
    {
        script::CFUNRESULT r = Call(lm3dname::Translate, {text});
        EXPECT_TRUE(r.hasValue()) << text;
        return r.hasValue() ? std::string(r.value()->to_string()) : "(no value)";
    }

    // Runs the script on the host with f holding the file's name.
    void Run(const char* script, const std::string& file)
    {
        host->setVar("f", file.c_str());
        host->scripttxt(script, "cfg.gml");
    }

    xleaftest::TempDir dir;
    script::VREFT<Item> host;
    script::VREFT<K3DConfigObj> config;
};
} // namespace

TEST_F(Config, TranslateTakesExactlyOneTextAndAlwaysAnswersAText)
{
    const std::string file = dir / "tr.txt";
    // Pairs of lines: a text and its translation, GBK.
    xleaftest::writeFile(file, "cfgtest sword\r\n宝剑\r\ncfgtest shield\r\n盾牌\r\nq\r\nshort\r\n");
    Run("c.LoadTranslateFile(f);", file);
    struct Case
    {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"cfgtest sword", "宝剑"},
        {"cfgtest shield", "盾牌"},
        {"cfgtest bow", "cfgtest bow"}, // not in the dictionary
        {"q", "q"},                     // too short to translate
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Translate(c.text), c.want) << c.text;

    // Any other number of arguments: handled, no value.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"cfgtest sword", "x"}})
    {
        script::CFUNRESULT r = Call(lm3dname::Translate, args);
        EXPECT_TRUE(r.IsCall());
        EXPECT_FALSE(r.hasValue());
    }
    // From a script: a text.
    host->scripttxt("t = c.Translate(\"cfgtest shield\"); n = c.Translate(\"cfgtest shield\", 2);", "cfg.gml");
    EXPECT_EQ(std::string(host->getOwnVar("t")->to_string()), "盾牌");
    EXPECT_FALSE(host->getOwnVar("n"));
}

TEST_F(Config, ATranslateFileInAPackageLoadsAndAMissingOneChangesNothing)
{
    const std::string package = dir / "lang.lpk";
    xleaftest::writeFile(package, xleaftest::lpk3Package({{"lang/tr.txt", "cfgtest helmet\r\n头盔\r\n"}}));
    EXPECT_EQ(Translate("cfgtest helmet"), "cfgtest helmet");
    Run("c.LoadTranslateFile(f);", "lpack<" + package + ">://lang/tr.txt");
    EXPECT_EQ(Translate("cfgtest helmet"), "头盔");

    // Missing, or with another number of arguments: handled, the dictionary
    // as it was.
    script::CFUNRESULT r = Call(lm3dname::LoadTranslateFile, {dir / "missing.txt"});
    EXPECT_TRUE(r.IsCall());
    EXPECT_TRUE(Call(lm3dname::LoadTranslateFile, {}).IsCall());
    EXPECT_EQ(Translate("cfgtest helmet"), "头盔");
    EXPECT_FALSE(K3DConfigObj::LoadTranslateFile((dir / "missing.txt").c_str()));

    // A second file adds to the same dictionary; the first pair of a text
    // stays.
    const std::string second = dir / "second.txt";
    xleaftest::writeFile(second, "cfgtest helmet\r\n帽子\r\ncfgtest boots\r\n靴子\r\n");
    Run("c.LoadTranslateFile(f);", second);
    EXPECT_EQ(Translate("cfgtest helmet"), "头盔");
    EXPECT_EQ(Translate("cfgtest boots"), "靴子");
}
