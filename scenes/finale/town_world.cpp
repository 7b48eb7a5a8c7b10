#include "scenes/finale/town_world.h"

#include <stdexcept>

namespace {

// Colour ramps of the town palette.
constexpr uint16_t kConcrete = 1;
constexpr uint16_t kCarBody = 17;
constexpr uint16_t kBrick = 33;
constexpr uint16_t kLawn = 49;
constexpr uint16_t kSandstone = 65;
constexpr uint16_t kPlaster = 97;
constexpr uint16_t kSkyBlue = 113;
constexpr uint16_t kWood = 129;
constexpr uint16_t kCarGlass = 145;
constexpr uint16_t kOrange = 161;
constexpr uint16_t kWindowGlass = 177;
constexpr uint16_t kOchre = 193;
constexpr uint16_t kSlate = 209;
constexpr uint16_t kViolet = 225;

template <int V, int F>
struct ModelData {
  std::array<Vertex, V> vertices{};
  std::array<FaceRecord, F> faces{};
};

// Collects a model's vertices and face records. Faces are given by their
// corners in order around the edge; a detail sub-list follows its parent
// face directly. Finish() checks the counts and marks the last face.
template <int V, int F>
class ModelBuilder {
 public:
  // Adds a vertex; returns its 1-based position.
  constexpr int Point(int32_t x, int32_t y, int32_t z) {
    if (vertex_count_ == V) throw std::logic_error("too many vertices");
    data_.vertices[vertex_count_++] = {x, y, z};
    return vertex_count_;
  }
  constexpr int Point(const Vertex& v) { return Point(v.x, v.y, v.z); }

  // A quad from its corners a, b, c, d in order around it: a and c are the
  // opposite corners the two triangles share.
  constexpr int Face(int a, int b, int c, int d, uint16_t colour) {
    if (face_count_ == F) throw std::logic_error("too many faces");
    auto ref = [](int k) { return static_cast<uint16_t>(4 * k); };
    data_.faces[face_count_] = {ref(a), ref(c), ref(b), ref(d), colour, 0, 0, kNextFace};
    if (open_parent_ < 0) last_top_face_ = face_count_;
    return face_count_++;
  }
  constexpr int Triangle(int a, int b, int c, uint16_t colour) { return Face(a, b, c, c, colour); }
  // A quad of four new vertices.
  constexpr int Quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d, uint16_t colour) {
    const int pa = Point(a), pb = Point(b), pc = Point(c), pd = Point(d);
    return Face(pa, pb, pc, pd, colour);
  }

  // The faces added between these two calls lie on `parent`.
  constexpr void BeginDetails(int parent) {
    if (parent != face_count_ - 1) throw std::logic_error("details must follow their face");
    open_parent_ = parent;
  }
  constexpr void EndDetails() {
    FaceRecord& parent = data_.faces[open_parent_];
    parent.link = static_cast<int16_t>(open_parent_ + 1);
    parent.detail_count = static_cast<uint16_t>(face_count_ - open_parent_ - 1);
    open_parent_ = -1;
  }

  constexpr ModelData<V, F> Finish() {
    if (vertex_count_ != V || face_count_ != F) throw std::logic_error("model counts differ from its table");
    FaceRecord& last = data_.faces[last_top_face_];
    if (last.link != kNextFace || last_top_face_ != F - 1) throw std::logic_error("the last face carries details");
    last.link = kLastFace;
    return data_;
  }

 private:
  ModelData<V, F> data_{};
  int vertex_count_ = 0;
  int face_count_ = 0;
  int open_parent_ = -1;
  int last_top_face_ = -1;
};

// A vertical plane of a model: u runs along it from (x, z), y is the height
// (negative upward), `out` steps toward the side it faces.
struct Wall {
  int32_t x, z;
  int32_t ux, uz;
  int32_t nx, nz;
  constexpr Vertex At(int32_t u, int32_t y, int32_t out = 0) const {
    return {x + ux * u + nx * out, y, z + uz * u + nz * out};
  }
};
// Walls of a box x0..x1, z0..z1, each with u running left to right as seen from outside.
constexpr Wall FacingMinusX(int32_t x0, int32_t z1) { return {x0, z1, 0, -1, -1, 0}; }
constexpr Wall FacingPlusX(int32_t x1, int32_t z0) { return {x1, z0, 0, 1, 1, 0}; }
constexpr Wall FacingMinusZ(int32_t x0, int32_t z0) { return {x0, z0, 1, 0, 0, -1}; }
constexpr Wall FacingPlusZ(int32_t x1, int32_t z1) { return {x1, z1, -1, 0, 0, 1}; }

// A rectangle u0..u1 × y0..y1 on a wall, `out` in front of it.
template <typename Builder>
constexpr int Panel(Builder& b, const Wall& w, int32_t u0, int32_t u1, int32_t y0, int32_t y1, int32_t out,
                    uint16_t colour) {
  return b.Quad(w.At(u0, y1, out), w.At(u0, y0, out), w.At(u1, y0, out), w.At(u1, y1, out), colour);
}

