// The vocabulary interned at load is what the member tables compare: a call
// by an interned id reaches the class's member.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "item.h"
#include "nameids.h"
#include "scrivomembers.h"
#include "sounditem.h"
#include "window.h"

namespace
{
const script::MemberTable* tableOf(const std::string& cls, const std::string& name)
{
    if (cls == "Item" || cls == "Item2D" || cls == "ItemSystem")
        return name == "CharClass" ? nullptr : &Item::scriptMemberTable(); // a class id, not a member
    if (cls == "Sound")
        return &Sound::scriptMemberTable();
    // The window's loading names; its other families come with their own
    // methods.
    if (cls == "Window" && (name == "load" || name == "STOPAUTOLOADDLL" || name == "GetProcessName"))
        return &Window::scriptMemberTable();
    return nullptr;
}

TEST(InternedNames, AnInternedIdReachesTheClasssMember)
{
    size_t count = 0;
    const lumo2::InternedName* names = lumo2::internedNames(&count);
    ASSERT_GT(count, 0u);
    std::string missing;
    std::set<std::string> classes;
    for (size_t i = 0; i < count; ++i)
    {
        const script::MemberTable* table = tableOf(names[i].className, names[i].name);
        if (!table)
            continue;
        classes.insert(names[i].className);
        EXPECT_EQ(names[i].id, script::idOf(names[i].name)) << names[i].name;
        if (!table->findInherited(names[i].id, script::MemberKind::Method) &&
            !table->findInherited(names[i].id, script::MemberKind::Set) &&
            !table->findInherited(names[i].id, script::MemberKind::Get))
            missing += std::string(names[i].className) + "." + names[i].name + " ";
    }
    EXPECT_EQ(classes, (std::set<std::string>{"Item", "Item2D", "ItemSystem", "Sound", "Window"}));
    EXPECT_EQ(missing, "");
    EXPECT_EQ(lumo2::internedId("Window", "load"), script::idOf("load"));
    EXPECT_EQ(lumo2::internedId("Window", "setScale"), 0);
    EXPECT_EQ(lumo2::internedId(nullptr, "load"), 0);
}
} // namespace
