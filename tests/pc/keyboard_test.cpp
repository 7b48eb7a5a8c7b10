/*
 * Follows scripted keys through the emulated keyboard, from the byte at port 60h and its interrupt
 * to the BIOS buffer and the DOS character read. Tests queue keys on the host at fixed machine
 * times, then let time pass with RunUntil or with a read that halts until a key comes. The last
 * test checks the translation tables without a machine.
 */
#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "pc/memory_map.h"
#include "tests/pc/pc_test.h"

namespace {

using pc::Nanos;

// Global because an interrupt handler is a plain function without arguments; a test clears it
// before hooking the handler.
std::vector<uint8_t> received;

void ReadKeyByte() {
  received.push_back(PcTest::Current().In(0x60));
  // Ends the interrupt at the controller. Without this the keyboard line would stay in service and
  // hold back the next key.
  PcTest::Current().Out(0x20, 0x20);
}

class KeyboardTest : public PcTest {
 protected:
  // Each read halts until a character is there, so the keys must be scripted beforehand. An
  // extended key counts as two characters.
  std::string ReadChars(size_t count) {
    std::string chars;
    while (chars.size() < count) chars += static_cast<char>(machine().ReadCharNoEcho());
    return chars;
  }
};

TEST_F(KeyboardTest, PortSixtyLatchesMakeAndBreakCodesWithOneInterruptEach) {
  received.clear();
  Hook(1, ReadKeyByte);
  host.PressKey(5 * kMs, 0x1E);  // A: 1Eh now, 9Eh 20 ms later
  host.AddKey(40 * kMs, 0x01);
  RunUntil(5 * kMs);
  EXPECT_EQ(received, std::vector<uint8_t>{0x1E});
  EXPECT_EQ(machine().In(0x60), 0x1E);  // reading again changes nothing
  EXPECT_EQ(machine().In(0x64) & 1, 0);
  RunUntil(50 * kMs);
  EXPECT_EQ(received, (std::vector<uint8_t>{0x1E, 0x9E, 0x01}));
  EXPECT_EQ(machine().In(0x60), 0x01);
}

TEST_F(KeyboardTest, MaskedKeyboardShowsOnlyTheNewestByte) {
  machine().Out(0x21, machine().In(0x21) | 0x02);
  // The make code 01h comes at 5 ms and the break code 81h at 8 ms, so a poll at 10 ms finds just
  // the second.
  host.PressKey(5 * kMs, 0x01, 3 * kMs);  // ESC pressed and released between two polls
  RunUntil(4 * kMs);
  EXPECT_EQ(machine().In(0x64) & 1, 0);
  RunUntil(10 * kMs);
  EXPECT_EQ(machine().In(0x64) & 1, 1);
  EXPECT_EQ(machine().In(0x60), 0x81);
  EXPECT_EQ(machine().In(0x64) & 1, 0);
  // Nothing was buffered, and reading 60h withdrew the request: unmasking
  // now delivers nothing.
  machine().Out(0x21, machine().In(0x21) & ~0x02);
  EXPECT_EQ(machine().pic().Requests() & 0x02, 0);
  EXPECT_EQ(pc::ReadWord(machine().Memory(), pc::bda::kKeyHead),
            pc::ReadWord(machine().Memory(), pc::bda::kKeyTail));
}

TEST_F(KeyboardTest, BiosBuffersCharactersWithShiftAndDosReadsThem) {
  host.TypeText(10 * kMs, "aB1!\r");
  host.PressKey(400 * kMs, pc::kScanF1);
  EXPECT_EQ(ReadChars(5), "aB1!\r");
  // An extended key: 0, then its scan code.
  EXPECT_EQ(machine().ReadCharNoEcho(), 0);
  EXPECT_EQ(machine().ReadCharNoEcho(), pc::kScanF1);
  EXPECT_TRUE(machine().InterruptFlag());
}

TEST_F(KeyboardTest, ReadCharHaltsUntilTheKeyArrives) {
  host.PressKey(700 * kMs, 0x03);  // the digit 2
  // With interrupts off the key still has to arrive, so the read must let them in while it waits.
  machine().Cli();
  EXPECT_EQ(machine().ReadCharNoEcho(), '2');
  EXPECT_GE(machine().Now(), 700 * kMs);
  EXPECT_LT(machine().Now(), 701 * kMs);
  EXPECT_FALSE(machine().InterruptFlag());  // the caller's flag comes back
}

TEST_F(KeyboardTest, WaitingForAKeyThatCannotComeFails) {
  host.PressKey(5 * kMs, 0x02);
  EXPECT_EQ(machine().ReadCharNoEcho(), '1');
  // No key is left in the script, so the read throws instead of halting forever.
  EXPECT_THROW(machine().ReadCharNoEcho(), std::runtime_error);
}

TEST_F(KeyboardTest, CtrlCEndsTheProgram) {
  // AddKey sends the make code alone, so Ctrl is still down when C follows.
  host.AddKey(5 * kMs, pc::kScanLeftCtrl);
  host.PressKey(6 * kMs, 0x2E);  // C
  try {
    machine().ReadCharNoEcho();
    FAIL() << "no termination";
  } catch (const pc::ProcessEnded& ended) {
    EXPECT_EQ(ended.code, 0);
  }
}

TEST_F(KeyboardTest, FullBufferDropsKeys) {
  for (int i = 0; i < 20; ++i) host.PressKey((i + 1) * 10 * kMs, 0x10);  // q
  RunUntil(300 * kMs);
  // Of 20 keys, 15 are kept: the BIOS ring has 16 slots and leaves one empty to tell full from
  // empty.
  EXPECT_EQ(ReadChars(15), std::string(15, 'q'));
  EXPECT_THROW(machine().ReadCharNoEcho(), std::runtime_error);
}

TEST(KeyTranslation, CharactersAndKeyStrokesAgree) {
  for (char c : std::string("azAZ09!)-_=+[]{};:'\"`~\\|,<.>/? \r\x1b")) {
    auto stroke = pc::KeyStrokeOfCharacter(c);
    ASSERT_TRUE(stroke) << c;
    pc::KeyCharacters characters = pc::CharactersOfScanCode(stroke->make_code);
    // The stroke says whether shift is needed, and that picks the column which must give back the
    // same character.
    EXPECT_EQ(stroke->shift ? characters.shifted : characters.normal, c);
  }
  EXPECT_EQ(pc::KeyStrokeOfCharacter('2')->make_code, 0x03);
  EXPECT_EQ(pc::KeyStrokeOfCharacter('\x1b')->make_code, pc::kScanEscape);
  EXPECT_FALSE(pc::KeyStrokeOfCharacter('\x01'));
  EXPECT_EQ(pc::CharactersOfScanCode(pc::kScanF1).normal, 0);
}

}  // namespace
