// Test module A ("registry_provider_a.dll" -> libregistry_provider_a.so).
#include "registry_probe.h"
#include "xservice.h"

namespace
{
struct ProbeA : ixregtesta
{
    int id() override { return 0xA; }
    uint64_t peek(const char* name) override { return xsharedatamap::instance()->get(name); }
};

struct Publish
{
    // This constructor runs while the module's static objects are initialised, so loading the
    // library is enough to publish. The probe is static so its address stays valid afterwards.
    Publish()
    {
        static ProbeA probe;
        xservice::publish("ixregtesta", static_cast<ixregtesta*>(&probe), REGTEST_EXPECTED_DATE);
        xsharedatamap::instance()->set("regtest_set_by_a", 0xA1);
    }
} publish;
} // namespace
