// ksAction's acts: playing by state row or by file, the state appendix
// acts, act progress and the attachments' acts in step, rotate frames and
// bone rotations.
#include "ksaction.h"

void ksAction::Set_Act(TBDATA::CDBRow* row, float blend)
{
    (void)blend;
    if (row)
        row->release(__FILE__, __LINE__, "ksAction::Set_Act");
}
void ksAction::Set_Act(const char*) {}
void ksAction::PlatAct(int32_t, int32_t) {}
void ksAction::UpdateAct(float) {}
void ksAction::PlayStateAppendix(TBDATA::CDBRow*) {}
void ksAction::SyncSubModelActs(float, int32_t) {}
void ksAction::PlayAllAct() {}
std::string ksAction::TrimActName(const char* name)
{
    return name ? name : "";
}
void ksAction::SetRotateFrame(int32_t, float) {}
void ksAction::StepRotateFrame(int32_t) {}
void ksAction::AddBoneRotation(int32_t, float, float, float, float, float, float) {}