// The lawn plate x0..x1 × z0..z1 at ground level.
template <typename Builder>
constexpr int Lawn(Builder& b, int32_t x0, int32_t x1, int32_t z0, int32_t z1) {
  return b.Quad({x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}, kLawn);
}

// The eight corners of a box x0..x1 × top..0 × z0..z1, 1-based positions:
// bottom then top, each in the order (x0,z0), (x1,z0), (x1,z1), (x0,z1).
struct BoxCorners {
  int bottom[4];
  int top[4];
};
template <typename Builder>
constexpr BoxCorners Corners(Builder& b, int32_t x0, int32_t x1, int32_t top, int32_t z0, int32_t z1) {
  BoxCorners c{};
  const int32_t xs[4] = {x0, x1, x1, x0};
  const int32_t zs[4] = {z0, z0, z1, z1};
  for (int i = 0; i < 4; ++i) c.bottom[i] = b.Point(xs[i], 0, zs[i]);
  for (int i = 0; i < 4; ++i) c.top[i] = b.Point(xs[i], top, zs[i]);
  return c;
}
// The box side between corners i and i + 1 (0: −z, 1: +x, 2: +z, 3: −x).
template <typename Builder>
constexpr int Side(Builder& b, const BoxCorners& c, int i, uint16_t colour) {
  const int j = (i + 1) % 4;
  return b.Face(c.bottom[i], c.top[i], c.top[j], c.bottom[j], colour);
}
template <typename Builder>
constexpr int Roof(Builder& b, const BoxCorners& c, uint16_t colour) {
  return b.Face(c.top[0], c.top[1], c.top[2], c.top[3], colour);
}
constexpr int kSideMinusZ = 0, kSidePlusX = 1, kSidePlusZ = 2, kSideMinusX = 3;

// A grid of windows on a wall: `columns` × `floors`, the first floor's sill
// at y = sill, one floor every `floor` units upward.
template <typename Builder>
constexpr void WindowGrid(Builder& b, const Wall& w, int32_t u0, int32_t pitch, int columns, int32_t width,
                          int32_t sill, int32_t floor, int floors, int32_t height) {
  for (int f = 0; f < floors; ++f)
    for (int c = 0; c < columns; ++c) {
      const int32_t u = u0 + c * pitch;
      const int32_t y = sill - f * floor;
      Panel(b, w, u, u + width, y - height, y, 0, kWindowGlass);
    }
}

// ---- M1: block with a grid of 20 windows ----
constexpr auto BuildM1() {
  ModelBuilder<92, 23> b;
  const Wall west = FacingMinusX(-45, 45);
  b.BeginDetails(Panel(b, west, 0, 90, -150, 0, 0, kPlaster));
  WindowGrid(b, west, 9, 20, 4, 12, -10, 30, 5, 16);
  b.EndDetails();
  Panel(b, FacingMinusZ(-45, -45), 0, 90, -150, 0, 0, kConcrete);
  Lawn(b, -70, 70, -50, 50);
  return b.Finish();
}

// ---- M7: windowed block, variant of M1, its windows toward +z ----
constexpr auto BuildM7() {
  ModelBuilder<92, 24> b;
  const int bl = b.Point(45, 0, 45), tl = b.Point(45, -150, 45), tr = b.Point(-45, -150, 45),
            br = b.Point(-45, 0, 45);
  b.BeginDetails(b.Face(bl, tl, tr, br, kPlaster));
  WindowGrid(b, FacingPlusZ(45, 45), 9, 20, 4, 12, -10, 30, 5, 16);
  b.EndDetails();
  const int east_back_top = b.Point(45, -150, -45), east_back = b.Point(45, 0, -45);
  b.Face(east_back, east_back_top, tl, bl, kConcrete);
  const int west_back_top = b.Point(-45, -150, -45), west_back = b.Point(-45, 0, -45);
  b.Face(br, tr, west_back_top, west_back, kConcrete);
  Lawn(b, -70, 70, -50, 50);
  return b.Finish();
}

// ---- M8: windowed block with a doorway toward −x ----
constexpr auto BuildM8() {
  ModelBuilder<124, 33> b;
  const BoxCorners c = Corners(b, -30, 30, -150, -90, 90);
  const Wall front = FacingMinusX(-30, 90);
  b.BeginDetails(Side(b, c, kSideMinusX, kPlaster));
  WindowGrid(b, front, 6, 29, 6, 18, -40, 28, 4, 16);
  b.EndDetails();
  Side(b, c, kSidePlusZ, kConcrete);
  Side(b, c, kSideMinusZ, kConcrete);
  Side(b, c, kSidePlusX, kConcrete);
  // The doorway: two posts and a lintel in front of the door.
  Panel(b, front, 74, 78, -30, 0, 6, kSlate);
  Panel(b, front, 102, 106, -30, 0, 6, kSlate);
  Panel(b, front, 74, 106, -35, -30, 6, kSlate);
  Panel(b, front, 78, 102, -30, 0, 2, kConcrete);
  Lawn(b, -40, 40, -100, 100);
  return b.Finish();
}

