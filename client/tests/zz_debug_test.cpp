/*
 * Prints whether row 1 of "set_default" is valid, the traced lines and the data folder's listing,
 * asserting nothing.
 */
#include <gtest/gtest.h>
#include "gameuidb.h"
#include "keeping_probe.h"
TEST(ZzDebug, Dump)
{
    gameuidb::world();
    int32_t key = 1;
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow("GameUI.mdb", "set_default", 0, &key, 0));
    printf("valid %d\n", row->IsValid());
    for (auto& l : keepingprobe::g_traced) printf("T: %s", l.c_str());
    system(("ls -la " + gameuidb::world().data).c_str());
}
