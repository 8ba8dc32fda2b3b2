/*
 * Interns the shared names, then the animation names, during static initialisation; the stored
 * bool only triggers the lambda.
 */
#include "membernames.h"

#include "system.h"

namespace
{
const bool g_interned = []
{
    for (const char* name : ctrlnames::kSharedNames)
        System::hascord(name, -1);
    for (const char* name : ctrlnames::kPictureAnimationNames)
        System::hascord(name, -1);
    return true;
}();
} // namespace
