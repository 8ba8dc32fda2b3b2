#pragma once
// The parts of KsFsm's script vocabulary, each made in its own file and
// joined into one member table by ksfsmmembers.cpp.
#include <vector>

#include "scrivomembers.h"

// The network and wiring methods ("SetUserDtMgr", "SETBODYID", "SETPOSMGR",
// "setiai", "SetMsgSender", ...): ksfsmwiring.cpp.
std::vector<script::MemberEntry> fsmWiringMembers();
// The flow, cool-down, counter and key-block methods ("IsStateOr",
// "ClearSet", "CDStateUse", "AddBlockKey", ...): ksfsmflow.cpp.
std::vector<script::MemberEntry> fsmFlowMembers();
// The camera methods ("RoteCamera", "ShakemyEye", "CamearaFaceboss",
// "TeachResetCam", ...): ksfsmcamera.cpp.
std::vector<script::MemberEntry> fsmCameraMembers();
// The long-range weapon methods ("KSStartEmitter", "ShootKS",
// "SetTriggerTMParam", ...), the machine's second table: ksfsmweapon.cpp.
std::vector<script::MemberEntry> fsmWeaponMembers();