// ---- M10: tall windowed block, its windows toward −x ----
constexpr auto BuildM10() {
  ModelBuilder<92, 25> b;
  const BoxCorners c = Corners(b, -35, 35, -150, -55, 55);
  b.BeginDetails(Side(b, c, kSideMinusX, kPlaster));
  WindowGrid(b, FacingMinusX(-35, 55), 13, 24, 4, 12, -8, 29, 5, 22);
  b.EndDetails();
  Side(b, c, kSidePlusZ, kConcrete);
  Side(b, c, kSideMinusZ, kConcrete);
  Side(b, c, kSidePlusX, kConcrete);
  Lawn(b, -50, 50, -70, 70);
  return b.Finish();
}

// ---- M2: open pavilion, a flat roof on posts over a platform with a step ----
constexpr auto BuildM2() {
  ModelBuilder<66, 29> b;
  // Roof slab, y −90 .. −80, with its fascia, the pennants hanging from the front.
  const BoxCorners roof{{b.Point(-90, -80, -75), b.Point(90, -80, -75), b.Point(90, -80, 60), b.Point(-90, -80, 60)},
                        {b.Point(-90, -90, -75), b.Point(90, -90, -75), b.Point(90, -90, 60), b.Point(-90, -90, 60)}};
  Roof(b, roof, kViolet);
  b.BeginDetails(b.Face(roof.bottom[0], roof.top[0], roof.top[1], roof.bottom[1], kOrange));
  int top = roof.bottom[0];
  for (int i = 0; i < 9; ++i) {
    const int32_t x = -90 + 20 * i;
    const int tip = b.Point(x + 10, -72, -75);
    const int next = i == 8 ? roof.bottom[1] : b.Point(x + 20, -80, -75);
    b.Triangle(top, next, tip, kViolet);
    top = next;
  }
  b.EndDetails();
  Side(b, roof, kSideMinusX, kOrange);
  Side(b, roof, kSidePlusX, kOrange);
  Side(b, roof, kSidePlusZ, kOrange);
  b.Face(roof.bottom[0], roof.bottom[1], roof.bottom[2], roof.bottom[3], kSkyBlue);
  // Posts: at the roof's corners down to the lawn, two more on the platform.
  b.Face(roof.bottom[0], b.Point(-84, -80, -75), b.Point(-84, 0, -75), b.Point(-90, 0, -75), kWood);
  b.Face(roof.bottom[1], b.Point(90, 0, -75), b.Point(84, 0, -75), b.Point(84, -80, -75), kWood);
  b.Face(roof.bottom[3], b.Point(-84, -80, 60), b.Point(-84, 0, 60), b.Point(-90, 0, 60), kWood);
  b.Face(roof.bottom[2], b.Point(90, 0, 60), b.Point(84, 0, 60), b.Point(84, -80, 60), kWood);
  const Wall posts = FacingMinusZ(0, -58);
  Panel(b, posts, -43, -37, -80, -6, 0, kWood);
  Panel(b, posts, 37, 43, -80, -6, 0, kWood);
  // A lantern hanging from the middle of the roof.
  b.Triangle(b.Point(-4, -80, -8), b.Point(4, -80, -8), b.Point(0, -70, -8), kOrange);
  // Platform, y −6 .. 0, x −80 .. 80, z −62 .. 50.
  const int p0 = b.Point(-80, -6, -62), p1 = b.Point(80, -6, -62), p2 = b.Point(80, -6, 50),
            p3 = b.Point(-80, -6, 50);
  b.Face(p0, p1, p2, p3, kConcrete);
  const int f0 = b.Point(-80, 0, -62), f1 = b.Point(80, 0, -62);
  b.Face(f0, p0, p1, f1, kSlate);
  b.Face(b.Point(-80, 0, 50), p3, p0, f0, kSlate);
  b.Face(f1, p1, p2, b.Point(80, 0, 50), kSlate);
  // The step in front.
  const int s0 = b.Point(-30, -3, -70), s1 = b.Point(30, -3, -70);
  b.Face(s0, s1, b.Point(30, -3, -62), b.Point(-30, -3, -62), kConcrete);
  b.Face(b.Point(-30, 0, -70), s0, s1, b.Point(30, 0, -70), kSlate);
  Lawn(b, -95, 95, -80, 65);
  return b.Finish();
}

