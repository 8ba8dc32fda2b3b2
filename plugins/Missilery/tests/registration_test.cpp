// The start's class table: a recording add function sees the four names in
// their order, each with a prototype of its own class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msclasses.h"
#include "scrivoobject.h"

namespace
{
std::vector<std::pair<std::string, std::string>> g_added;

void recordAdd(const char* name, script::ScrivoObject* prototype)
{
    g_added.emplace_back(name, prototype ? prototype->getClassName() : "");
}

TEST(MissileryStart, RegistersTheFourClassesInOrder)
{
    g_added.clear();
    lumo2::registerPluginClasses(VMissile::missileryClasses(), &recordAdd);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"MsCfg", "CCfgMs"}, {"MgrMs", "CMgrMs"}, {"Missilery", "CMissilery"}, {"MspTrack", "CMspTrack"}};
    EXPECT_EQ(g_added, expected);
}
} // namespace
