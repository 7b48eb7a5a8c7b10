/*
 * Checks the town's data tables, its two precomputed paths and the gathering, shading, sorting and
 * projecting of one frame. The data tests compare models and the object table with figures written
 * out here. The path tests build the trigonometric tables first, then the paths, and advance their
 * cursors through the shared Town state by setting FrameTicks. The frame tests set a camera, build
 * its rotation and gather the visible objects, then read the work arrays in Town that this fills.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "render/morph.h"
#include "render/rotation.h"
#include "runtime/timer.h"
#include "runtime/trig.h"
#include "scenes/finale/town_flight.h"
#include "scenes/finale/town_world.h"

namespace {

// The figure for faces includes the details: the walk counts a detail in both totals. M1's 23
// faces are thus 3 plain ones and 20 details.
struct ModelFigures {
  int vertices, faces, details;
  int x0, x1, y0, y1, z0, z1;
  std::set<int> colours;
};

// The town's models M1 … M19: counts, extents and colours.
const ModelFigures kModelFiguress[kTownModelCount] = {
    {92, 23, 20, -70, 70, -150, 0, -50, 50, {1, 49, 97, 177}},
    {66, 29, 9, -95, 95, -90, 0, -80, 65, {1, 49, 113, 129, 161, 209, 225}},
    {12, 5, 0, -35, 35, -200, 0, -35, 35, {1, 49, 209}},
    {63, 23, 14, -41, 56, -45, 0, -56, 56, {33, 49, 65, 161, 209}},
    {12, 6, 0, -80, 80, -120, 0, -70, 70, {49, 113, 129}},
    {28, 10, 0, -45, 75, -140, 0, -155, 155, {49, 129}},
    {92, 24, 20, -70, 70, -150, 0, -50, 50, {1, 49, 97, 177}},
    {124, 33, 24, -40, 40, -150, 0, -100, 100, {1, 49, 97, 177, 209}},
    {12, 5, 0, -55, 55, -90, 0, -95, 95, {1, 49, 209}},
    {92, 25, 20, -50, 50, -150, 0, -70, 70, {1, 49, 97, 177}},
    {12, 4, 0, -115, 115, -170, 0, -185, 165, {49, 65, 193}},
    {16, 10, 0, -80, 80, -100, 0, -100, 100, {1, 49, 65, 209}},
    {16, 7, 0, -45, 45, -230, 0, -45, 45, {49, 65}},
    {88, 48, 0, -54, 51, -39, -1, -25, 25, {17, 145, 209}},
    {28, 12, 2, -100, 80, -100, 0, -110, 80, {33, 49, 65, 97, 209}},
    {20, 12, 0, -60, 60, -100, 0, -60, 60, {1, 49, 209}},
    {12, 6, 0, -90, 90, -100, 0, -80, 80, {49, 65, 193}},
    {12, 4, 0, -90, 90, -150, 0, -80, 80, {49, 161, 177}},
    {12, 4, 0, -95, 95, -120, 0, -45, 45, {1, 49, 209}},
};

TEST(TownWorld, EveryModelHasTheCountsExtentsAndColoursOfItsTable) {
  for (int m = 0; m < kTownModelCount; ++m) {
    SCOPED_TRACE("M" + std::to_string(m + 1));
    const TownModel& model = TownModels[m];
    const ModelFigures& want = kModelFiguress[m];
    ASSERT_EQ(static_cast<int>(model.vertices.size()), want.vertices);
    int faces = 0, details = 0;
    std::set<int> colours;
    // Slot 0 stays unused because vertex references count from 1; the final count of unused
    // vertices therefore starts at slot 1.
    std::vector<bool> used(model.vertices.size() + 1, false);
    bool on_lawn = false;
    // A failed ASSERT inside this callback returns from the callback alone, so the walk goes on
    // with the next face and the totals below are still compared.
    ForEachFace(model, [&](const FaceRecord& face, bool detail) {
      ++faces;
      details += detail;
      colours.insert(face.colour);
      EXPECT_EQ(face.zero, 0);
      bool flat_on_ground = true;
      for (uint16_t ref : {face.p0, face.p1, face.p2, face.p3}) {
        // A reference is four times the vertex's number counted from 1: 4 means vertices[0] and 48
        // means vertices[11]. These checks come before the indexing below, which would otherwise
        // run outside both arrays.
        ASSERT_EQ(ref % 4, 0);
        ASSERT_GE(ref / 4, 1);
        ASSERT_LE(ref / 4, want.vertices);
        used[ref / 4] = true;
        flat_on_ground &= model.vertices[ref / 4 - 1].y == 0;
      }
      // A lawn plate is a face of colour 49 whose four corners all lie at y = 0. A wall of that
      // colour doesn't count, since some of its corners are above the ground.
      on_lawn |= face.colour == 49 && flat_on_ground;
    });
    EXPECT_EQ(faces, want.faces);
    EXPECT_EQ(details, want.details);
    // The walk stops at the end mark, so it can't notice records stored after it. Comparing the
    // stored size with the same figure does.
    EXPECT_EQ(static_cast<int>(model.faces.size()), want.faces) << "records beyond the last face";
    EXPECT_EQ(colours, want.colours);
    EXPECT_EQ(on_lawn, m != kVehicleModel) << "the lawn plate";
    EXPECT_EQ(std::count(used.begin() + 1, used.end(), false), 0) << "vertices no face uses";
    auto extent = [&](auto coordinate) {
      const auto [low, high] = std::minmax_element(model.vertices.begin(), model.vertices.end(),
                                                   [&](const Vertex& a, const Vertex& b) {
                                                     return coordinate(a) < coordinate(b);
                                                   });
      return std::pair<int, int>(coordinate(*low), coordinate(*high));
    };
    EXPECT_EQ(extent([](const Vertex& v) { return v.x; }), std::pair(want.x0, want.x1));
    EXPECT_EQ(extent([](const Vertex& v) { return v.y; }), std::pair(want.y0, want.y1));
    EXPECT_EQ(extent([](const Vertex& v) { return v.z; }), std::pair(want.z0, want.z1));
  }
}

TEST(TownWorld, TheSlenderTowerIsStoredAsGiven) {
  const TownModel& m3 = TownModels[2];
  const std::vector<Vertex> vertices = {{-25, 0, -25}, {25, -200, -25}, {-25, -200, -25}, {25, 0, -25},
                                        {-25, 0, 25},  {25, -200, 25},  {-25, -200, 25},  {25, 0, 25},
                                        {-35, 0, -35}, {35, 0, 35},     {-35, 0, 35},     {35, 0, -35}};
  ASSERT_EQ(m3.vertices.size(), vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    EXPECT_EQ(m3.vertices[i].x, vertices[i].x) << i;
    EXPECT_EQ(m3.vertices[i].y, vertices[i].y) << i;
    EXPECT_EQ(m3.vertices[i].z, vertices[i].z) << i;
  }
  // The first two references of a face are diagonally opposite corners, and so are the last two:
  // 4, 8, 12, 16 gives (-25, 0), (25, -200), (-25, -200), (25, 0) in x and y. Heights are
  // negative, with the ground at 0.
  const uint16_t faces[5][8] = {{4, 8, 12, 16, 1, 0, 0, 0},
                                {20, 24, 28, 32, 1, 0, 0, 0},
                                {4, 28, 12, 20, 209, 0, 0, 0},
                                {16, 24, 8, 32, 209, 0, 0, 0},
                                {36, 40, 44, 48, 49, 0, 0, 0xFFFF}};
  ASSERT_EQ(m3.faces.size(), 5u);
  for (int f = 0; f < 5; ++f) {
    const FaceRecord& r = m3.faces[f];
    // The link is compared as a 16-bit pattern, so a link of -1 reads as 0xFFFF in the last
    // record.
    const uint16_t words[8] = {r.p0, r.p1, r.p2, r.p3, r.colour, r.zero, r.detail_count, static_cast<uint16_t>(r.link)};
    for (int w = 0; w < 8; ++w) EXPECT_EQ(words[w], faces[f][w]) << "face " << f << " word " << w;
  }
}

TEST(TownWorld, FaceListsEndAtTheLastFaceAndDetailListsAtTheirCount) {
  // A face with two details whose own links would end the list, a plain
  // face, the last face, and a record after it that must not be walked.
  const Vertex vertices[1] = {{0, 0, 0}};
  // Record 0 has a detail count of 2, so records 1 and 2 are visited as details, and the count of
  // 7 and link of 5 in record 2 have no effect. The walk resumes at record 3 and ends after record
  // 4. The reference 4 throughout names the single vertex.
  const FaceRecord faces[6] = {
      {4, 4, 4, 4, 1, 0, 2, 1},          {4, 4, 4, 4, 2, 0, 0, kLastFace}, {4, 4, 4, 4, 3, 0, 7, 5},
      {4, 4, 4, 4, 4, 0, 0, kNextFace},  {4, 4, 4, 4, 5, 0, 0, kLastFace}, {4, 4, 4, 4, 6, 0, 0, kNextFace},
  };
  const TownModel model{vertices, faces};
  std::vector<std::pair<int, bool>> walked;
  ForEachFace(model, [&](const FaceRecord& f, bool detail) { walked.emplace_back(f.colour, detail); });
  EXPECT_EQ(walked, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}, {3, true}, {4, false}, {5, false}}));
}

TEST(TownWorld, ObjectTableHoldsTheTownAndEndsAtItsMarker) {
  // The marker sits one entry past the counted objects. The loop below makes sure that no object
  // has the marker's x, which would end a scan for it too early.
  EXPECT_EQ(TownObjectTable[kTownObjectCount].x, kTownTableEnd);
  for (int i = 0; i < kTownObjectCount; ++i) {
    const TownObject& o = TownObjectTable[i];
    ASSERT_NE(o.x, kTownTableEnd) << i;
    ASSERT_NE(o.model, nullptr) << i;
    EXPECT_EQ(o.vertex_count, static_cast<int>(o.model->vertices.size())) << i;
    EXPECT_LT(o.x_min, o.x_max) << i;
    EXPECT_LT(o.y_min, o.y_max) << i;
  }
  // The model is numbered from 1, as in M1 … M19, so object 1 with model 4 must point at
  // TownModels[3].
  struct Placed {
    int index, x, y, z, model, x_min, x_max, y_min, y_max;
  };
  for (const Placed& p : {Placed{0, 0, 2, 0, 14, -250, 200, -200, 200}, Placed{1, -20, 0, 0, 4, -100, 550, -100, 200},
                          Placed{7, 270, 0, 600, 2, -450, 200, -200, 300}, Placed{23, 505, 0, 700, 11, -880, 300, -200, 400},
                          Placed{24, 780, 0, 700, 11, -880, 980, -200, 400}, Placed{37, 750, 0, 190, 18, -300, 300, -200, 200}}) {
    const TownObject& o = TownObjectTable[p.index];
    EXPECT_EQ(o.model, &TownModels[p.model - 1]) << p.index;
    EXPECT_EQ((std::vector<int>{o.y, o.x_min, o.x_max, o.y_min, o.y_max}),
              (std::vector<int>{p.y, p.x_min, p.x_max, p.y_min, p.y_max})) << p.index;
    // Object 0 is the vehicle, whose place in a frame comes from Town.vehicle_x and
    // Town.vehicle_z, so its x and z in the table are not compared.
    if (p.index != 0) {
      EXPECT_EQ((std::pair(o.x, o.z)), (std::pair(p.x, p.z))) << p.index;
    }
  }
  // The flight's work arrays are sized for the whole town, details included.
  int vertices = 0, faces = 0;
  // A model used by several objects counts once for each of them. The totals must match exactly,
  // so a change to the table or to a model's size needs the two constants changed with it.
  for (int i = 0; i < kTownObjectCount; ++i) {
    vertices += TownObjectTable[i].vertex_count;
    ForEachFace(*TownObjectTable[i].model, [&faces](const FaceRecord&, bool) { ++faces; });
  }
  EXPECT_EQ(vertices, kTownWorkVertices);
  EXPECT_EQ(faces, kTownWorkFaces);
}

class TownPaths : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The trigonometric tables come first because the path segments
  // are computed from them.
  static void SetUpTestSuite() {
    BuildTrigTables();
    BuildTownCameraPath();
    BuildVehiclePath();
  }
  // Table values are scaled by 1024, so a product with one is shifted right by 10 to get back to
  // whole units.
  static int32_t C(int degrees) { return CosineTable[degrees]; }
  static int32_t S(int degrees) { return SineTable[degrees]; }
};

std::vector<int> Fields(const CameraPathEntry& e) { return {e.x, e.y, e.z, e.a, e.b, e.c}; }
std::vector<int> Fields(const VehiclePathEntry& e) { return {e.x, e.z, e.heading}; }

TEST_F(TownPaths, CameraEntriesFollowTheirSegments) {
  ASSERT_EQ(CameraPath.size(), 3367u);
  // x, y, z, a, b, c at the ends of some segments, where the carried
  // accumulators show: P (angle b) and Q (angle c) wander from segment 2 on.
  EXPECT_EQ(Fields(CameraPath[0]), (std::vector<int>{50, 10, -150, 90, 0, 0}));
  // Entries 360 and 361 are equal because the end of one segment is stored again as the start of
  // the next.
  EXPECT_EQ(Fields(CameraPath[360]), (std::vector<int>{50, 10, -50, 90, 0, 0}));
  EXPECT_EQ(Fields(CameraPath[361]), (std::vector<int>{50, 10, -50, 90, 0, 0}));
  // C(45) is about 724, so the turn so far is 90 × 300 >> 10 = 26 and the angle a is 116.
  EXPECT_EQ(Fields(CameraPath[541]), (std::vector<int>{-51, 10, -50, 90 + (90 * (1024 - C(45)) >> 10), 0, 16}));
  // Segment 6 ends with the camera up at 110, turned to a = 0, b = 6624 >> 10
  // and c = (7560 − 361 × 150 + 368640) >> 10.
  EXPECT_EQ(Fields(CameraPath[1482]), (std::vector<int>{-260, 110, -90, 0, 6, 314}));
  EXPECT_EQ(Fields(CameraPath[2102]), (std::vector<int>{-260, 10 + (100 * (1024 - S(154)) >> 10), -400, 0, 0, 314}));
  EXPECT_EQ(Fields(CameraPath[2283]),
            (std::vector<int>{-310, 63, -500, 90 - (90 * (1024 - C(23)) >> 10), 320, 348}));
  // The shift comes before the negation, so the fraction is dropped towards zero: 72 × 988 >> 10
  // is 69 and t is -69. Shifting the negative product would give -70. The path ends at x = -1278,
  // z = -431.
  const int t = -(72 * (1024 - C(88)) >> 10);
  EXPECT_EQ(Fields(CameraPath[3366]), (std::vector<int>{-1209 + t, 3, -500 - t, 180, 6, 0}));
  EXPECT_EQ(Fields(CameraPath[3306]), Fields(CameraPath[3366]));
  // Both 0 and 360 are allowed, so a full turn need not be wrapped to 0.
  for (const CameraPathEntry& e : CameraPath) {
    ASSERT_TRUE(e.a >= 0 && e.a <= 360 && e.b >= 0 && e.b <= 360 && e.c >= 0 && e.c <= 360) << e.a << " " << e.b;
  }
}

TEST_F(TownPaths, VehicleEntriesFollowTheirSegments) {
  ASSERT_EQ(VehiclePath.size(), 853u);
  EXPECT_EQ(Fields(VehiclePath[0]), (std::vector<int>{250, -1400, 270}));
  // The 366 steps from z = -1400 to 430 average 5 units. The junction is stored twice here as
  // well, and the 90 steps after it turn the heading from 270 to 180 while x and z both grow by
  // 50.
  EXPECT_EQ(Fields(VehiclePath[366]), (std::vector<int>{250, 430, 270}));
  EXPECT_EQ(Fields(VehiclePath[367]), (std::vector<int>{250, 430, 270}));
  EXPECT_EQ(Fields(VehiclePath[457]), (std::vector<int>{300, 480, 180}));
  EXPECT_EQ(Fields(VehiclePath[458]), (std::vector<int>{301, 480, 180}));
  // The cruise stops at x = 900, the run out of town below 1800.
  EXPECT_EQ(VehiclePath[772].x, 900);
  EXPECT_EQ(VehiclePath[773].x, 900);
  EXPECT_EQ(VehiclePath[774].x, 902);
  EXPECT_EQ(VehiclePath[852].x, 1789);
  // The last two entries share their x: the car no longer advances when its path runs out.
  EXPECT_EQ(VehiclePath[852].x - VehiclePath[851].x, 0);
}

TEST_F(TownPaths, ASlowFrameMovesBothPathsOnAndTheEndOfTheCameraPathEndsTheFlight) {
  HalveVehicle();
  // Ticks left over from one step carry into the next, so the accumulators are cleared to make the
  // counts below exact.
  TickAccumulators[0] = {};
  TickAccumulators[1] = {};
  Town.vehicle_cursor = 0;
  Town.camera_cursor = 0;
  // A car entry takes 16 ticks and a camera entry 4: 40 ticks are 2 × 16 + 8 for the car and 10 ×
  // 4 with no remainder for the camera.
  FrameTicks = 40;  // 2 car entries and 8 ticks carried; 10 camera entries
  StepVehicle();
  EXPECT_TRUE(StepCamera());
  EXPECT_EQ(Town.vehicle_cursor, 2);
  EXPECT_EQ(Town.camera_cursor, 10);
  FrameTicks = 8;  // the carried 8 make a third car entry
  StepVehicle();
  EXPECT_EQ(Town.vehicle_cursor, 3);
  // The frame that would pass the end is not drawn.
  Town.camera_cursor = kCameraPathEntries - 3;
  // Twelve ticks are three entries, which takes the cursor from kCameraPathEntries - 3 to
  // kCameraPathEntries, one past the last valid index.
  FrameTicks = 12;
  EXPECT_FALSE(StepCamera());
  // A frame long enough to carry the car past its path leaves it at the end.
  Town.vehicle_cursor = kVehiclePathEntries - 2;
  // 400 ticks are 25 car entries with only one left, so the cursor is held at the last index. The
  // car's path doesn't end the flight; the camera's does.
  FrameTicks = 400;
  StepVehicle();
  EXPECT_EQ(Town.vehicle_cursor, kVehiclePathEntries - 1);
}

// The shade is the key divided by 262144, held at 15 from 15 × 262144 upwards. The cases sit on
// both sides of the first step and at the upper limit.
TEST(TownShading, DepthPicksOneOfSixteenShades) {
  struct Case {
    int32_t key;
    int shade;
  };
  for (const Case& c : {Case{0, 0}, Case{262143, 0}, Case{262144, 1}, Case{4 * 262144 + 5, 4},
                        Case{15 * 262144, 15}, Case{15 * 262144 + 1, 15}, Case{100 * 262144, 15}}) {
    EXPECT_EQ(TownShade(c.key), c.shade) << c.key;
  }
}

class TownFrame : public ::testing::Test {
 protected:
  // The vehicle is put at the first point of its path by hand, because these tests gather a frame
  // without stepping the path.
  void SetUp() override {
    BuildTrigTables();
    SetFocalLength();
    HalveVehicle();
    Town.vehicle_x = 250;
    Town.vehicle_z = -1400;
  }
  // The camera and its rotation must be in place before the gathering, which works from them.
  void Look(const CameraPathEntry& camera) {
    Town.camera = camera;
    BuildRotation(camera.a, camera.b, camera.c);
    GatherVisibleObjects();
  }
  // Searches just the first visible_count entries; what lies beyond them is not part of the frame.
  bool Visible(int object) const {
    return std::find(Town.visible, Town.visible + Town.visible_count, object) != Town.visible + Town.visible_count;
  }
};

TEST_F(TownFrame, AnObjectOutsideItsWindowIsNotDrawnEvenWhenPartlyOnScreen) {
  // Looking along +z from 375 units west of object 23: its origin projects to
  // column offset 311, right of its window (−880 … 300), though its walls
  // reach the screen; object 24, with the same model, is in its window.
  Look({-375, 10, -700, 0, 0, 0});
  EXPECT_FALSE(Visible(23));
  EXPECT_TRUE(Visible(24));
  bool partly_on_screen = false;
  for (const Vertex& v : TownModels[10].vertices) {
    // Object 23 stands at (505, 0, 700), so adding the camera's (-375, 10, -700) puts its origin
    // at (130, 10, 0). The depth test leaves out vertices too near or behind the viewer, whose
    // columns would prove nothing.
    const ProjectedPoint p = ProjectPoint(v.x + 130, v.y + 10, v.z, 524288);
    partly_on_screen |= p.h + 160 >= 0 && p.h + 160 < 320 && p.depth > 4096;
  }
  EXPECT_TRUE(partly_on_screen);
}

TEST_F(TownFrame, DetailFacesAreKeyedOneBelowTheirParentAndDrawnAfterIt) {
  BuildTownCameraPath();
  Look(CameraPath[0]);
  ASSERT_TRUE(Visible(2));
  // Object 2's first face is its wall of 20 windows.
  int parent = -1;
  // Objects 0 and 1 use M14 and M4, which have no face of colour 97, so the first such face can't
  // be theirs.
  for (int i = 0; i < Town.face_count && parent < 0; ++i)
    if (Town.faces[i].colour == 97) parent = i;
  ASSERT_GE(parent, 0);
  // The key is kept by value because sorting moves the entries and the index in parent no longer
  // applies afterwards.
  const int32_t parent_key = Town.keys[parent];
  for (int d = 1; d <= 20; ++d) {
    EXPECT_EQ(Town.faces[parent + d].colour, 177);
    EXPECT_EQ(Town.keys[parent + d], parent_key - 1);
  }
  SortTownFaces();
  const int32_t* sorted_parent = std::find(Town.keys, Town.keys + Town.face_count, parent_key);
  const int32_t* first_detail = std::find(Town.keys, Town.keys + Town.face_count, parent_key - 1);
  // Exactly 20 matches mean that no other face shares the details' key, so in sorted order they
  // form one run and first_detail + 19 is its last entry.
  EXPECT_EQ(std::count(Town.keys, Town.keys + Town.face_count, parent_key - 1), 20);
  // Drawing runs from the last entry to the first: the details come later.
  EXPECT_LT(first_detail + 19, sorted_parent);
  EXPECT_TRUE(std::is_sorted(Town.keys, Town.keys + Town.face_count));
}

}  // namespace

namespace {

// The town is seen from 128 units (a viewer distance of 524288) and centred
// on column 160 and row 180: every vertex of an object in view lands where
// ProjectPoint puts it from there.
TEST_F(TownFrame, VerticesAreProjectedFromTheViewerDistanceAroundColumn160Row180) {
  Look({-375, 10, -700, 0, 0, 0});
  ASSERT_TRUE(Visible(24));
  int first = 0;
  // Visible objects store their vertices one after another in list order, so the sum of the counts
  // before object 24 is the index of its first vertex. Object 0 adds kVehicleVertices instead of
  // its table count. Stopping at the first index of 24 or more relies on the list being in
  // ascending order.
  for (int i = 0; i < Town.visible_count && Town.visible[i] < 24; ++i)
    first += Town.visible[i] == 0 ? kVehicleVertices : TownObjectTable[Town.visible[i]].vertex_count;
  const TownObject& object = TownObjectTable[24];
  for (int k = 0; k < object.vertex_count; ++k) {
    const Vertex& v = object.model->vertices[k];
    // The camera's values are added to the object's position, not subtracted: object 24 at x = 780
    // comes to 780 - 375 = 405, and its z to 700 - 700 = 0.
    const ProjectedPoint p =
        ProjectPoint(v.x + object.x - 375, v.y + object.y + 10, v.z + object.z - 700, 524288);
    EXPECT_EQ(Town.screen_x[first + k], p.h + 160) << "vertex " << k << ": the centre column";
    EXPECT_EQ(Town.screen_y[first + k], p.v + 180) << "vertex " << k << ": the centre row";
    EXPECT_EQ(Town.depth[first + k], p.depth) << "vertex " << k << ": the viewer distance";
  }
}

}  // namespace
