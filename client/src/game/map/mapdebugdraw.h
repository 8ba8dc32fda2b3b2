#pragma once
// The debug-drawing service of the InspectKit plug-in, reached without
// linking it: the export InspectKit::GetInstance of the already loaded
// "InspectKit.lpl" is asked at each drawing. None without the plug-in.
class InspectKit;

namespace mapscene
{
InspectKit* DebugDrawService();
// Tests: answered in place of the plug-in's until called again with null.
void SetDebugDrawServiceForTest(InspectKit* service);
} // namespace mapscene
