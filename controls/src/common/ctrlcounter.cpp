/*
 * Counts button serials up from 1, handing out each value before raising it.
 */
#include "ctrlcounter.h"

namespace
{
int g_nextNumber = 1;
}

int nextButtonSerial()
{
    return g_nextNumber++;
}
