// The program's records in the machine's timeline log: scene starts, phase
// changes, music positions, waits, frame counts, ESC and the exit. Each is
// stamped with the machine time of the moment it describes.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/scheduler.h"

// {"ev":"scene","name":…} when a scene or section starts.
void TimelineScene(std::string_view name);

// {"ev":"phase","scene":…,"name":…} when a scene changes phase.
void TimelinePhase(std::string_view scene, std::string_view name);

// {"ev":"order","value":N} when the running back-end's OrderCounter changes.
void TimelineOrder(int value);

// {"ev":"wait","what":…,"end":T} for a wait that began at `start` and ends
// now; `what` names the condition, for example "order>=19". A wait that gave
// up on its condition adds "gave_up":true.
void TimelineWait(std::string_view what, pc::Nanos start, bool gave_up = false);

// {"ev":"frames","scene":…,"count":N} at a scene's end.
void TimelineFrames(std::string_view scene, uint32_t count);

// {"ev":"esc"} when the ESC test fires.
void TimelineEsc();

// {"ev":"exit","code":N} when the program has ended with exit status N.
void TimelineExit(int code);
