#pragma once
// The getter protocol every module uses to find a process-wide service.
//
// A provider publishes its service object under "_system_instance_save_" + I
// and its build-date text under "_system_instance_save_time_" + I. A user
// looks the name up, loads the provider library from the program's folder on
// a miss, checks the build date and caches the result per module.
#include "xsharedatamap.h"

namespace xservice
{
enum class OnMissing
{
    Fatal,   // the error box, then a non-zero exit
    ReturnNull,
};

// Publishes a service object and its build-date text (the text must live for
// the life of the process).
ORVANECORE_API void publish(const char* iname, void* object, const char* date);

// Runs the lookup protocol: lookup, provider load on a miss, lookup again,
// missing-service box (OnMissing::Fatal), date check with the
// Abort/Retry/Ignore box. Returns the service or null.
ORVANECORE_API void* lookup(const char* iname, const char* provider, const char* date, OnMissing onMissing);
} // namespace xservice

// Defines I::getInstance() with a cache of its own in the module that
// expands it. Place in exactly one source file of each module.
#define XSERVICE_DEFINE_GETTER(I, provider, date)                                                                    \
    I* I::getInstance()                                                                                              \
    {                                                                                                                \
        static I* cached = nullptr;                                                                                  \
        if (!cached)                                                                                                 \
            cached = static_cast<I*>(xservice::lookup(#I, provider, date, xservice::OnMissing::Fatal));              \
        return cached;                                                                                               \
    }
