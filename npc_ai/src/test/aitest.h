#pragma once
// AITest ("AITest"): runs one real NPC brain against the test bodies and
// writes the track of its body to a text file. "loaddb" reads an XML test
// file into the process-wide test data tree (test/testdata.h); "runtest"
// builds a brain and its proxy in memory, bound to the test bodies, gives
// the brain the "seq" steps of the data as its own plan and runs it in
// simulated ticks of 20 ms until the move step reports its route done.
// Nothing waits for real time, so two runs over the same data write the
// same bytes.
//
// The result file: "10000," and every route text of the data followed by
// a comma; then one line "1,x,0,z,yaw" per tick, after the tick; and,
// where the move step reports, "1000,x,z" (setting out toward a node) and
// "102,x,z" (a node reached) with the position of the tick before.
// Main thread only: the brain's tasks run inside the run's own calls.
#include <cstdint>
#include <cstdio>
#include <string>

#include "aicontext.h"
#include "d3dx9math.h"
#include "item.h"
#include "scrivomembers.h"

class AITest : public Item, public IAIEvtListener
{
    LUMO_SCRIPT_CLASS(AITest, "AITest", Item, Item)
    SCRIVO_MEMBER_TABLE(AITest, Item)

public:
    static constexpr int32_t kTickMs = 20;
    // A run whose move step never reports its route done stops here
    // (2,000 s of simulated time).
    static constexpr int32_t kTickLimit = 100000;

    AITest() = default;
    AITest(const AITest&) = delete;
    AITest& operator=(const AITest&) = delete;
    ~AITest() override;

    // "loaddb": appends the file's sections to the test data tree; a file
    // that does not load alerts "ai err 1" and leaves the tree as it was.
    bool LoadDb(const char* path);
    // "runtest": one run, its trace written to resultPath, or to
    // DefaultResultPath() for null or empty. A file that cannot be opened
    // gets nothing and the run goes on. False (after the alert "ai err 2")
    // when the tick limit ends the run.
    bool RunTest(const char* resultPath = nullptr);
    // "testai.txt" in the program's folder.
    static std::string DefaultResultPath();

    // The move step's reports: 2 and 1000 write their event lines, 4 ends
    // the run after the current tick.
    void OnAIEvt(int32_t code) override;

    // Ticks of the last run.
    int32_t Ticks() const { return m_ticks; }

private:
    void CloseResult();

    uint8_t m_stop = 0;
    FILE* m_result = nullptr;
    // The body's position and yaw at the end of the latest tick.
    D3DXVECTOR3 m_lastPos{0, 0, 0};
    float m_lastYaw = 0.0f;
    int32_t m_ticks = 0;
};
