#pragma once
// The trace service of the camera tests: it keeps every trace line, so that
// the tests read what the camera traced.
#include <string>
#include <vector>

namespace camtest
{
std::vector<std::string> Traced();
void ClearTraced();
// The lines that hold the text.
int TraceCount(const std::string& part);
} // namespace camtest
