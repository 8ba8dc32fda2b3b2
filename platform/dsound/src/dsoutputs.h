#pragma once
// The outputs a device's mix goes to, and the one place that chooses them.
#include <memory>
#include <string>
#include <vector>

#include "dsoutput.h"

namespace dsound_impl
{
class Engine;

class Output
{
public:
    virtual ~Output() = default;
    // Begins pulling the engine's mix at rate; false when the output cannot
    // run. Start after Stop restarts it, at a new rate if need be.
    virtual bool Start(Engine* engine, uint32_t rate) = 0;
    // Returns once no mixing is under way or will begin.
    virtual void Stop() = 0;
};

// The output kind a new device gets: the chosen one, AUTO resolved.
DSOUND_OUTPUT ResolveOutput();
std::unique_ptr<Output> MakeOutput(DSOUND_OUTPUT kind, int driverIndex);

// The drivers an output kind lists, in enumeration order after the
// primary driver.
std::vector<std::string> DriverNames(DSOUND_OUTPUT kind);

// What a software device offers, and what the null output reports (the
// injected capabilities, else the default ones).
DSCAPS DefaultCaps();
DSCAPS NullCaps();

// SDL2 audio.
std::unique_ptr<Output> MakeSdlOutput(int driverIndex);
std::vector<std::string> SdlDriverNames();
bool SdlAvailable();
// Tells the player once that sound is off for want of an audio device.
void SayNoAudio();
} // namespace dsound_impl
