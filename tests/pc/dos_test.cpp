/*
 * Checks the DOS side of the emulated PC: file names and handles, memory blocks, the environment,
 * the program prefix, text output and termination. Calls go in either straight through Machine
 * methods or through Int21 with a register set, which the call changes in place to carry back
 * results and the carry flag. The fixture fills in `config` before the base class boots the
 * machine. A test that edits `config` later has to call Boot() again, and pointers taken from the
 * earlier machine are then dead.
 */
#include "pc/dos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "pc/memory_map.h"
#include "tests/pc/pc_test.h"

namespace {

using pc::Regs;

// The environment block as the program walks it: from the segment at
// PSP:2Ch, zero-terminated entries up to the empty one.
std::vector<std::string> WalkEnvironment(pc::Machine& machine) {
  uint16_t segment = pc::ReadWord(machine.At(machine.PspSegment(), 0), 0x2C);
  const char* entry = reinterpret_cast<const char*>(machine.At(segment, 0));
  std::vector<std::string> entries;
  // The list ends at an entry of length zero, that is, a zero byte directly after the previous
  // terminator.
  while (*entry != 0) {
    entries.emplace_back(entry);
    entry += entries.back().size() + 1;
  }
  return entries;
}

// The directory is created in the constructor because SetUp, which boots the machine, runs after
// it. TearDown destroys the machine before the destructor deletes the files.
class DosTest : public PcTest {
 protected:
  DosTest() {
    // The process id and the test name keep tests that run in parallel from sharing a directory.
    directory_ = std::filesystem::path(::testing::TempDir()) /
                 ("fluxor-pc-dos-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
    config.current_directory = directory_;
  }
  ~DosTest() override { std::filesystem::remove_all(directory_); }

  std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) {
    std::filesystem::path path = directory_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned. A subdirectory in `name` must already exist.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // INT 21h with DS:DX at a scratch area of free memory holding `text`.
  Regs CallWithText(uint16_t ax, const std::string& text, Regs regs = {}) {
    std::copy(text.begin(), text.end(), machine().At(kScratch, 0));
    // The zero ends names for the open call; text for the print call carries its own '$' instead.
    machine().At(kScratch, 0)[text.size()] = 0;
    regs.ax = ax;
    regs.ds = kScratch;
    regs.dx = 0;
    machine().Int21(regs);
    return regs;
  }

  // Linear 90000h, below the A000h top of the default 640 KB. Tests that use it allocate no
  // blocks, so nothing else claims this memory.
  static constexpr uint16_t kScratch = 0x9000;
  std::filesystem::path directory_;
};

TEST(DosNames, OnlyPlainNamesAreAccepted) {
  struct Case {
    const char* name;
    const char* accepted_as;  // nullptr: refused
  };
  // The limits are eight characters, a dot and three more: 12345678.123 just fits, while nine
  // before the dot or four after it are refused. Lower case comes back in upper case, and a
  // trailing dot is kept.
  for (Case c : {Case{"FLUXOR.EXE", "FLUXOR.EXE"}, Case{"fluxor.exe", "FLUXOR.EXE"}, Case{"A", "A"},
                 Case{"NAME.", "NAME."}, Case{"12345678.123", "12345678.123"}, Case{"A_B-C~1.$$$", "A_B-C~1.$$$"},
                 Case{"", nullptr}, Case{".", nullptr}, Case{"..", nullptr}, Case{"..\\X", nullptr},
                 Case{"../X", nullptr}, Case{"DIR/FILE", nullptr}, Case{"DIR\\FILE", nullptr},
                 Case{"C:FILE", nullptr}, Case{"C:\\FILE", nullptr}, Case{"/etc/passwd", nullptr},
                 Case{"NINECHARS.EXE", nullptr}, Case{"FILE.LONG", nullptr}, Case{"A.B.C", nullptr},
                 Case{"TAB\tX", nullptr}, Case{"NL\n", nullptr}, Case{"SP ACE", nullptr},
                 Case{"\xC3\xA9.TXT", nullptr}, Case{"WILD*.?", nullptr}}) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> accepted = pc::PlainDosName(c.name);
    if (c.accepted_as == nullptr) {
      EXPECT_FALSE(accepted);
    } else {
      // Comparing the optional itself makes an unexpected refusal a plain failure instead of a
      // read of an empty value.
      EXPECT_EQ(accepted, c.accepted_as);
    }
  }
}

TEST_F(DosTest, FilesOpenSeekReadAndClose) {
  WriteFile("data.bin", "0123456789");
  std::optional<uint16_t> handle = machine().OpenFile("DATA.BIN");  // DOS names have no case
  ASSERT_TRUE(handle);
  // Position 6 of 10 bytes leaves four to read. Seeking past the end, to 100, succeeds as well,
  // and the read there returns zero bytes.
  EXPECT_EQ(machine().SeekFile(*handle, 6), 6u);
  uint8_t bytes[8] = {};
  EXPECT_EQ(machine().ReadFile(*handle, 8, bytes), 4);  // only what is left
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "6789");
  EXPECT_EQ(machine().ReadFile(*handle, 8, bytes), 0);
  EXPECT_EQ(machine().SeekFile(*handle, 100), 100u);
  EXPECT_EQ(machine().ReadFile(*handle, 8, bytes), 0);

