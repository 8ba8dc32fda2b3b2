// Test module B ("registry_provider_b.dll" -> registry_provider_b.so, no
// "lib" prefix), built on another date than its users expect.
#include "registry_probe.h"
#include "xservice.h"

namespace
{
struct ProbeB : ixregtestb
{
    int id() override { return 0xB; }
    uint64_t peek(const char* name) override { return xsharedatamap::instance()->get(name); }
};

struct Publish
{
    Publish()
    {
        static ProbeB probe;
        xservice::publish("ixregtestb", static_cast<ixregtestb*>(&probe), REGTEST_B_DATE);
        xsharedatamap::instance()->set("regtest_set_by_b", 0xB2);
    }
} publish;
} // namespace
