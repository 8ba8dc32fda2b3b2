// The binding to the physics plug-in by file name, with stand-in libraries
// copied as "MotionKit2.lpl" into folders of their own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "start/kscphysics.h"

namespace fs = std::filesystem;

namespace
{
std::string folderWith(const char* library)
{
    std::string name = (fs::temp_directory_path() / "kscphysXXXXXX").string();
    if (!mkdtemp(name.data()))
        return {};
    if (library)
        fs::copy_file(library, name + "/MotionKit2.lpl");
    return name + "/";
}

TEST(PhysicsBinding, TheManagerIsWhatTheExportAnswersElseNull)
{
    struct Case
    {
        const char* what;
        const char* library; // copied as MotionKit2.lpl; null: none
        bool loaded;
        bool manager;
    };
    const Case cases[] = {
        {"no physics plug-in", nullptr, false, false},
        {"a plug-in that exports GetPhyMgr", KSC_TEST_PHYMGR, true, true},
        {"a plug-in without the export", KSC_TEST_NOPHYMGR, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string folder = folderWith(c.library);
        ASSERT_FALSE(folder.empty());
        bool loaded = !c.loaded;
        CPhyMgrObj* mgr = ksc::findPhyMgr(folder, &loaded);
        EXPECT_EQ(loaded, c.loaded);
        if (c.manager)
        {
            // The pointer is the one the plug-in's own export gives.
            void* module = dlopen((folder + "MotionKit2.lpl").c_str(), RTLD_NOW | RTLD_NOLOAD);
            ASSERT_NE(module, nullptr);
            auto get = reinterpret_cast<void* (*)()>(dlsym(module, "GetPhyMgr"));
            ASSERT_NE(get, nullptr);
            EXPECT_EQ(static_cast<void*>(mgr), get());
            EXPECT_NE(mgr, nullptr);
            dlclose(module);
        }
        else
            EXPECT_EQ(mgr, nullptr);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}
} // namespace
