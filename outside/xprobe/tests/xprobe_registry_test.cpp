// The service as other modules see it: published by libxprobe.so when the
// getter loads it, and reached through ixprobe::getInstance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xprobenull.h"
#include "xsharedatamap.h"

XPROBE_DEFINE_GETTER()

TEST(XprobeRegistry, TheLoadedLibraryPublishesTheService)
{
    ixprobe* probe = ixprobe::getInstance();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(ixprobe::getInstance(), probe); // cached

    xsharedatamap* map = xsharedatamap::instance();
    EXPECT_EQ(static_cast<void*>(probe),
              reinterpret_cast<void*>(static_cast<uintptr_t>(map->get("_system_instance_save_ixprobe"))));
    auto date =
        reinterpret_cast<const char*>(static_cast<uintptr_t>(map->get("_system_instance_save_time_ixprobe")));
    ASSERT_NE(date, nullptr);
    EXPECT_STREQ(date, "2010/2/11");

    // The real service, not the stand-in: it keeps what it is given.
    EXPECT_EQ(dynamic_cast<xprobenull*>(probe), nullptr);
    probe->setLog(0, -1, 0);
    probe->setStatusText("loaded");
    EXPECT_STREQ(probe->getStatusText(), "loaded");
    probe->trace("through the registry %d", 1);
    EXPECT_NE(std::strstr(probe->getPrintText(), "through the registry 1\n"), nullptr);
}

TEST(XprobeRegistry, AScopeMarksItsSpanOnTheService)
{
    // The span's length depends on the machine; its line shows that the
    // scope opened and closed it on the service.
    ixprobe* probe = ixprobe::getInstance();
    probe->setLog(0, -1, 2);
    probe->clearPrintText();
    {
        xprobescope scope("scope.cpp", 12, "registry scope");
    }
    probe->setLog(0, -1, 0);
    std::string text = probe->getPrintText();
    EXPECT_EQ(text.rfind("span [registry scope] -> [registry scope] ", 0), 0u) << text;
    EXPECT_NE(text.find("us scope.cpp(12)\n"), std::string::npos) << text;
}
