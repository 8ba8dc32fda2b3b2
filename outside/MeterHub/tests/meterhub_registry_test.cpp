// With the library loaded, the getter's lookup finds its factory under the
// service's version text, and the tables it makes write their files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "imeterhub.h"

namespace
{
TEST(MeterHubRegistry, TheLoadedLibraryPublishesAFactoryWhoseTablesOpen)
{
    iMeterHubFactory* factory = meterHubLookup("MeterHub.dll");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(dynamic_cast<MeterHubFactoryNull*>(factory), nullptr);
    const auto file = std::filesystem::temp_directory_path() / ("meterhub_registry_" + std::to_string(::getpid()) + ".csv");
    xref<iMeterHub> table(factory->createMeterHub());
    ASSERT_TRUE(table->open(file.c_str(), 4000));
    table->record(10000, 12);
    table = nullptr;
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
}
} // namespace
