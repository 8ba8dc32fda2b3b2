// COM start-up counts per thread; creating any class answers "class not
// registered" with no object.
#include <gtest/gtest.h>

#include <thread>

#include "comcreate.h"

namespace
{
TEST(ComCreate, StartUpIsCountedPerThreadAndKeepsItsModel)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // Another thread starts on its own.
    HRESULT other = E_FAIL;
    std::thread([&] { other = CoInitializeEx(nullptr, COINIT_MULTITHREADED); }).join();
    EXPECT_EQ(other, S_OK);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

TEST(ComCreate, CreatingAnyClassAnswersClassNotRegisteredWithNoObject)
{
    const CLSID someClass{0x529A9E6B, 0x6587, 0x4F23, {0xAB, 0x9E, 0x9C, 0x7D, 0x68, 0x3E, 0x3C, 0x50}};
    const IID someInterface{0xAA80E801, 0x2021, 0x11D2, {0x93, 0xE0, 0x00, 0x60, 0xB0, 0x67, 0xB8, 0x6E}};
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(someClass, nullptr, CLSCTX_INPROC_SERVER, someInterface, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(someClass, nullptr, CLSCTX_INPROC_SERVER, someInterface, nullptr), E_POINTER);
}
} // namespace
