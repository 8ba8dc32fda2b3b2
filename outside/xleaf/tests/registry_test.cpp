// The factory as other modules see it: published by libxleaf.so when the
// getter loads it.
#include <gtest/gtest.h>

#include "xkeel.h"
#include "xleaf.h"
#include "xleafdecode.h"
#include "xleafprotect.h"
#include "xleaf_test_util.h"
#include "xprobenull.h"
#include "xsharedatamap.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
XLEAF_DEFINE_GETTER()

using namespace xleaftest;

TEST(XleafRegistry, TheLoadedLibraryPublishesTheFactoryWithItsDate)
{
    ixleafFactory* factory = ixleafFactory::getInstance();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(ixleafFactory::getInstance(), factory);
    xsharedatamap* map = xsharedatamap::instance();
    // The map holds plain integers, so the pointer is compared after a cast through uintptr_t.
    EXPECT_EQ(static_cast<void*>(factory), reinterpret_cast<void*>(static_cast<uintptr_t>(
                                               map->get("_system_instance_save_ixleafFactory"))));
    // This entry is the address of a C string, not a number for the time.
    EXPECT_STREQ(reinterpret_cast<const char*>(
                     static_cast<uintptr_t>(map->get("_system_instance_save_time_ixleafFactory"))),
                 "2/20");
    EXPECT_EQ(factory->getMemFiles(), factory->getCache());
}

TEST(XleafRegistry, TheRuntimesDecoderInstallsItselfAndDecodesBackgroundLoads)
{
    // Installs the decoder on the process's shared factory, where the protect tests call
    // setDecoder on a factory of their own.
    ASSERT_EQ(xleafDecode::_init(), 1);
    ixleafFactory* factory = ixleafFactory::getInstance();
    TempDir tmp;
    const std::string plain = "page text";
    const std::vector<unsigned char> enc =
        xleafprotect::encode(xleafprotect::Kind::Des, plain.data(), plain.size(), xleafprotect::defaultKey());
    // The name on disk differs in case from both names used below, so the request and the find
    // must each ignore case.
    writeFile(tmp / "Page.LML", std::string(enc.begin(), enc.end()));

    xref<RecordingCallback> done(new RecordingCallback);
    ixCacheOfFile* cache = factory->getCache();
    // A background request returns null at once. The result arrives through done, which runs only
    // while pumpUntil pumps the callback manager.
    EXPECT_EQ(cache->request((tmp / "page.lml").c_str(), XLEAF_BACKGROUND, done, 0), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return done->runs == 1; }));
    // The decoded size, 9, not the 24 bytes on disk.
    EXPECT_EQ(done->value, static_cast<int64_t>(plain.size()));

    ixoneFileOfCache* entry = cache->find((tmp / "PAGE.lml").c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->getData()), plain);
    entry->release(__FILE__, __LINE__, "test");
    // The shared factory outlives this test, so the entry is taken out of its cache here.
    EXPECT_EQ(cache->removeMemFile((tmp / "page.lml").c_str()), 1);
}