  // The same through the registers, into memory at DS:DX.
  Regs regs;
  // AH=42h seeks, AL=0 counts from the start of the file, and CX:DX holds the offset.
  regs.ax = 0x4200;
  regs.bx = *handle;
  regs.cx = 0;
  regs.dx = 2;
  machine().Int21(regs);
  EXPECT_FALSE(regs.carry);
  EXPECT_EQ(regs.ax, 2);
  // Clearing the registers also sets DX to 0, so the bytes land at the start of the scratch
  // segment.
  regs = {};
  regs.ax = 0x3F00;
  regs.bx = *handle;
  regs.cx = 3;
  regs.ds = kScratch;
  machine().Int21(regs);
  EXPECT_FALSE(regs.carry);
  EXPECT_EQ(regs.ax, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(machine().At(kScratch, 0)), 3), "234");

  machine().CloseFile(*handle);
  // AX must be loaded again because the previous read replaced it with its byte count.
  regs.ax = 0x3F00;
  machine().Int21(regs);
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, pc::kErrorInvalidHandle);
}

TEST_F(DosTest, OpenRefusesWhatIsNotAPlainNameInTheDirectory) {
  // Apart from MISSING.TXT, the refused names lead to something that exists on disk, so it is the
  // form of the name, or SUB being a directory, that causes the refusal.
  WriteFile("INSIDE.TXT", "x");
  std::filesystem::create_directories(directory_ / "SUB");
  WriteFile("SUB/DEEP.TXT", "x");
  std::ofstream(directory_.parent_path() / "OUTSIDE.TXT") << "x";
  for (const char* name : {"MISSING.TXT", "../OUTSIDE.TXT", "..\\OUTSIDE.TXT", "SUB/DEEP.TXT", "SUB\\DEEP.TXT",
                           "SUB", "C:INSIDE.TXT", "INSIDE.TXT\x01"}) {
    SCOPED_TRACE(name);
    Regs regs = CallWithText(0x3D00, name);
    EXPECT_TRUE(regs.carry);
    EXPECT_EQ(regs.ax, pc::kErrorFileNotFound);
  }
  EXPECT_FALSE(CallWithText(0x3D00, "inside.txt").carry);
  // AL=1 asks for write access, which is denied even though the same file opens for reading.
  Regs write = CallWithText(0x3D01, "INSIDE.TXT");
  EXPECT_TRUE(write.carry);
  EXPECT_EQ(write.ax, pc::kErrorAccessDenied);
  std::filesystem::remove(directory_.parent_path() / "OUTSIDE.TXT");
}

