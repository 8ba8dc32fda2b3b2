#pragma once
// The debug-drawing service of the InspectKit plug-in, reached without
// linking it: at each drawing the export InspectKit::GetInstance is looked
// up in the already loaded "InspectKit.lpl" and asked for the service.
// Without the plug-in, or while it has no drawing item, there is none.
class InspectKit;

namespace VViewRig
{
// The service now, or null.
InspectKit* DebugDrawService();

// Tests: the service answered in place of the plug-in's until called again
// with null.
void SetDebugDrawServiceForTest(InspectKit* service);
} // namespace VViewRig
