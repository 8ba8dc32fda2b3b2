#pragma once
// What the plug-in's tests share: the start as the runtime runs it (with a
// recording add function), and the trace lines the plug-in printed.
#include <string>
#include <utility>
#include <vector>

#include "d3dx9math.h"

namespace motionkit_test
{
// The script names the start handed to its add function, in order.
const std::vector<std::string>& startedNames();

// Trace lines printed since the last clear, and the levelled ones with
// their levels.
std::vector<std::string> traced();
std::vector<std::pair<unsigned, std::string>> levelled();
void clearTraced();

inline D3DXMATRIX identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}
} // namespace motionkit_test
