#pragma once
// The getter protocol every module uses to find a process-wide service.
//
// A provider publishes its service object under "_system_instance_save_" + I
// and its build-date text under "_system_instance_save_time_" + I. A user
// looks the name up, loads the provider library from the program's folder on
// a miss, checks the build date and caches the result per module.
#include <atomic>

#include "xsharedatamap.h"

namespace xservice
{
enum class OnMissing
{
    Fatal,      // the error box, then a non-zero exit
    ReturnNull, // null, no box (for services with a stand-in)
};

// Publishes a service object and its build-date text (the text must live for
// the life of the process). The date goes in first, so a concurrent lookup
// never finds the object without it.
ORVANECORE_API void publish(const char* iname, void* object, const char* date);

// Runs the lookup protocol:
//  1. look up the object; on a miss load provider beside the program (when
//     one is named) and look again;
//  2. object or date text missing: with OnMissing::Fatal the box "严重错误 ...
//     无法找到[I]对象的实例 ..." (caption "错误报告", OK, error icon) and a
//     non-zero exit; with OnMissing::ReturnNull null when the object is
//     missing, and a missing date counts as a different date;
//  3. a date text other than date (byte-wise; a null date skips the check):
//     the box "严重错误 ... dll[provider]版本时间不一致[found] [date]！" with
//     Abort, Retry and Ignore; Retry ends the process (non-zero), Abort and
//     Ignore go on with the object found.
// Returns the object, or null where the process was to end but a test hook
// kept it alive.
ORVANECORE_API void* lookup(const char* iname, const char* provider, const char* date, OnMissing onMissing);
} // namespace xservice

// Defines I::getInstance() with a cache of its own in the module that
// expands it. Place in exactly one source file of each module; the class's
// members are hidden, so every module has its own getter.
#define XSERVICE_DEFINE_GETTER(I, provider, date)                                                                    \
    I* I::getInstance()                                                                                              \
    {                                                                                                                \
        static std::atomic<I*> cached{nullptr};                                                                      \
        I* found = cached.load(std::memory_order_acquire);                                                           \
        if (!found)                                                                                                  \
        {                                                                                                            \
            found = static_cast<I*>(xservice::lookup(#I, provider, date, xservice::OnMissing::Fatal));               \
            cached.store(found, std::memory_order_release);                                                          \
        }                                                                                                            \
        return found;                                                                                                \
    }
