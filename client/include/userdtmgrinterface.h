#pragma once
// The user data manager's interface: the stored position and rotation of
// the current role and the counters its states test. The "UserdtMgr" item
// hands it out through QueryInterface2 with userdtmgrinterface::kId.
// Operations in slot order; each body is the default an implementation may
// keep. Header-only, so that plug-ins include it without linking the game.
#include <cstdint>

class userdtmgrinterface
{
public:
    // Low word 0xE90051BF, high word 0xADC2E0B7.
    static constexpr uint64_t kId = 0xADC2E0B7E90051BFull;

    // 0: stores the position into the role's position row; false without one.
    virtual bool SetRolePos(float x, float y, float z)
    {
        (void)x;
        (void)y;
        (void)z;
        return false;
    }
    // 1: stores the three rotation angles there; false without a row.
    virtual bool SetRoleRote(float a, float b, float c)
    {
        (void)a;
        (void)b;
        (void)c;
        return false;
    }
    // 2: binds the rows of the role.
    virtual void SetUser(int roleId) { (void)roleId; }
    // 3
    virtual void Reserved3() {}
    // 4: the role's rate (hundredths in its row); 1.0 without a row.
    virtual float GetScpRate() { return 1.0f; }
    // 5: whether the series count lies in [min, max), or reaches min when max is -1.
    virtual bool CheckSeriesScope(int min, int max)
    {
        (void)min;
        (void)max;
        return false;
    }
    // 6: whether the scatter count reaches n.
    virtual bool CheckScatterNum(int n)
    {
        (void)n;
        return false;
    }
    // 7: whether the energy reaches n.
    virtual bool CheckEnergy(int n)
    {
        (void)n;
        return false;
    }
    // 8, 9
    virtual void Reserved8(int, int) {}
    virtual void Reserved9(int) {}
    // 10, 11
    virtual void MinusScatter(int n) { (void)n; }
    virtual void MinusSeries(int n) { (void)n; }

protected:
    ~userdtmgrinterface() = default;
};