TEST_F(DosTest, OverridesComeBeforeTheDirectory) {
  WriteFile("FLUXOR.EXE", "directory");
  std::filesystem::path elsewhere = WriteFile("other.bin", "override");
  // The key is the upper-case DOS name, and the test opens it in lower case. The machine from
  // SetUp was built without this entry, hence the new Boot().
  config.file_overrides["FLUXOR.EXE"] = elsewhere;
  Boot();
  uint8_t bytes[8] = {};
  uint16_t handle = machine().OpenFile("fluxor.exe").value();
  EXPECT_EQ(machine().ReadFile(handle, 8, bytes), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), "override");
}

TEST_F(DosTest, ServiceCallsAndReadsChargeTheirCost) {
  WriteFile("BIG.BIN", std::string(640, 'x'));
  pc::Nanos before = machine().Now();
  uint16_t handle = machine().OpenFile("BIG.BIN").value();
  EXPECT_EQ(machine().Now() - before, 10 * kUs);
  std::vector<uint8_t> bytes(1000);
  before = machine().Now();
  machine().ReadFile(handle, 1000, bytes.data());
  // The charge follows the bytes delivered, not those requested: 10 + 640/64 = 20 microseconds,
  // although 1000 bytes were asked for.
  EXPECT_EQ(machine().Now() - before, (10 + 640 / 64) * kUs);
}

TEST_F(DosTest, AllocationIsFirstFitWithRefusalAndCoalescing) {
  uint16_t largest = 0;
  // A request for FFFFh paragraphs cannot be met, which makes it a way to ask for the largest free
  // block.
  EXPECT_FALSE(machine().Allocate(0xFFFF, &largest));
  EXPECT_EQ(largest, 0xA000 - 0x1401);  // about 560 KB free at 640 KB
  EXPECT_GT(largest * 16, 560 * 1024 - 64);

  uint16_t a = machine().Allocate(0x100).value();
  uint16_t b = machine().Allocate(0x200).value();
  uint16_t c = machine().Allocate(0x100).value();
  EXPECT_EQ(a, 0x1401);
  EXPECT_EQ(b, a + 0x101);  // each block follows the previous one's control block
  EXPECT_EQ(c, b + 0x201);
  // The control block sits one paragraph below the memory handed out: a marker byte, the owner's
  // segment at offset 1 and the size in paragraphs at offset 3.
  EXPECT_EQ(*machine().At(a - 1, 0), 'M');
  EXPECT_EQ(pc::ReadWord(machine().At(a - 1, 0), 1), machine().PspSegment());
  EXPECT_EQ(pc::ReadWord(machine().At(a - 1, 0), 3), 0x100);

  machine().Free(b);
  // Taking 80h from the 200h hole costs one more paragraph for a new control block: 200h - 80h - 1
  // = 17Fh remain, one short of the next request.
  EXPECT_EQ(machine().Allocate(0x80).value(), b);  // first fit: the hole
  uint16_t after_hole = machine().Allocate(0x180).value();
  EXPECT_EQ(after_hole, c + 0x101);  // the hole's rest (17Fh) is too small
  // Freeing b first joins it with the free rest behind it; freeing a then has to join with that
  // larger block.
  machine().Free(b);
  machine().Free(a);
  // a and the freed b merged: a block of 100h + 1 + 80h + 1 + 17Fh.
  EXPECT_EQ(machine().Allocate(0x301).value(), a);

  // Through the registers: refusal sets the carry, error 8 and the largest block.
  Regs regs;
  regs.ax = 0x4800;
  regs.bx = 0xFFFF;
  machine().Int21(regs);
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, pc::kErrorNotEnoughMemory);
  // What is left runs from the end of the last block, 1804h + 180h = 1984h, to A000h, less one
  // paragraph for its control block: 867Bh.
  EXPECT_EQ(regs.bx, 0xA000 - (after_hole + 0x180) - 1);
  regs = {};
  regs.ax = 0x4900;
  regs.es = 0x1234;  // not a block
  machine().Int21(regs);
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, pc::kErrorInvalidBlock);
}

