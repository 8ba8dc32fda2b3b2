#pragma once
// Services published by the registry tests' own shared objects. Each module
// reads the registry through its own code, so a test can ask one module what
// it sees of another's registrations.
#include <cstdint>

class ixregtesta
{
public:
    virtual int id() = 0;
    virtual uint64_t peek(const char* name) = 0;
    static ixregtesta* getInstance();

protected:
    virtual ~ixregtesta() = default;
};

class ixregtestb
{
public:
    virtual int id() = 0;
    virtual uint64_t peek(const char* name) = 0;
    static ixregtestb* getInstance();

protected:
    virtual ~ixregtestb() = default;
};

// The build date module B publishes: not the one its users expect.
#define REGTEST_B_DATE "2000/1/1"
#define REGTEST_EXPECTED_DATE "2010/2/11"