// ---- M3: slender tower ----
constexpr ModelData<12, 5> kM3 = {
    {{{-25, 0, -25}, {25, -200, -25}, {-25, -200, -25}, {25, 0, -25}, {-25, 0, 25}, {25, -200, 25},
      {-25, -200, 25}, {25, 0, 25}, {-35, 0, -35}, {35, 0, 35}, {-35, 0, 35}, {35, 0, -35}}},
    {{{4, 8, 12, 16, 1, 0, 0, 0},
      {20, 24, 28, 32, 1, 0, 0, 0},
      {4, 28, 12, 20, 209, 0, 0, 0},
      {16, 24, 8, 32, 209, 0, 0, 0},
      {36, 40, 44, 48, 49, 0, 0, -1}}},
};

// ---- M4: low shop with a sign band toward +z ----

// A letter stroke point: u along the sign from its left end as read, v down
// from the letters' top.
struct StrokePoint {
  int32_t u, v;
};
struct Stroke {
  int a, b, c, d;  // corners in order around the stroke, indices into the letter's points
};
// Letters 12 wide and 9 tall with strokes 3 wide and 2 high; strokes meet
// in mitred corners and share their corner points.
struct Letter {
  StrokePoint points[12];
  int point_count;
  Stroke strokes[4];
  int stroke_count;
};
constexpr Letter kLetterC = {{{12, 0}, {0, 0}, {3, 2}, {12, 2}, {0, 9}, {3, 7}, {12, 9}, {12, 7}},
                             8,
                             {{0, 1, 2, 3}, {1, 4, 5, 2}, {4, 6, 7, 5}},
                             3};
constexpr Letter kLetterA = {{{0, 9}, {0, 0}, {3, 2}, {3, 9}, {12, 0}, {9, 2}, {12, 9}, {9, 9}, {3, 4}, {9, 4},
                              {9, 6}, {3, 6}},
                             12,
                             {{0, 1, 2, 3}, {1, 4, 5, 2}, {4, 6, 7, 5}, {8, 9, 10, 11}},
                             4};
constexpr Letter kLetterF = {{{12, 0}, {0, 0}, {3, 2}, {12, 2}, {0, 9}, {3, 9}, {3, 4}, {10, 4}, {10, 6}, {3, 6}},
                             10,
                             {{0, 1, 2, 3}, {1, 4, 5, 2}, {6, 7, 8, 9}},
                             3};
constexpr Letter kLetterE = {{{12, 0}, {0, 0}, {3, 2}, {12, 2}, {0, 9}, {3, 7}, {12, 9}, {12, 7}, {3, 4}, {10, 4},
                              {10, 6}, {3, 6}},
                             12,
                             {{0, 1, 2, 3}, {1, 4, 5, 2}, {4, 6, 7, 5}, {8, 9, 10, 11}},
                             4};

template <typename Builder>
constexpr void SignLetter(Builder& b, const Wall& sign, const Letter& letter, int32_t u0, int32_t top) {
  int at[12] = {};
  for (int i = 0; i < letter.point_count; ++i)
    at[i] = b.Point(sign.At(u0 + letter.points[i].u, top + letter.points[i].v));
  for (int s = 0; s < letter.stroke_count; ++s) {
    const Stroke& k = letter.strokes[s];
    b.Face(at[k.a], at[k.b], at[k.c], at[k.d], kSlate);
  }
}

constexpr auto BuildM4() {
  ModelBuilder<63, 23> b;
  const BoxCorners c = Corners(b, -30, 45, -32, -40, 40);
  Roof(b, c, kSandstone);
  Side(b, c, kSidePlusZ, kBrick);
  Side(b, c, kSideMinusX, kBrick);
  Side(b, c, kSidePlusX, kBrick);
  Side(b, c, kSideMinusZ, kBrick);
  // The sign band stands on the front wall's top edge and carries "CAFE".
  const Wall sign = FacingPlusZ(45, 40);
  b.BeginDetails(b.Face(c.top[2], b.Point(45, -45, 40), b.Point(-30, -45, 40), c.top[3], kOrange));
  SignLetter(b, sign, kLetterC, 8, -43);
  SignLetter(b, sign, kLetterA, 24, -43);
  SignLetter(b, sign, kLetterF, 40, -43);
  SignLetter(b, sign, kLetterE, 56, -43);
  b.EndDetails();
  // The shop window and the door beside it.
  const Wall front = FacingPlusZ(45, 40);
  const int window_corner = b.Point(front.At(45, 0, 1));
  b.Face(b.Point(front.At(15, 0, 1)), b.Point(front.At(15, -22, 1)), b.Point(front.At(45, -22, 1)), window_corner,
         kSlate);
  b.Face(window_corner, b.Point(front.At(45, -26, 1)), b.Point(front.At(57, -26, 1)), b.Point(front.At(57, 0, 1)),
         kSlate);
  Lawn(b, -41, 56, -56, 56);
  return b.Finish();
}

