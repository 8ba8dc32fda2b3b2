// KsFsm: the state inputs (direction and key input against the running
// state's input rows, the AI's requests, clamps) and the operation list.
#include "ksfsm.h"

namespace
{
void (*g_sleep)(int ms) = nullptr;
}

void KsFsm::ApplyClamp(int) {}

void KsFsm::SetOpListState(int) {}

void KsFsm::PlayAllAct(int) {}

void KsFsm::SetSleepFunction(void (*sleepMs)(int ms))
{
    g_sleep = sleepMs;
}
