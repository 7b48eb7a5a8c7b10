// The town flight: the first segment of the fifth scene. A grey curtain, the
// music cue, then a camera flight over the town while the car drives through
// its streets, ending in a fade to red and a black wipe.
#pragma once

#include <array>
#include <cstdint>

// One camera position: the world offset added to every town point before
// rotation, then the angles b, c and a of BuildRotation in whole degrees.
struct CameraPathEntry {
  int16_t x, y, z;
  int16_t b, c, a;
};

// One car position: x and z in the town, and the heading in whole degrees.
struct VehiclePathEntry {
  int16_t x, z;
  int16_t heading;
};

inline constexpr int kCameraPathEntries = 3367;
inline constexpr int kVehiclePathEntries = 853;

extern std::array<CameraPathEntry, kCameraPathEntries> CameraPath;
extern std::array<VehiclePathEntry, kVehiclePathEntries> VehiclePath;

// Fill the two paths from their segment formulas (the trig tables must be built).
void BuildCameraPath();
void BuildVehiclePath();

// The flight's music cue: the position OrderCounter must reach first.
inline constexpr uint16_t kTownFlightOrder = 33;

// The town's depth shade: the key of a face, the sum of its four depths,
// picks one of the 16 shades of its colour ramp.
uint8_t TownShade(int32_t key);

// Runs the whole segment: curtain, cue, flight, red fade and wipe. Returns
// with the timer stopped and the screen black.
void TownFlight();