// ---- M5: plain box ----
constexpr auto BuildM5() {
  ModelBuilder<12, 6> b;
  const BoxCorners c = Corners(b, -60, 60, -120, -50, 50);
  Side(b, c, kSideMinusX, kSkyBlue);
  Side(b, c, kSidePlusZ, kWood);
  Side(b, c, kSideMinusZ, kWood);
  Side(b, c, kSidePlusX, kSkyBlue);
  Roof(b, c, kSkyBlue);
  Lawn(b, -80, 80, -70, 70);
  return b.Finish();
}

// ---- M6: curved free-standing wall in three pieces ----
constexpr StrokePoint kWallArc[12] = {{-30, -150}, {2, -135}, {29, -112}, {51, -84}, {66, -52}, {74, -18},
                                      {74, 18},    {66, 52},  {51, 84},   {29, 112}, {2, 135},  {-30, 150}};
constexpr auto BuildM6() {
  ModelBuilder<28, 10> b;
  for (int piece = 0; piece < 3; ++piece) {
    int bottom = 0, top = 0;
    for (int i = 0; i < 4; ++i) {
      const StrokePoint& p = kWallArc[4 * piece + i];  // u = x, v = z
      const int next_bottom = b.Point(p.u, 0, p.v), next_top = b.Point(p.u, -140, p.v);
      if (i > 0) b.Face(bottom, top, next_top, next_bottom, kWood);
      bottom = next_bottom;
      top = next_top;
    }
  }
  Lawn(b, -45, 75, -155, 155);
  return b.Finish();
}

// ---- M9: box shell open toward +x ----
constexpr auto BuildM9() {
  ModelBuilder<12, 5> b;
  const BoxCorners c = Corners(b, -45, 45, -90, -80, 80);
  Side(b, c, kSideMinusX, kConcrete);
  Side(b, c, kSidePlusZ, kSlate);
  Side(b, c, kSideMinusZ, kSlate);
  Roof(b, c, kConcrete);
  Lawn(b, -55, 55, -95, 95);
  return b.Finish();
}

// ---- M11: two walls meeting at a corner ----
constexpr auto BuildM11() {
  ModelBuilder<12, 4> b;
  const int corner = b.Point(100, 0, 150), corner_top = b.Point(100, -170, 150);
  const int east_end = b.Point(100, 0, -170), east_end_top = b.Point(100, -170, -170);
  b.Face(east_end, east_end_top, corner_top, corner, kSandstone);
  b.Face(corner, corner_top, b.Point(-100, -170, 150), b.Point(-100, 0, 150), kOchre);
  // The free end of the long wall shows its thickness.
  b.Face(b.Point(110, 0, -170), b.Point(110, -170, -170), east_end_top, east_end, kOchre);
  Lawn(b, -115, 115, -185, 165);
  return b.Finish();
}

// ---- M12: low box with a hipped roof ----
constexpr auto BuildM12() {
  ModelBuilder<16, 10> b;
  const BoxCorners c = Corners(b, -60, 60, -60, -80, 80);
  Side(b, c, kSideMinusX, kConcrete);
  Side(b, c, kSidePlusX, kConcrete);
  Side(b, c, kSideMinusZ, kSandstone);
  Side(b, c, kSidePlusZ, kSandstone);
  const int32_t xs[4] = {-30, 30, 30, -30};
  const int32_t zs[4] = {-50, -50, 50, 50};
  int ridge[4] = {};
  for (int i = 0; i < 4; ++i) ridge[i] = b.Point(xs[i], -100, zs[i]);
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    b.Face(c.top[i], ridge[i], ridge[j], c.top[j], kSlate);
  }
  b.Face(ridge[0], ridge[1], ridge[2], ridge[3], kSlate);
  Lawn(b, -80, 80, -100, 100);
  return b.Finish();
}

// ---- M13: obelisk ----
constexpr auto BuildM13() {
  ModelBuilder<16, 7> b;
  const int32_t foot = 22, head = 14;
  const int32_t xs[4] = {-1, 1, 1, -1};
  const int32_t zs[4] = {-1, -1, 1, 1};
  int bottom[4] = {}, top[4] = {};
  for (int i = 0; i < 4; ++i) bottom[i] = b.Point(xs[i] * foot, 0, zs[i] * foot);
  for (int i = 0; i < 4; ++i) top[i] = b.Point(xs[i] * head, -200, zs[i] * head);
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    b.Face(bottom[i], top[i], top[j], bottom[j], kSandstone);
  }
  // The pyramidion as two pieces, each the pair of its faces that meet at
  // one corner of the shaft's head.
  const int apex_a = b.Point(0, -230, 0), corner_a = b.Point(-head, -200, -head);
  b.Face(apex_a, top[3], corner_a, top[1], kSandstone);
  const int apex_b = b.Point(0, -230, 0), corner_b = b.Point(head, -200, head);
  b.Face(apex_b, top[1], corner_b, top[3], kSandstone);
  Lawn(b, -45, 45, -45, 45);
  return b.Finish();
}

