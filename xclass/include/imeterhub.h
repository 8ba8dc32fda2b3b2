#pragma once
// The outside statistics service MeterHub as its users reach it, and the
// do-nothing stand-ins used when it is not installed.
//
// The service is optional: MeterHubFactory::getInstance() looks the factory
// up in the registry ("iMeterHubFactory", loading "MeterHub.dll" beside the
// program on a miss) and, when it is still missing, hands out a
// MeterHubFactoryNull without a word. Its counters then refuse to open, so
// their users make no counting call at all.
#include <cstdint>

#include "ixobject.h"
#include "xobject.h"
#include "xservice.h"

// One statistics table (a counter file).
class iMeterHub : public ixobject
{
public:
    // Opens the counter file; true when counting is on.
    virtual bool open(const char* file, int size) = 0;
    // Adds amount under key.
    virtual void record(uint32_t key, uint32_t amount) = 0;
    // The service's third operation; no user of this system calls it.
    virtual void reserved() = 0;
};

class iMeterHubFactory
{
public:
    // The version text the service publishes in place of a build date.
    static constexpr char buildDate[] = "统计服务工厂";

    // A new statistics table, referenced by nobody yet.
    virtual iMeterHub* createMeterHub() = 0;

protected:
    ~iMeterHubFactory() = default;
};

class MeterHubNull : public xobjectT<iMeterHub>
{
public:
    bool open(const char*, int) override { return false; }
    void record(uint32_t, uint32_t) override {}
    void reserved() override {}
};

class MeterHubFactoryNull final : public iMeterHubFactory
{
public:
    iMeterHub* createMeterHub() override { return new MeterHubNull; }
};

// The getter; defined per module by XMETERHUB_DEFINE_GETTER().
class MeterHubFactory
{
public:
    // Never null: the service's factory, or a do-nothing one (never
    // published, never freed).
    static iMeterHubFactory* getInstance();
};

// The lookup behind the getter. A factory published with another version
// text is shown in the version box once (Retry ends the process, Abort and
// Ignore go on with it).
inline iMeterHubFactory* meterHubLookup(const char* provider)
{
    void* found = xservice::lookup("iMeterHubFactory", provider, iMeterHubFactory::buildDate,
                                   xservice::OnMissing::ReturnNull);
    if (found)
        return static_cast<iMeterHubFactory*>(found);
    return new MeterHubFactoryNull;
}

// Defines MeterHubFactory::getInstance() with a cache of its own in the
// module that expands it. Place in exactly one source file of each module.
#define XMETERHUB_DEFINE_GETTER() XMETERHUB_DEFINE_GETTER_FROM("MeterHub.dll")

// The same with another provider (tests name one that does not exist).
#define XMETERHUB_DEFINE_GETTER_FROM(provider)                                                               \
    iMeterHubFactory* MeterHubFactory::getInstance()                                                         \
    {                                                                                                        \
        static iMeterHubFactory* const cached = meterHubLookup(provider);                                    \
        return cached;                                                                                       \
    }
