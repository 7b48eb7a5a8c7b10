// The show's module played whole on the stand-in cards: the order counter
// rises through the song to its loop on entry 50, at the rate of each path.
#include <gmock/gmock.h>

#include <fstream>

#include "music/loader.h"
#include "runtime/platform.h"
#include "sound/device.h"
#include "tests/music/music_fixture.h"

#include "content/composition.h"
#include "sound/sound_blaster.h"

namespace {

// The rows the mixer gave the DSP, in order.
std::vector<std::vector<uint8_t>> MixedRows;
void (*MixShowRow)() = nullptr;
void MixAndKeepRow() {
  MixShowRow();
  const uint8_t* buffer = Pc().Linear(SoundBlasterMixer.buffer_address[CurrentMixBuffer]);
  MixedRows.emplace_back(buffer, buffer + SoundBlasterMixer.samples_per_row);
}

// Walks the card's output along the rows it was given, all but the last two
// (cut short by the stop): each row's bytes in order, and between them only
// repetitions of the sample before. Returns the samples that are neither.
size_t StrayBoundarySamples(const std::vector<int16_t>& samples) {
  size_t stray = 0, k = 0;
  for (size_t r = 0; r + 2 < MixedRows.size(); ++r) {
    for (uint8_t byte : MixedRows[r]) {
      const int16_t expected = static_cast<int16_t>((byte - 128) * 256);
      while (k < samples.size() && samples[k] != expected) {
        if (k == 0 || samples[k] != samples[k - 1]) ++stray;
        ++k;
      }
      ++k;
    }
  }
  return stray;
}

class PlaybackTest : public MachineFixture {
 protected:
  // Plays the show's module on `device` until the song has come back to
  // entry 50; returns the OrderCounter values the timeline logged.
  std::vector<int> PlaySong(uint8_t device) {
    const std::vector<uint8_t> module = content::BuildShowModule();
    WriteFile("MUSIC.S3M", std::string(module.begin(), module.end()));
    const std::string path = (directory() / "timeline.jsonl").string();
    machine().timeline().Open(path);
    SoundDevice = device;
    MixRate = 20000;
    ModuleOffset = 0;
    ProgramPrefixSegment = machine().PspSegment();
    if (device == kUltraSound) {
      EXPECT_TRUE(ReadUltrasndVariable());
      EXPECT_TRUE(InitUltraSound());
    } else {
      EXPECT_TRUE(DetectSoundBlaster());
    }
    LoadModule(*machine().OpenFile("MUSIC.S3M"));
    if (device == kSoundBlaster) {
      MixedRows.clear();
      MixShowRow = SoundBlasterMixer.mix_next_row;
      SoundBlasterMixer.mix_next_row = MixAndKeepRow;
    }
    StartMusic();
    int loops = 0;
    uint16_t last = OrderCounter;
    while (loops < 2 && machine().Now() < 600 * pc::kNanosPerSecond) {
      Halt();
      if (OrderCounter == 50 && last == 51) ++loops;
      last = OrderCounter;
      if (RowsProcessed == 3 && first_rows_at == 0) first_rows_at = machine().Now();
      if (RowsProcessed == 13 && ten_rows_later == 0) ten_rows_later = machine().Now();
    }
    StopMusic();
    machine().timeline().Close();
    std::vector<int> values;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("\"value\":");
      if (line.find("\"order\"") != std::string::npos) values.push_back(std::stoi(line.substr(at + 8)));
    }
    return values;
  }

  // Whether the card's audio holds anything but silence.
  bool Audible(pc::AudioSource source) {
    for (int16_t sample : host.AudioSamples(source))
      if (sample != 0) return true;
    return false;
  }

  pc::Nanos first_rows_at = 0, ten_rows_later = 0;
};