TEST_F(DosTest, FreeingEverythingGivesBackOneBlockAndTheTopMoves) {
  config.conventional_kb = 200;
  Boot();
  uint16_t initial = 0;
  machine().Allocate(0xFFFF, &initial);
  // A kilobyte is 64 paragraphs, so memory now ends at 200 * 64 = 3200h.
  EXPECT_EQ(initial, 200 * 64 - 0x1401);
  std::vector<uint16_t> blocks;
  while (auto block = machine().Allocate(0x400)) blocks.push_back(*block);
  // Freeing alternate blocks leaves holes between used ones, so the second pass must merge with
  // free neighbours on both sides.
  for (size_t i = 0; i < blocks.size(); i += 2) machine().Free(blocks[i]);
  for (size_t i = 1; i < blocks.size(); i += 2) machine().Free(blocks[i]);
  uint16_t largest = 0;
  machine().Allocate(0xFFFF, &largest);
  EXPECT_EQ(largest, initial);
  // 'Z' marks the last block of the chain, so the first control block being 'Z' means that a
  // single block remains.
  EXPECT_EQ(*machine().At(0x1400, 0), 'Z');
}

TEST_F(DosTest, BadConventionalSizesAreRefused) {
  for (int kb : {0, 64, 641}) {
    config.conventional_kb = kb;
    // The constructor throws after Boot() has dropped the old machine, so the fixture is left
    // without one, which TearDown accepts.
    EXPECT_THROW(Boot(), std::invalid_argument) << kb;
  }
}

TEST_F(DosTest, EnvironmentCarriesTheHostAndTheBootUltrasnd) {
  // Entries without a name or without an equals sign are left out. The host gives no ULTRASND
  // here, so one is built from the configured card and put at the end.
  config.host_environment = {"PATH=C:\\DOS", "NOEQUALS", "=nameless", "BLASTER=A220 I7 D1"};
  Boot();
  EXPECT_EQ(WalkEnvironment(machine()),
            (std::vector<std::string>{"PATH=C:\\DOS", "BLASTER=A220 I7 D1", "ULTRASND=240,3,3,5,5"}));
  // After the empty entry: the word 0001h and the program's path.
  uint16_t segment = pc::ReadWord(machine().At(machine().PspSegment(), 0), 0x2C);
  // Each entry takes its length plus a terminator: 12 + 19 + 21 = 52. The empty entry is thus at
  // offset 52, the word at 53 and the path at 55.
  size_t end = std::string("PATH=C:\\DOS").size() + 1 + std::string("BLASTER=A220 I7 D1").size() + 1 +
               std::string("ULTRASND=240,3,3,5,5").size() + 1;
  EXPECT_EQ(*machine().At(segment, static_cast<uint16_t>(end)), 0);
  EXPECT_EQ(pc::ReadWord(machine().At(segment, 0), static_cast<uint32_t>(end + 1)), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(machine().At(segment, static_cast<uint16_t>(end + 3))),
               "C:\\FLUXOR.EXE");

  config.ultrasound.port = 0x260;
  config.ultrasound.dma = 5;
  config.ultrasound.irq = 11;
  config.host_environment = {};
  Boot();
  EXPECT_EQ(WalkEnvironment(machine()), std::vector<std::string>{"ULTRASND=260,5,5,11,11"});
}

TEST_F(DosTest, HostUltrasndIsKeptOrRemovedWithTheCard) {
  // These settings differ from the configured card's, which shows that the host's own entry wins
  // and no second one is added.
  config.host_environment = {"ULTRASND=220,1,1,11,7", "A=1"};
  Boot();
  EXPECT_EQ(WalkEnvironment(machine()), (std::vector<std::string>{"ULTRASND=220,1,1,11,7", "A=1"}));
  config.ultrasound.installed = false;
  Boot();
  EXPECT_EQ(WalkEnvironment(machine()), std::vector<std::string>{"A=1"});
}

