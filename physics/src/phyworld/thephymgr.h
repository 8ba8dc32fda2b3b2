#pragma once
// The process's physics manager: made by the plug-in's start (or by the
// first GetPhyMgr), destroyed when the plug-in is unloaded.
class PhyMgr;

PhyMgr& ThePhyMgr();
