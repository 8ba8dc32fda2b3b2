// The class reference made from member tables: a page per class with its
// bases, tags, members and events and their descriptions; the comparison
// that tells a table changed without the pages being made again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "classref.h"
#include "scrivomembers.h"

namespace
{
using script::MemberArgs;
using script::Ret;

class Lamp : public script::ScrivoObject
{
    SCRIVO_MEMBER_TABLE(Lamp, script::ScrivoObject)
};
const script::MemberTable& Lamp::scriptMemberTable()
{
    using M = script::Members<Lamp>;
    static const script::MemberTable t = script::MemberTable::make<Lamp, script::ScrivoObject>({
        M::method("light", [](Lamp&, MemberArgs&) { return Ret::ok(); })
            .doc("(level, colour) lights the lamp"),
        M::getter("Bright", [](Lamp&) -> long { return 3; }).doc("how bright | in steps"),
        M::setter("bright", [](Lamp&, MemberArgs&) { return true; }),
        M::event("OnLit", "(level) the lamp was lit"),
    });
    return t;
}

// A class derived from Lamp with one more member: the same table grown.
class DeskLamp : public Lamp
{
    SCRIVO_MEMBER_TABLE(DeskLamp, Lamp)
};
const script::MemberTable& DeskLamp::scriptMemberTable()
{
    using M = script::Members<DeskLamp>;
    static const script::MemberTable t = script::MemberTable::make<DeskLamp, Lamp>({
        M::method("tilt", [](DeskLamp&, MemberArgs&) { return Ret::ok(); }),
    });
    return t;
}

TEST(ClassReference, APageListsBasesTagsMembersDescriptionsAndEvents)
{
    script::VREFT<DeskLamp> desk(new DeskLamp());
    script::VREFT<Lamp> lamp(new Lamp());
    const classref::Files files = classref::makeReference({{"desklamp", desk.get(), "the test"},
                                                           {"Lamp", lamp.get(), "the test"},
                                                           {"lantern", lamp.get(), "the test"}},
                                                          {{"guard.big", "Lamp", "the test"}});
    ASSERT_EQ(files.size(), 3u);
    const std::string& page = files.at("Lamp.md");
    EXPECT_NE(page.find("Tag names: `Lamp`, `lantern`"), std::string::npos) << page;
    EXPECT_NE(page.find("| `light(level, colour)` | lights the lamp |"), std::string::npos) << page;
    // A pipe in a description does not end its cell.
    EXPECT_NE(page.find("| `Bright` | how bright \\| in steps |"), std::string::npos) << page;
    EXPECT_NE(page.find("| `bright` | (not described yet) |"), std::string::npos) << page;
    EXPECT_NE(page.find("## Events"), std::string::npos);
    EXPECT_NE(page.find("| `OnLit(level)` | the lamp was lit |"), std::string::npos) << page;
    // An event row is never a member scripts reach.
    EXPECT_EQ(Lamp::scriptMemberTable().find(script::idOf("OnLit"), script::MemberKind::Method), nullptr);
    EXPECT_EQ(Lamp::scriptMemberTable().events().size(), 1u);

    const std::string& derived = files.at("DeskLamp.md");
    EXPECT_NE(derived.find(reinterpret_cast<const char*>(u8"Bases: [Lamp](Lamp.md) \u2192 ")),
              std::string::npos)
        << derived;
    // Undescribed, a method's arguments are not shown as none.
    EXPECT_NE(derived.find("| `tilt` | (not described yet) |"), std::string::npos) << derived;
    EXPECT_EQ(derived.find("light"), std::string::npos) << "a base's members stay on the base's page";

    const std::string& index = files.at("README.md");
    EXPECT_NE(index.find("| [DeskLamp](DeskLamp.md) | `desklamp` | the test |"), std::string::npos) << index;
    EXPECT_NE(index.find("| `guard.big` | `Lamp` | the test |"), std::string::npos) << index;
}

TEST(ClassReference, TheComparisonNamesAMemberAddedWithoutRegenerating)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("classref_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    script::VREFT<Lamp> lamp(new Lamp());
    const classref::Files before = classref::makeReference({{"Lamp", lamp.get(), "the test"}}, {});
    std::string error;
    ASSERT_TRUE(classref::write(before, folder.string(), error)) << error;
    EXPECT_TRUE(classref::compare(before, folder.string()).empty());

    // The same classes with one more member (a class grown by a row): its
    // page and the index differ, and a class gone is named too.
    script::VREFT<DeskLamp> desk(new DeskLamp());
    const classref::Files after = classref::makeReference({{"Lamp", desk.get(), "the test"}}, {});
    const std::vector<std::string> differences = classref::compare(after, folder.string());
    std::string all;
    for (const std::string& d : differences)
        all += d + "\n";
    EXPECT_NE(all.find("DeskLamp.md: missing"), std::string::npos) << all;
    EXPECT_NE(all.find("README.md:"), std::string::npos) << all;

    // A stale page left in the folder is named, and writing removes it.
    std::ofstream(folder / "Gone.md") << "# Gone\n";
    EXPECT_NE(classref::compare(before, folder.string()).back().find("Gone.md: no longer a class"),
              std::string::npos);
    ASSERT_TRUE(classref::write(before, folder.string(), error));
    EXPECT_FALSE(fs::exists(folder / "Gone.md"));
    // An edited line is named with its number and both texts.
    {
        std::ofstream edit(folder / "Lamp.md", std::ios::trunc);
        std::string text = before.at("Lamp.md");
        text.replace(text.find("lights the lamp"), 15, "dims the lamp");
        edit << text;
    }
    const std::vector<std::string> edited = classref::compare(before, folder.string());
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_NE(edited[0].find("Lamp.md:"), std::string::npos);
    EXPECT_NE(edited[0].find("dims the lamp"), std::string::npos) << edited[0];
    fs::remove_all(folder);
}
} // namespace
