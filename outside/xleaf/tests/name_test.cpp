// Keys of names and the sources they name.
#include <gtest/gtest.h>

#include "xleafname.h"

using xleafname::Kind;

TEST(XleafName, KeysFoldAsciiCaseAndSeparatorsButKeepDoubleByteCharacters)
{
    struct Case
    {
        const char* name;
        const char* key;
    } cases[] = {
        {"C:\\Game\\UI\\Main.LML", "c:/game/ui/main.lml"},
        {"/Data/a.GML", "/data/a.gml"},
        {"RC:/Radio.TGA", "rc:/radio.tga"},
        {"lpack<D:\\Pk\\Game.LPK>://UI\\Index.GML", "lpack<d:/pk/game.lpk>://ui/index.gml"},
        // 0x95 0x5C is one GBK character whose trail byte is a backslash;
        // 0xC4 0x41 one whose trail byte is a capital A.
        {"a\\\x95\x5C\\b\xC4\x41.txt", "a/\x95\x5C/b\xC4\x41.txt"},
        // A lead byte at the very end has no trail byte to keep.
        {"X\x95", "x\x95"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xleafname::key(c.name), c.key) << c.name;
    EXPECT_EQ(xleafname::key(nullptr), "");
}

TEST(XleafName, ClassifiesEachNamingForm)
{
    struct Case
    {
        const char* name;
        Kind kind;
        const char* package;
        const char* inner;
    } cases[] = {
        {"/game/ui/a.gml", Kind::Disk, "", ""},
        {"c:/game/a.gml", Kind::Disk, "", ""},
        {"RC:/radio.tga", Kind::Resource, "", ""},
        {"http://Host/Path/a.png", Kind::Web, "", ""},
        {"HTTPS://host/a.png", Kind::Web, "", ""},
        {"lpack</Pk/Game.lpk>://UI/Index.gml", Kind::Package, "/Pk/Game.lpk", "ui/index.gml"},
        // One slash, or none, after the colon; the full-path service may
        // have put a folder in front.
        {"lpack<g.lpk>:/a.gml", Kind::Package, "g.lpk", "a.gml"},
        {"lpack<g.lpk>a.gml", Kind::Package, "g.lpk", "a.gml"},
        {"/cwd/lpack<g.lpk>://a.gml", Kind::Package, "g.lpk", "a.gml"},
        // Malformed: no closing bracket, no package, no path.
        {"lpack<g.lpk://a.gml", Kind::Invalid, "", ""},
        {"lpack<>://a.gml", Kind::Invalid, "", ""},
        {"lpack<g.lpk>://", Kind::Invalid, "", ""},
    };
    for (const Case& c : cases)
    {
        const xleafname::Source s = xleafname::classify(xleafname::key(c.name), c.name);
        EXPECT_EQ(s.kind, c.kind) << c.name;
        EXPECT_EQ(s.package, c.package) << c.name;
        EXPECT_EQ(s.inner, c.inner) << c.name;
    }
}

TEST(XleafName, WebFileNamesReplaceSlashesAndColons)
{
    EXPECT_EQ(xleafname::webFileName("http://host:8080/a/b.png"), "http___host_8080_a_b.png");
}

TEST(XleafName, LongWebFileNamesEndInAHashOfTheWholeAddress)
{
    const std::string stem = "http://h/q?" + std::string(300, 'k');
    const std::string a = xleafname::webFileName(stem + "=1");
    const std::string b = xleafname::webFileName(stem + "=2");
    EXPECT_NE(a, b);
    EXPECT_LE(a.size(), 254u);
    EXPECT_EQ(a.rfind("http___h_q?kkk", 0), 0u);
    EXPECT_EQ(a[a.size() - 17], '~');
    // The hash is of the key: letter case does not change it.
    const std::string upper = xleafname::webFileName("HTTP://H/Q?" + std::string(300, 'k') + "=1");
    EXPECT_EQ(upper.substr(upper.size() - 17), a.substr(a.size() - 17));
    const std::string edge = "http://h/" + std::string(245, 'e');
    EXPECT_EQ(xleafname::webFileName(edge), "http___h_" + std::string(245, 'e'));
}
