// Publication of a back-end's interface objects (backend_main.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend_main.h"
#include "xservice.h"

void BackEndPublishInstance(const char* iname, void* object)
{
    std::printf("reg_instance:%s %p\r\n", iname, object);
    std::fflush(stdout);
    // Users in other libraries compare the date whenever they look the
    // interface up, so the copy lives until the process ends.
    char* date = static_cast<char*>(std::malloc(sizeof kBackEndInterfaceDate));
    if (!date)
        std::abort();
    std::memcpy(date, kBackEndInterfaceDate, sizeof kBackEndInterfaceDate);
    xservice::publish(iname, object, date);
}
