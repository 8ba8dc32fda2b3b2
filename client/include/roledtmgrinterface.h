#pragma once
// The role data manager's interface: it has no operations and only marks
// the object. Items hand it out through QueryInterface2 with kId.
#include <cstdint>

class roledtmgrinterface
{
public:
    // Low word 0x38BCEE85, high word 0x84F7EA23.
    static constexpr uint64_t kId = (uint64_t(0x84f7ea23u) << 32) | 0x38bcee85u;

protected:
    ~roledtmgrinterface() = default;
};
