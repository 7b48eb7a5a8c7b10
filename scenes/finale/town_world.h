// The town of the flight: 19 models and the table of 38 placed objects, built
// into the program. Buildings stand on their lawn plates at y = 0 and rise
// toward negative y; every model is a shell of the faces the flight can show.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "render/meshes.h"

// A quad of a model: drawn as the triangles (p0, p1, p2) and (p0, p1, p3).
struct FaceRecord {
  uint16_t p0, p1, p2, p3;  // 4 × the vertex's 1-based position in the model's list
  uint16_t colour;          // first entry of a 16-shade ramp: 1, 17, 33, …, 225
  uint16_t zero;
  uint16_t detail_count;    // records in the detail sub-list that `link` names
  int16_t link;             // kLastFace, kNextFace, or the record index of a detail sub-list
};

inline constexpr int16_t kLastFace = -1;  // the model's face list ends with this face
inline constexpr int16_t kNextFace = 0;   // the next face record follows

// A model: its vertex list, directly followed by its face records. A detail
// sub-list (windows, doors, letters lying on their parent face) sits among the
// records; the next face record follows it.
struct TownModel {
  std::span<const Vertex> vertices;
  std::span<const FaceRecord> faces;
};

inline constexpr int kTownModelCount = 19;
// M1 … M19, in that order.
extern const std::array<TownModel, kTownModelCount> TownModels;
inline constexpr int kVehicleModel = 13;  // M14, the car

// A placed object. The car's x and z come from its path every frame.
struct TownObject {
  int32_t x, y, z;
  const TownModel* model;
  int32_t vertex_count;
  int32_t x_min, x_max;  // window for the projected origin, relative to the screen centre
  int32_t y_min, y_max;
};

// Ends the object table.
inline constexpr int32_t kTownTableEnd = 305419896;
inline constexpr int kTownObjectCount = 38;
// The 38 objects, the car first, then the terminating entry.
extern const std::array<TownObject, kTownObjectCount + 1> TownObjectTable;

// Calls `visit` for every record the flight draws of `model`, in drawing
// order: each face, then the records of its detail sub-list (detail = true).
template <typename Visit>
void ForEachFace(const TownModel& model, Visit visit) {
  for (size_t i = 0;;) {
    const FaceRecord& face = model.faces[i];
    visit(face, false);
    if (face.link == kLastFace) return;
    if (face.link == kNextFace) {
      ++i;
      continue;
    }
    const size_t first = static_cast<size_t>(face.link);
    for (size_t d = 0; d < face.detail_count; ++d) visit(model.faces[first + d], true);
    i = first + face.detail_count;
  }
}