// ---- M14: the car, its front toward −x ----
// One side of the body: the outline, the belt line with the B pillar, and
// points on the sill.
constexpr StrokePoint kCarSide[13] = {
    {-53, -6},  {-53, -18}, {-28, -21}, {-14, -37}, {18, -37},  {32, -22}, {51, -20},  // outline A..G
    {51, -6},                                                                          // H
    {2, -21},   {2, -37},                                                              // B pillar on belt and roof
    {-28, -6},  {2, -6},    {32, -6},                                                  // sill under C, B, F
};
enum CarPoint { kA, kB, kC, kD, kE, kF, kG, kH, kBelt, kPillarTop, kSillFront, kSillMiddle, kSillRear };

constexpr auto BuildM14() {
  ModelBuilder<88, 48> b;
  int side[2][13] = {};
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < 13; ++i) side[s][i] = b.Point(kCarSide[i].u, kCarSide[i].v, s ? 22 : -22);
  // Around the body, from the front over the roof to the back.
  const uint16_t around[7] = {kCarBody, kCarBody, kCarGlass, kCarBody, kCarGlass, kCarBody, kCarBody};
  for (int i = 0; i < 7; ++i) b.Face(side[0][i], side[0][i + 1], side[1][i + 1], side[1][i], around[i]);
  b.Face(side[0][kA], side[1][kA], side[1][kSillMiddle], side[0][kSillMiddle], kSlate);
  b.Face(side[0][kSillMiddle], side[1][kSillMiddle], side[1][kH], side[0][kH], kSlate);
  // Both sides: the lower body and the side windows.
  for (const auto& p : side) {
    b.Face(p[kA], p[kB], p[kC], p[kSillFront], kCarBody);
    b.Face(p[kSillFront], p[kC], p[kBelt], p[kSillMiddle], kCarBody);
    b.Face(p[kSillMiddle], p[kBelt], p[kF], p[kSillRear], kCarBody);
    b.Face(p[kSillRear], p[kF], p[kG], p[kH], kCarBody);
    b.Face(p[kC], p[kD], p[kPillarTop], p[kBelt], kCarGlass);
    b.Face(p[kBelt], p[kPillarTop], p[kE], p[kF], kCarGlass);
  }
  // Wheels: octagons just outside the body, hub caps on them, and the tyres'
  // lower treads running under the car from one wheel to the other.
  constexpr StrokePoint kRim[8] = {{8, 0}, {6, 6}, {0, 8}, {-6, 6}, {-8, 0}, {-6, -6}, {0, -8}, {6, -6}};
  for (int32_t axle_x : {-34, 32}) {
    int rim[2][8] = {};
    for (int s = 0; s < 2; ++s) {
      const int32_t z = s ? 24 : -24;
      for (int i = 0; i < 8; ++i) rim[s][i] = b.Point(axle_x + kRim[i].u, -9 + kRim[i].v, z);
      const int* r = rim[s];
      b.Face(r[0], r[1], r[2], r[3], kSlate);
      b.Face(r[0], r[3], r[4], r[7], kSlate);
      b.Face(r[4], r[5], r[6], r[7], kSlate);
      const int32_t hub = s ? 25 : -25;
      b.Quad({axle_x - 3, -12, hub}, {axle_x + 3, -12, hub}, {axle_x + 3, -6, hub}, {axle_x - 3, -6, hub}, kCarGlass);
    }
    for (int i = 0; i < 3; ++i) b.Face(rim[0][i], rim[0][i + 1], rim[1][i + 1], rim[1][i], kSlate);
  }
  // Headlights, the door mirrors and the aerial.
  b.Quad({-54, -16, -18}, {-54, -16, -10}, {-54, -12, -10}, {-54, -12, -18}, kCarGlass);
  b.Quad({-54, -16, 10}, {-54, -16, 18}, {-54, -12, 18}, {-54, -12, 10}, kCarGlass);
  b.Triangle(side[0][kC], b.Point(-24, -24, -25), b.Point(-21, -21, -25), kCarBody);
  b.Triangle(side[1][kC], b.Point(-24, -24, 25), b.Point(-21, -21, 25), kCarBody);
  b.Triangle(side[0][kE], b.Point(16, -39, -21), b.Point(14, -37, -21), kSlate);
  return b.Finish();
}

