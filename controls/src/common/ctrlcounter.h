#pragma once
// The plug-in's button serial counter: answers the current value of one
// process-wide number, which starts at 1, and raises it by 1. Every button,
// check box and radio takes one when it is built (the three prototypes the
// start-up registers take 1, 2 and 3). Main thread only, as all controls are.
int nextButtonSerial();
