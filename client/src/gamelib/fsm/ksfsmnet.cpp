// KsFsm: server messages, the state reports ("M0", skill states), position
// synchronisation, AI events and the lock camera.
#include "ksfsm.h"

long KsFsm::netFun(int id, const char* data, IOMSG* msg)
{
    return Item::netFun(id, data, msg);
}

void KsFsm::OnAIState(uint8_t) {}

void KsFsm::SwitchStateToPos(int, float, float, float) {}

void KsFsm::SyncPosIp(float, float, float) {}

void KsFsm::SyncPosEx(const float*, float, float, float) {}

void KsFsm::SwitchStateKeepPos(float, int) {}

void KsFsm::SendAIEvent(const char*) {}

void KsFsm::SendSserverState(int) {}

void KsFsm::SendSkillState(int) {}

void KsFsm::LockNPCCamra(int) {}

void KsFsm::SetBossCam(float distance, float pitch, float yaw)
{
    m_bossCam[0] = distance;
    m_bossCam[1] = pitch;
    m_bossCam[2] = yaw;
}

void KsFsm::LookAtRoleById(int) {}

void KsFsm::SetCameraTarget(Item* target)
{
    m_cameraTarget = target;
}

void KsFsm::FaceToSomeOne(int) {}

void KsFsm::FaceRoleIfFoe(int) {}