// ---- M15: house with a gable roof, its door toward +x ----
constexpr auto BuildM15() {
  ModelBuilder<28, 12> b;
  const BoxCorners c = Corners(b, -70, 50, -60, -80, 50);
  const int ridge_back = b.Point(-70, -100, -15), ridge_front = b.Point(50, -100, -15);
  const int eave_back_minus = b.Point(-70, -55, -90), eave_back_plus = b.Point(50, -55, -90);
  const int eave_front_minus = b.Point(-70, -55, 60), eave_front_plus = b.Point(50, -55, 60);
  b.BeginDetails(Side(b, c, kSidePlusX, kPlaster));
  const Wall east = FacingPlusX(50, -80);
  const int door_foot_left = b.Point(east.At(80, 0)), door_foot_right = b.Point(east.At(100, 0));
  b.Face(door_foot_left, b.Point(east.At(80, -40)), b.Point(east.At(100, -40)), door_foot_right, kSlate);
  Panel(b, east, 25, 55, -45, -20, 0, kSlate);
  b.EndDetails();
  Side(b, c, kSideMinusX, kPlaster);
  Side(b, c, kSidePlusZ, kPlaster);
  Side(b, c, kSideMinusZ, kPlaster);
  b.Triangle(c.top[1], c.top[2], ridge_front, kPlaster);
  b.Triangle(c.top[3], c.top[0], ridge_back, kPlaster);
  b.Face(eave_back_minus, ridge_back, ridge_front, eave_back_plus, kBrick);
  b.Face(eave_front_plus, ridge_front, ridge_back, eave_front_minus, kBrick);
  // The garden path from the door to the edge of the plot.
  b.Face(door_foot_left, door_foot_right, b.Point(80, 0, 20), b.Point(80, 0, 0), kSandstone);
  Lawn(b, -100, 80, -110, 80);
  return b.Finish();
}

// ---- M16: octagonal tower ----
constexpr auto BuildM16() {
  ModelBuilder<20, 12> b;
  constexpr StrokePoint kOctagon[8] = {{-20, -48}, {20, -48}, {48, -20}, {48, 20},
                                       {20, 48},   {-20, 48}, {-48, 20}, {-48, -20}};
  int bottom[8] = {}, top[8] = {};
  for (int i = 0; i < 8; ++i) bottom[i] = b.Point(kOctagon[i].u, 0, kOctagon[i].v);
  for (int i = 0; i < 8; ++i) top[i] = b.Point(kOctagon[i].u, -100, kOctagon[i].v);
  for (int i = 0; i < 8; ++i) {
    const int j = (i + 1) % 8;
    b.Face(bottom[i], top[i], top[j], bottom[j], i % 2 ? kSlate : kConcrete);
  }
  b.Face(top[0], top[1], top[2], top[3], kConcrete);
  b.Face(top[0], top[3], top[4], top[7], kConcrete);
  b.Face(top[4], top[5], top[6], top[7], kConcrete);
  Lawn(b, -60, 60, -60, 60);
  return b.Finish();
}

// ---- M17: box with a roof ----
constexpr auto BuildM17() {
  ModelBuilder<12, 6> b;
  const BoxCorners c = Corners(b, -70, 70, -100, -60, 60);
  Side(b, c, kSideMinusX, kSandstone);
  Side(b, c, kSidePlusZ, kSandstone);
  Side(b, c, kSideMinusZ, kSandstone);
  Side(b, c, kSidePlusX, kSandstone);
  Roof(b, c, kOchre);
  Lawn(b, -90, 90, -80, 80);
  return b.Finish();
}

// ---- M18: two walls forming a gate at the +z edge of the plot ----
constexpr auto BuildM18() {
  ModelBuilder<12, 4> b;
  const int lawn_left = b.Point(-90, 0, 80), lawn_right = b.Point(90, 0, 80);
  const int left_top_inner = b.Point(-20, -150, 80), right_top_inner = b.Point(20, -150, 80);
  b.Face(lawn_left, b.Point(-90, -150, 80), left_top_inner, b.Point(-20, 0, 80), kOrange);
  b.Face(b.Point(20, 0, 80), right_top_inner, b.Point(90, -150, 80), lawn_right, kOrange);
  b.Face(left_top_inner, right_top_inner, b.Point(20, -130, 80), b.Point(-20, -130, 80), kWindowGlass);
  b.Face(b.Point(-90, 0, -80), b.Point(90, 0, -80), lawn_right, lawn_left, kLawn);
  return b.Finish();
}

// ---- M19: wall with a step toward +z ----
constexpr auto BuildM19() {
  ModelBuilder<12, 4> b;
  const int foot_left = b.Point(-80, -20, 0), foot_right = b.Point(80, -20, 0);
  b.Face(foot_left, b.Point(-80, -120, 0), b.Point(80, -120, 0), foot_right, kConcrete);
  const int edge_left = b.Point(-80, -20, 30), edge_right = b.Point(80, -20, 30);
  b.Face(foot_left, foot_right, edge_right, edge_left, kSlate);
  b.Face(edge_left, edge_right, b.Point(80, 0, 30), b.Point(-80, 0, 30), kSlate);
  Lawn(b, -95, 95, -45, 45);
  return b.Finish();
}

