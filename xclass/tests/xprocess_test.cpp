#include <gtest/gtest.h>

#include "xprocess.h"

namespace
{
// Libraries come from the test program's own folder, where the build puts
// the base-services library; nothing else is searched.
TEST(XProcess, LoadsLibrariesFromTheProgramFolder)
{
    EXPECT_EQ(loadLibraryFromProgramFolder(nullptr), nullptr);
    EXPECT_NE(loadLibraryFromProgramFolder("xkeel.dll"), nullptr);
    EXPECT_EQ(loadLibraryFromProgramFolder("no_such_library.dll"), nullptr);
    EXPECT_EQ(loadLibraryFromProgramFolder("libc.so.6"), nullptr); // a system library is not looked for
}
} // namespace