TEST_F(DosTest, EnvironmentEntriesThatDoNotFitAreDropped) {
  // HUGE is too large alone, and MORE no longer fits beside HALF. Dropping them does not stop the
  // copy: LAST and the card's entry still get in.
  config.host_environment = {"FIRST=1", "HUGE=" + std::string(40000, 'x'), "HALF=" + std::string(20000, 'y'),
                             "MORE=" + std::string(20000, 'z'), "LAST=2"};
  Boot();
  std::vector<std::string> entries = WalkEnvironment(machine());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], "FIRST=1");
  EXPECT_EQ(entries[1].substr(0, 5), "HALF=");
  EXPECT_EQ(entries[2], "LAST=2");
  EXPECT_EQ(entries[3], "ULTRASND=240,3,3,5,5");
}

TEST_F(DosTest, ProgramPrefixHoldsItsFields) {
  const uint8_t* psp = machine().At(machine().PspSegment(), 0);
  // CDh 20h is the instruction INT 20h. The word at 2 is the segment where the program's memory
  // ends.
  EXPECT_EQ(psp[0], 0xCD);
  EXPECT_EQ(psp[1], 0x20);
  EXPECT_EQ(pc::ReadWord(psp, 2), 0xA000);
  EXPECT_EQ(pc::ReadWord(psp, 0x2C), 0x0801);
  EXPECT_LT(machine().PspSegment(), 0x1400);
  Regs regs;
  regs.ax = 0x6200;
  machine().Int21(regs);
  EXPECT_EQ(regs.bx, machine().PspSegment());
}

TEST_F(DosTest, PrintStringWritesAtTheCursorAndScrolls) {
  const uint8_t* text = machine().Linear(pc::kTextMemory);
  auto row = [text](int r) {
    std::string line;
    // A screen cell is two bytes, the character and then its attribute. On a blank row the search
    // finds nothing, and npos + 1 wraps to 0, giving an empty string.
    for (int col = 0; col < 80; ++col) line += static_cast<char>(text[(r * 80 + col) * 2]);
    return line.substr(0, line.find_last_not_of(' ') + 1);
  };
  // The tab moves from column 5 to the next multiple of 8, so X lands in column 8 and the cursor
  // ends at column 9 of row 1.
  CallWithText(0x0900, "Hello\r\nWorld\tX$ignored");
  EXPECT_EQ(row(0), "Hello");
  EXPECT_EQ(row(1), "World   X");
  EXPECT_EQ(text[1], 0x07);
  EXPECT_EQ(machine().Memory()[pc::bda::kCursor], 9);
  EXPECT_EQ(machine().Memory()[pc::bda::kCursor + 1], 1);

  // A full row wraps; a line feed on the last row scrolls the screen up.
  std::string lines;
  // From row 1, 22 line feeds reach row 23. The stars fill it and wrap, "end" goes on row 24, and
  // the last line feed moves everything up by one.
  for (int i = 0; i < 22; ++i) lines += "\r\n";
  CallWithText(0x0900, lines + std::string(80, '*') + "end\r\n$");
  EXPECT_EQ(row(0), "World   X");
  EXPECT_EQ(row(22), std::string(80, '*'));
  EXPECT_EQ(row(23), "end");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(machine().Memory()[pc::bda::kCursor + 1], 24);
}

TEST_F(DosTest, TerminateEndsTheProcessWithItsCode) {
  Regs regs;
  // AH=4Ch terminates and AL is the exit code. The call leaves by an exception, so reaching the
  // line after it is a failure.
  regs.ax = 0x4C03;
  try {
    machine().Int21(regs);
    FAIL() << "no termination";
  } catch (const pc::ProcessEnded& ended) {
    EXPECT_EQ(ended.code, 3);
  }
}

}  // namespace