constexpr auto kM1 = BuildM1();
constexpr auto kM2 = BuildM2();
constexpr auto kM4 = BuildM4();
constexpr auto kM5 = BuildM5();
constexpr auto kM6 = BuildM6();
constexpr auto kM7 = BuildM7();
constexpr auto kM8 = BuildM8();
constexpr auto kM9 = BuildM9();
constexpr auto kM10 = BuildM10();
constexpr auto kM11 = BuildM11();
constexpr auto kM12 = BuildM12();
constexpr auto kM13 = BuildM13();
constexpr auto kM14 = BuildM14();
constexpr auto kM15 = BuildM15();
constexpr auto kM16 = BuildM16();
constexpr auto kM17 = BuildM17();
constexpr auto kM18 = BuildM18();
constexpr auto kM19 = BuildM19();

template <typename Data>
constexpr TownModel ModelOf(const Data& data) {
  return {data.vertices, data.faces};
}

}  // namespace

const std::array<TownModel, kTownModelCount> TownModels = {
    ModelOf(kM1),  ModelOf(kM2),  ModelOf(kM3),  ModelOf(kM4),  ModelOf(kM5),  ModelOf(kM6),  ModelOf(kM7),
    ModelOf(kM8),  ModelOf(kM9),  ModelOf(kM10), ModelOf(kM11), ModelOf(kM12), ModelOf(kM13), ModelOf(kM14),
    ModelOf(kM15), ModelOf(kM16), ModelOf(kM17), ModelOf(kM18), ModelOf(kM19),
};

namespace {

const TownModel* M(int number) { return &TownModels[number - 1]; }

TownObject Place(int32_t x, int32_t y, int32_t z, int model, int32_t x_min, int32_t x_max, int32_t y_min,
                 int32_t y_max) {
  const TownModel* m = M(model);
  return {x, y, z, m, static_cast<int32_t>(m->vertices.size()), x_min, x_max, y_min, y_max};
}

}  // namespace

const std::array<TownObject, kTownObjectCount + 1> TownObjectTable = {
    Place(0, 2, 0, 14, -250, 200, -200, 200),  // the car: x and z from its path
    Place(-20, 0, 0, 4, -100, 550, -100, 200),
    Place(-75, 0, 150, 1, -350, 100, -150, 100),
    Place(-75, 0, -150, 7, -100, 400, -100, 100),
    Place(75, 0, 150, 1, -300, 200, -150, 100),
    Place(75, 0, -150, 7, -100, 400, -100, 100),
    Place(130, 0, 0, 8, -200, 200, -150, 100),
    Place(270, 0, 600, 2, -450, 200, -200, 300),
    Place(70, 0, 670, 12, -300, 100, -200, 100),
    Place(160, 0, 890, 12, -300, 100, -200, 100),
    Place(70, 0, 385, 6, -580, 150, -200, 200),
    Place(300, 0, -120, 5, -200, 400, -150, 100),
    Place(360, 0, 55, 10, -150, 300, -100, 200),
    Place(470, 0, 0, 10, -150, 200, -100, 100),
    Place(470, 0, -150, 9, -100, 300, -100, 100),
    Place(510, 0, 140, 13, -200, 200, -150, 100),
    Place(590, 0, -50, 13, -200, 200, -100, 100),
    Place(300, 0, 750, 1, -300, 100, -200, 100),
    Place(400, 0, 225, 5, -300, 550, -150, 250),
    Place(370, 0, 430, 3, -250, 400, -150, 200),
    Place(370, 0, 355, 3, -250, 300, -150, 100),
    Place(-45, 0, 330, 9, -400, 50, -100, 100),
    Place(0, 0, -325, 9, -50, 300, -200, 100),
    Place(505, 0, 700, 11, -880, 300, -200, 400),
    Place(780, 0, 700, 11, -880, 980, -200, 400),
    Place(1040, 0, 627, 15, -300, 500, -200, 200),
    Place(500, 0, 400, 16, -300, 300, -200, 200),
    Place(650, 0, 400, 16, -300, 300, -200, 200),
    Place(830, 0, 378, 17, -300, 300, -200, 200),
    Place(1040, 0, 378, 17, -300, 300, -200, 200),
    Place(950, 0, 190, 18, -300, 300, -200, 200),
    Place(1350, 0, 500, 9, -300, 300, -200, 200),
    Place(1340, 0, 360, 19, -300, 300, -200, 200),
    Place(1290, 0, 620, 19, -300, 300, -200, 200),
    Place(1230, 0, 230, 5, -300, 300, -200, 200),
    Place(1120, 0, 200, 12, -300, 300, -200, 200),
    Place(1120, 0, 290, 3, -300, 300, -200, 200),
    Place(750, 0, 190, 18, -300, 300, -200, 200),
    TownObject{kTownTableEnd, 0, 0, nullptr, 0, 0, 0, 0, 0},
};
