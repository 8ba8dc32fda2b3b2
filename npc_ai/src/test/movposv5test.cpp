// The harness's move step (movposv5test.h).
#include "test/movposv5test.h"

#include "test/testdata.h"

void MovPosV5Test::BuildRoute()
{
    route = LoadTestRoute(TestData::Root());
    // Without it a goal away from the last planned one would make every
    // node plan again at once.
    if (target)
        target->GetPos(&plannedGoal);
    if (context)
        context->route = route;
}