// A scene's wait for the music on the Sound Blaster, from the start of the
// song: whether the order arrived, and the machine time the wait took.
class OrderWaitTest : public MachineFixture {
 protected:
  std::pair<bool, pc::Nanos> Wait(const S3mModule& module, uint16_t order) {
    Boot();
    const std::vector<uint8_t> bytes = content::WriteS3m(module);
    WriteFile("MUSIC.S3M", std::string(bytes.begin(), bytes.end()));
    SoundDevice = kSoundBlaster;
    MixRate = 8000;
    ModuleOffset = 0;
    ProgramPrefixSegment = machine().PspSegment();
    EXPECT_TRUE(DetectSoundBlaster());
    LoadModule(*machine().OpenFile("MUSIC.S3M"));
    StartMusic();
    const pc::Nanos start = machine().Now();
    const bool arrived = WaitForOrder(order);
    const pc::Nanos waited = machine().Now() - start;
    StopMusic();
    return {arrived, waited};
  }
};

std::vector<int> SongOrders() {
  std::vector<int> orders;
  for (int order = 1; order <= 51; ++order) orders.push_back(order);
  orders.insert(orders.end(), {50, 51, 50});
  return orders;
}

TEST_F(PlaybackTest, SoundBlasterPlaysTheSongToItsLoop) {
  EXPECT_THAT(PlaySong(kSoundBlaster), testing::ElementsAreArray(SongOrders()));
  EXPECT_TRUE(Audible(pc::AudioSource::kSoundBlaster));
  ASSERT_GT(MixedRows.size(), 1000u);
  EXPECT_EQ(StrayBoundarySamples(host.AudioSamples(pc::AudioSource::kSoundBlaster)), 0u)
      << "between two blocks the DSP holds the music's level";
  // Ten rows of 2400 samples at 20,000 Hz, plus the handler's port accesses.
  EXPECT_NEAR(static_cast<double>(ten_rows_later - first_rows_at), 10 * 120e6, 10 * 0.2e6);
}

TEST_F(PlaybackTest, UltraSoundPlaysTheSongToItsLoop) {
  EXPECT_THAT(PlaySong(kUltraSound), testing::ElementsAreArray(SongOrders()));
  EXPECT_TRUE(Audible(pc::AudioSource::kUltraSound));
  EXPECT_EQ(ten_rows_later - first_rows_at, 10 * 6 * 20480000);  // 6 ticks of 64 × 320 µs per row
}

TEST_F(OrderWaitTest, GivesUpOnlyWhenTheSongCanNoLongerArrive) {
  // Patterns 0-3: a break; a jump to entry 3; to entry 2; to entry 5.
  S3mModule module = SimpleModule();
  content::PlaceEvent(module, 0, 0, 0, Cmd('C', 0));
  content::PlaceEvent(module, 1, 0, 0, Cmd('B', 3));
  content::PlaceEvent(module, 2, 0, 0, Cmd('B', 2));
  content::PlaceEvent(module, 3, 0, 0, Cmd('B', 5));
  struct Case {
    const char* name;
    std::vector<uint8_t> orders;
    bool arrives;
  };
  const Case cases[] = {
      {"straight on", {0, 0, 0, 0, 0, 0, 0xFF}, true},
      {"back once, then on: 0 1 3 4 2 5", {0, 1, 3, 0, 2, 0, 0, 0xFF}, true},
      {"round below it", {0, 0, 0xFF, 0, 0, 0, 0}, false},
      {"back to an entry it played", {0, 0, 0, 2, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module.orders = c.orders;
    const auto [arrived, waited] = Wait(module, 6);
    EXPECT_EQ(arrived, c.arrives);
    // Patterns of one row (120 ms): a song that comes round is known at once.
    EXPECT_LT(waited, 2 * pc::kNanosPerSecond);
  }
  // A song too slow to arrive in any bound a show could wait: 150 s a
  // pattern (64 rows at speed 31, tempo 33).
  module = SimpleModule();
  module.initial_speed = 31;
  module.initial_tempo = 33;
  module.orders = {0, 0, 0xFF};
  const auto [arrived, waited] = Wait(module, 2);
  EXPECT_FALSE(arrived);
  EXPECT_GE(waited, 30 * pc::kNanosPerSecond) << "a late song still arrives";
  EXPECT_LE(waited, 90 * pc::kNanosPerSecond);
}

}  // namespace
