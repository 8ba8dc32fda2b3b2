#pragma once
// The plug-in's control counter: answers the current value of one
// process-wide number, which starts at 1, and raises it by 1. Main thread
// only, as all controls are.
int Lumo2CtrlNextNumber();
