#pragma once
// What the projectile tests share: a screen with a window whose pages build
// projectiles with real physics bodies under them, the frames of the tree on
// the fake clock, and the client database's projectile tables built once for
// the program.
//
//   MsDefProps   type 7: lifetime 5000, fuse 0, column 16 0, class "TestMs"
//                type 8: every column set (the row the table test reads)
//                type 9: column 16 -1
//                types 10-12: models "arrow.k3f", "arrow.K3P", "arrow.x.k3f";
//                13: "arrow.k3f" with sound "whizz.ogg"; 14: the sound alone
//   MsHitEffect  (7, 1) delay -1 effect 3; (7, 2) delay 0; (7, 3) delay 9;
//                (7, 4) delay 10; (7, 6) delay 1; (8, 1) delay 5 effect 0
//   MsInitPose   id 4: two rows, one without column 4; id 6: one row
//                without column 3
//   mapareadef   area 3: "Cave"; area 5: an empty name
//   sharerows    keys 31, 32, 33 (column 5: 1, 2, 20), shared-row stand-ins
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "item.h"
#include "screen.h"
#include "scrivoobject.h"
#include "window.h"

namespace mstest
{
template <class T> using Ref = script::VREFT<T>;

// Defines the tables (once) and registers the plug-in's classes (once).
void prepareProcess();

class MsTree : public testing::Test
{
protected:
    static void SetUpTestSuite() { prepareProcess(); }
    void SetUp() override;
    void TearDown() override;
    // Runs markup or gml in the window.
    void page(const char* text);
    Item* item(const char* name);
    void frames(int n, int ms = 1) { harness->frames(n, ms); }
    int64_t now() const;
    Ref<Screen> screen;
    Ref<Window> window;
    std::unique_ptr<frameharness::FrameHarness> harness;
};

// Trace lines since the last clear that hold part.
int tracedCount(const std::string& part);
void clearTraced();
} // namespace mstest
