// The third scene's first section: a star cube (a cube with a pyramid on each
// face) shoots out of the centre, circles, leaves through the top, drops onto
// the floor captured from the tile's last frame, bounces six times with
// squash and wobble, and falls out through the bottom as the floor falls away.
#pragma once

#include <array>
#include <cstdint>

#include "render/meshes.h"
#include "runtime/timer.h"

inline constexpr int kStarCubeVertexCount = 14;
extern const std::array<Vertex, kStarCubeVertexCount> StarCubeVertices;

// A face: three vertex numbers (1-based). Faces are drawn in list order,
// unsorted, in a colour from their depth alone.
struct StarTriangle {
  uint8_t a, b, c;
};
inline constexpr int kStarCubeFaceCount = 24;
extern const std::array<StarTriangle, kStarCubeFaceCount> StarCubeFaces;

// Where the cube flies before it drops: out of the centre, round a circle,
// and up out of the screen.
struct CubePathEntry {
  int32_t column;
  int32_t row;
  int32_t distance;
};
inline constexpr int kCubePathEntries = 210;
std::array<CubePathEntry, kCubePathEntries> BuildCubePath();

// The floor strip: the lower frame rows captured from video memory into
// PictureBuffer, followed by zero bytes that blank the rows it leaves.
inline constexpr int kFloorOffset = 155 * 320 + 100;        // 49700: row 155, column 100
inline constexpr int kFloorImageBytes = 64000 - kFloorOffset;  // 14300
inline constexpr int kFloorStripBytes = 34300;

// Fog darkens the cube beyond distance 1310720: the offset added to its
// colours, −((1310720 − distance) >> 15) when that is positive, else 0.
int32_t FogOffset(int32_t distance);

// A face whose three stored depths sum above this is skipped.
inline constexpr int32_t kStarFaceCullSum = 2973696;
// Palette index of a face from its summed stored depths: (S >> 12) − 572, at
// least 1, plus the fog offset, at most 175.
int32_t StarFaceColour(int32_t depth_sum, int32_t fog_offset);

// The cube's horizontal and vertical scale, 1024 = 1.0.
struct CubeScale {
  int32_t x;
  int32_t y;
};
// Squashed on the floor at row 110..160: flatter and wider the lower it is.
CubeScale Squash(int32_t row);
// The jelly wobble at a wobble angle (angle units): x and y always sum to 2048.
CubeScale Wobble(int32_t wobble_angle, int32_t amplitude);

enum class CubeMotion : uint8_t { kPath, kPathEnded, kDropping, kRising, kFalling, kLeaving, kGone };

struct StarCubeState {
  std::array<CubePathEntry, kCubePathEntries> path{};
  // Rotation in angle units (the first angle never changes) and the steps of
  // the second and third for the next frame.
  std::array<int32_t, 3> angle = {624, 2288, 4896};
  int32_t second_increment = 16;
  int32_t third_increment = 64;
  // The path position and its tick remainder; the ticks of the last frame.
  int path_position = 0;
  TickAccumulator path_ticks;
  uint16_t last_ticks = TickQuantum;
  // The object: centre column, centre row in sixteenths of a pixel, distance.
  int32_t column = 0;
  int32_t stored_row = 0;
  int32_t distance = 0;
  CubeMotion motion = CubeMotion::kPath;
  int32_t bounce_angle = 0;
  int32_t wobble_angle = 0;
  int32_t wobble_amplitude = 13;
  int wobble_cycles = 0;
  int bounces = 0;  // landings so far
  int32_t strip_angle = 0;
  bool squash_while_falling = true;
  bool strip_drawn = true;
  int32_t strip_offset = kFloorOffset;
  int32_t strip_length = kFloorImageBytes;
  // Speeds of the next frame, from the last frame's ticks t: 5t, 2t, 6t, 20t, 4t.
  int32_t drop_speed = 5 * TickQuantum;
  int32_t bounce_speed = 2 * TickQuantum;
  int32_t leave_speed = 6 * TickQuantum;
  int32_t wobble_speed = 20 * TickQuantum;
  int32_t strip_speed = 4 * TickQuantum;
};

// Frame step 4: the faces in list order from the projected tables, skipping
// those whose summed stored depths exceed kStarFaceCullSum.
void DrawStarCube(int32_t fog_offset);

// Frame step 5's strip: the first (length) bytes of PictureBuffer copied to
// BackBuffer at the strip offset. A strip that has moved wholly below the
// frame (row 200, a length of −100) copies nothing.
void DrawFloorStrip(const StarCubeState& s);

// Frame step 1: the object takes the current path entry, then the path moves
// one entry per whole 16 ticks of the remainder plus the last frame's ticks.
void FollowCubePath(StarCubeState& s);

// Frame step 7: the motion after the path (drop, rise, fall, leave) with the
// squash, the wobble and the strip, on the scale cells of the projection.
void MoveCube(StarCubeState& s);

// Frame step 8's speeds from the last frame's ticks.
void SetCubeSpeeds(StarCubeState& s, uint16_t ticks);

// Runs the section: from the tile's last frame on the screen until the cube
// has fallen out (the tick timer is then stopped).
void StarCubeSection();
