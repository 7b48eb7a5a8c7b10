// The town flight: the first segment of the fifth scene. A grey curtain, the
// music cue, then a camera flight over the town while the car drives through
// its streets, ending in a fade to red and a black wipe.
#pragma once

#include <array>
#include <cstdint>

#include "render/meshes.h"
#include "scenes/finale/town_world.h"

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
void BuildTownCameraPath();
void BuildVehiclePath();

// The flight's music cue: the position OrderCounter must reach first.
inline constexpr uint16_t kTownFlightOrder = 33;

// The town's depth shade: the key of a face, the sum of its four depths,
// picks one of the 16 shades of its colour ramp.
uint8_t TownShade(int32_t key);

// ---- A frame of the flight -------------------------------------------------

// A face to draw: four positions in the work arrays and its base colour.
struct TownDrawFace {
  uint16_t p[4];
  uint16_t colour;
};

// The work arrays hold the whole town when every object is in view.
inline constexpr int kTownWorkVertices = 1377;
inline constexpr int kTownWorkFaces = 479;
inline constexpr int kVehicleVertices = 88;

struct TownFlightState {
  Vertex vehicle[kVehicleVertices];          // the car halved in x and z
  Vertex vehicle_rotated[kVehicleVertices];  // … turned to its heading, y halved
  int vehicle_cursor;
  int camera_cursor;
  int32_t vehicle_x, vehicle_z;
  CameraPathEntry camera;
  // The frame's objects in view (table positions), projected vertices and faces.
  int visible_count;
  uint8_t visible[kTownObjectCount];
  int vertex_count;
  int32_t screen_x[kTownWorkVertices];
  int32_t screen_y[kTownWorkVertices];
  int32_t depth[kTownWorkVertices];
  int face_count;
  TownDrawFace faces[kTownWorkFaces];
  int32_t keys[kTownWorkFaces];
};
extern TownFlightState Town;

// Halves the car's x and z once, its y into the rotated copy.
void HalveVehicle();
// The car's position from its path, its vertices turned to the heading of
// the entry the cursor moves on to by FrameTicks.
void StepVehicle();
// The camera entry of this frame and its rotation; advances the cursor by
// 4 × FrameTicks. False when the path is used up (the frame is not drawn).
bool StepCamera();
// Projects the objects in view of Town.camera into the work arrays and
// lists their faces with their depth keys; details one below their parent.
void GatherVisibleObjects();
// Sorts the faces by key and fills them from the farthest, shaded by depth.
void SortTownFaces();
void DrawTownFaces();

// Runs the whole segment: curtain, cue, flight, red fade and wipe. Returns
// with the timer stopped and the screen black.
void TownFlight();
