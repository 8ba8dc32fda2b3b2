#include "ctrlcounter.h"

namespace
{
int g_nextNumber = 1;
}

int Lumo2CtrlNextNumber()
{
    return g_nextNumber++;
}
