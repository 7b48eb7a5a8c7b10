#include "content/instruments.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace content {
namespace {

// Signals are Q15 (32767 = full scale); envelopes and gains are Q30
// (kOne = 1.0); oscillator phases are 32-bit fractions of a cycle.
constexpr int kTableBits = 14;
constexpr int kTableSize = 1 << kTableBits;  // entries per cycle of the sine table
constexpr int64_t kFull = 32767;
constexpr int64_t kOne = int64_t{1} << 30;

constexpr uint32_t kDrumRate = 16000;  // kick, snare, tom, crash, zap
constexpr uint32_t kHatRate = 22050;   // hats

// Sine table steps per sample of the first harmonic of a waveform that
// repeats every 64 or every 32 samples.
constexpr int64_t kStep64 = kTableSize / 64;
constexpr int64_t kStep32 = kTableSize / 32;

// sin(x) for x in [0, pi/2], x and the result in Q30: the Taylor series to
// the x^13 term, exact to far below one part in 2^15.
int64_t SineQ30(int64_t x) {
  const int64_t x2 = (x * x) >> 30;
  int64_t t = kOne;
  for (int64_t k : {156, 110, 72, 42, 20, 6}) t = kOne - ((x2 * t) >> 30) / k;
  return (x * t) >> 30;
}

// One cycle of a sine in kTableSize Q15 entries, built from the first quadrant.
class SineTable {
 public:
  SineTable() {
    constexpr int64_t kPiQ30 = 3373259426;  // pi * 2^30
    constexpr int kQuarter = kTableSize / 4;
    for (int i = 0; i <= kQuarter; ++i) {
      const int64_t x = kPiQ30 * i / (2 * kQuarter);
      const int32_t v = static_cast<int32_t>((SineQ30(x) * kFull + (kOne >> 1)) >> 30);
      values_[i] = v;
      values_[kTableSize / 2 - i] = v;
      values_[kTableSize / 2 + i] = -v;
      values_[(kTableSize - i) % kTableSize] = -v;
    }
  }
  // The value at a table index (taken modulo the table size).
  int64_t At(int64_t index) const { return values_[index & (kTableSize - 1)]; }
  // The value at an oscillator phase.
  int64_t operator()(uint32_t phase) const { return values_[phase >> (32 - kTableBits)]; }

 private:
  std::array<int32_t, kTableSize> values_{};
};

// White noise from a 32-bit xorshift generator: Q15 values.
class NoiseSource {
 public:
  explicit NoiseSource(uint32_t seed) : state_(seed) {}
  int64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<int64_t>(state_ >> 16) - 32768;
  }

 private:
  uint32_t state_;
};

// One-pole low-pass filter; the coefficient is a Q16 fraction (65536 passes all).
class LowPass {
 public:
  explicit LowPass(int64_t coefficient) : coefficient_(coefficient) {}
  int64_t operator()(int64_t x) {
    y_ += ((x - y_) * coefficient_) >> 16;
    return y_;
  }

 private:
  int64_t coefficient_;
  int64_t y_ = 0;
};

// What a one-pole low-pass leaves out: a one-pole high-pass.
class HighPass {
 public:
  explicit HighPass(int64_t coefficient) : low_(coefficient) {}
  int64_t operator()(int64_t x) { return x - low_(x); }

 private:
  LowPass low_;
};

// Exponential decay with a time constant in samples: multiply an envelope by
// this factor once per sample.
constexpr int64_t DecayFactor(int64_t tau_samples) { return kOne - kOne / tau_samples; }
constexpr int64_t Scale(int64_t signal, int64_t gain) { return (signal * gain) >> 30; }

// Phase step per sample of a frequency given in millihertz.
constexpr uint32_t PhaseStep(int64_t millihertz, uint32_t rate) {
  return static_cast<uint32_t>((millihertz << 32) / (int64_t{rate} * 1000));
}

// Square wave of a phase: +amplitude in the first half of the cycle.
constexpr int64_t Square(uint32_t phase, int64_t amplitude) {
  return phase < 0x80000000u ? amplitude : -amplitude;
}

// Soft saturation of a Q15 signal driven past full scale: clamp, then the
// cubic (3x - x^3) / 2, which meets full scale with a flat top.
int64_t Saturate(int64_t x) {
  x = std::clamp<int64_t>(x, -kFull, kFull);
  const int64_t x3 = (x * x / kFull) * x / kFull;
  return (3 * x - x3) / 2;
}

// Division rounding half away from zero.
int64_t RoundDiv(int64_t a, int64_t b) { return a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b)); }

void FadeIn(std::vector<int64_t>& raw, int64_t samples) {
  for (int64_t n = 0; n < samples && n < static_cast<int64_t>(raw.size()); ++n) raw[n] = raw[n] * n / samples;
}

void FadeOut(std::vector<int64_t>& raw, int64_t samples) {
  const int64_t length = static_cast<int64_t>(raw.size());
  for (int64_t i = 0; i < samples && i < length; ++i) raw[length - 1 - i] = raw[length - 1 - i] * i / samples;
}

// The signal as unsigned 8-bit bytes, scaled so that its peak reaches
// 1 or 255: the whole range carries the sound.
std::vector<uint8_t> ToUnsigned8(const std::vector<int64_t>& raw) {
  int64_t peak = 1;
  for (int64_t v : raw) peak = std::max(peak, v < 0 ? -v : v);
  std::vector<uint8_t> bytes(raw.size());
  for (size_t n = 0; n < raw.size(); ++n) bytes[n] = static_cast<uint8_t>(128 + RoundDiv(raw[n] * 127, peak));
  return bytes;
}

S3mInstrument OneShot(const char* name, std::vector<int64_t> raw, uint32_t c2spd, uint8_t volume) {
  S3mInstrument instrument;
  instrument.name = name;
  instrument.sample = ToUnsigned8(raw);
  instrument.c2spd = c2spd;
  instrument.volume = volume;
  return instrument;
}

S3mInstrument Looped(const char* name, std::vector<int64_t> raw, uint32_t c2spd, uint32_t loop_begin,
                     uint8_t volume) {
  S3mInstrument instrument = OneShot(name, std::move(raw), c2spd, volume);
  instrument.looped = true;
  instrument.loop_begin = loop_begin;
  instrument.loop_end = static_cast<uint32_t>(instrument.sample.size());
  return instrument;
}

// A sine whose pitch falls from 170 Hz to 45 Hz in a few tens of
// milliseconds, driven into saturation, with a short noise click on top.
S3mInstrument Kick(const SineTable& sine) {
  std::vector<int64_t> raw(5600);
  NoiseSource noise(0x2545F491u);
  LowPass click_tone(24000);
  int64_t pitch = kOne, amplitude = kOne, click = kOne;
  uint32_t phase = 0;
  for (int64_t& v : raw) {
    phase += PhaseStep(45000 + Scale(125000, pitch), kDrumRate);
    const int64_t body = Saturate(Scale(sine(phase), amplitude) * 3 / 2);
    v = body + Scale(click_tone(noise.Next()), click) / 2;
    pitch = Scale(pitch, DecayFactor(450));
    amplitude = Scale(amplitude, DecayFactor(2600));
    click = Scale(click, DecayFactor(40));
  }
  FadeIn(raw, 16);
  FadeOut(raw, 600);
  return OneShot("kick", std::move(raw), kDrumRate, 50);
}

// Two sine modes of the drum head under a burst of band-limited noise.
S3mInstrument Snare(const SineTable& sine) {
  std::vector<int64_t> raw(4480);
  NoiseSource noise(0x9E3779B9u);
  HighPass rumble_cut(9000);
  LowPass top_cut(45000);
  int64_t tone = kOne, rattle = kOne;
  uint32_t low = 0, high = 0;
  for (int64_t& v : raw) {
    low += PhaseStep(185000, kDrumRate);
    high += PhaseStep(330000, kDrumRate);
    const int64_t head = (sine(low) * 2 + sine(high)) / 3;
    const int64_t snares = top_cut(rumble_cut(noise.Next()));
    v = Scale(head, tone) * 11 / 20 + Scale(snares, rattle) * 17 / 10;
    tone = Scale(tone, DecayFactor(700));
    rattle = Scale(rattle, DecayFactor(1300));
  }
  FadeIn(raw, 8);
  FadeOut(raw, 400);
  return OneShot("snare", std::move(raw), kDrumRate, 46);
}

// Six square waves at unrelated frequencies with noise, high-passed twice:
// the metallic hiss of hats and cymbals.
std::vector<int64_t> Metal(size_t length, uint32_t rate, std::initializer_list<int64_t> hertz, uint32_t seed,
                           int64_t noise_share, int64_t cut, int64_t tau, int64_t fade) {
  std::vector<int64_t> raw(length);
  NoiseSource noise(seed);
  HighPass first(cut), second(cut);
  std::vector<uint32_t> phases(hertz.size(), 0);
  int64_t envelope = kOne;
  for (int64_t& v : raw) {
    int64_t metal = 0;
    size_t i = 0;
    for (int64_t f : hertz) {
      phases[i] += PhaseStep(f * 1000, rate);
      metal += Square(phases[i], 5000);
      ++i;
    }
    v = Scale(second(first(metal + noise.Next() * noise_share / 10)), envelope);
    envelope = Scale(envelope, DecayFactor(tau));
  }
  FadeIn(raw, 3);
  FadeOut(raw, fade);
  return raw;
}

S3mInstrument ClosedHat() {
  return OneShot("closed hat",
                 Metal(1800, kHatRate, {800, 1190, 1445, 2045, 2110, 3125}, 0x6C8E9CF5u, 8, 30000, 380, 300),
                 kHatRate, 34);
}

S3mInstrument OpenHat() {
  return OneShot(
      "open hat",
      Metal(8820, kHatRate, {800, 1190, 1445, 2045, 2110, 3125}, 0x7F4A7C15u, 8, 30000, 2800, 1500), kHatRate,
      30);
}

S3mInstrument Crash() {
  std::vector<int64_t> raw =
      Metal(24000, kDrumRate, {532, 845, 1263, 1745, 2339, 3013}, 0x85EBCA6Bu, 14, 22000, 7000, 3000);
  FadeIn(raw, 40);
  return OneShot("crash", std::move(raw), kDrumRate, 40);
}

// A falling sine with a soft click: tuned so that fills can walk it down.
S3mInstrument Tom(const SineTable& sine) {
  std::vector<int64_t> raw(6400);
  NoiseSource noise(0xC2B2AE35u);
  LowPass click_tone(20000);
  int64_t pitch = kOne, amplitude = kOne, click = kOne;
  uint32_t phase = 0;
  for (int64_t& v : raw) {
    phase += PhaseStep(95000 + Scale(70000, pitch), kDrumRate);
    v = Saturate(Scale(sine(phase), amplitude) * 5 / 4) + Scale(click_tone(noise.Next()), click) / 3;
    pitch = Scale(pitch, DecayFactor(900));
    amplitude = Scale(amplitude, DecayFactor(2200));
    click = Scale(click, DecayFactor(30));
  }
  FadeIn(raw, 12);
  FadeOut(raw, 800);
  return OneShot("tom", std::move(raw), kDrumRate, 42);
}

// Saw and square harmonics under a low-pass whose cutoff closes from the
// 16th to about the 3rd harmonic during the attack; the closed tone loops.
S3mInstrument Bass(const SineTable& sine) {
  constexpr int64_t kAttack = 3072, kLoop = 1024;
  constexpr int64_t kCutStart = 16 << 8, kCutEnd = 819;  // harmonics, Q8
  std::vector<int64_t> raw(kAttack + kLoop);
  for (int64_t n = 0; n < static_cast<int64_t>(raw.size()); ++n) {
    const int64_t left = std::max<int64_t>(0, kAttack - n);
    const int64_t cut = kCutEnd + (kCutStart - kCutEnd) * left * left / (kAttack * kAttack);
    int64_t v = 0;
    for (int64_t h = 1; h <= 24; ++h) {
      const int64_t weight = (h == 1 ? 104858 : h % 2 ? 91750 : 65536) / h;  // Q16: 1.6, 1.4, 1.0 over h
      const int64_t gain = (cut * cut << 16) / (cut * cut + (h << 8) * (h << 8));
      v += (sine.At(h * n * kStep64) * weight * gain) >> 32;
    }
    raw[n] = v;
  }
  FadeIn(raw, 32);
  return Looped("bass", std::move(raw), kMiddleC2Spd, kAttack, 44);
}

// Two bright oscillators of period 32, one 256 and one 257 cycles over the
// 8192-sample loop (a slow chorus), and a sine an octave below.
S3mInstrument Lead(const SineTable& sine) {
  constexpr int64_t kAttack = 512, kLoop = 8192;
  constexpr int64_t kLoopIndexStep = kTableSize / kLoop;
  std::vector<int64_t> raw(kAttack + kLoop);
  for (int64_t n = 0; n < static_cast<int64_t>(raw.size()); ++n) {
    int64_t v = sine.At(128 * n * kLoopIndexStep) / 2;
    for (int64_t h = 1; h <= 14; ++h) {
      const int64_t weight = (h % 2 ? 81920 : 65536) / h * 64 / (64 + h * h);  // Q16
      v += ((sine.At(h * 256 * n * kLoopIndexStep) + sine.At(h * 257 * n * kLoopIndexStep)) * weight) >> 16;
    }
    raw[n] = v;
  }
  FadeIn(raw, 128);
  return Looped("lead", std::move(raw), kHighC2Spd, kAttack, 36);
}

// A chord of four soft saw tones on a root of period 64, each doubled one
// cycle apart over the 16384-sample loop, over a sine an octave below the
// root, with a slow swell.
S3mInstrument Pad(const SineTable& sine, const char* name, std::initializer_list<int64_t> cycles) {
  constexpr int64_t kAttack = 1024, kLoop = kTableSize;
  constexpr std::array<int64_t, 4> kHarmonics = {65536, 27525, 13107, 6554};  // Q16: 1, .42, .2, .1
  std::vector<int64_t> raw(kAttack + kLoop);
  for (int64_t n = 0; n < static_cast<int64_t>(raw.size()); ++n) {
    int64_t v = sine.At(128 * n) / 2;
    for (int64_t k : cycles)
      for (int64_t h = 1; h <= 4; ++h) v += (sine.At(h * k * n) * kHarmonics[h - 1]) >> 16;
    raw[n] = v + ((v * sine.At(n)) >> 15) * 12 / 100;
  }
  for (int64_t n = 0; n < kAttack; ++n) raw[n] = raw[n] * n * n / (kAttack * kAttack);
  return Looped(name, std::move(raw), kHighC2Spd, kAttack, 36);
}

// A plucked string of period 32: harmonics that die away the faster the
// higher they are.
S3mInstrument Pluck(const SineTable& sine) {
  constexpr int kHarmonics = 14;
  std::vector<int64_t> raw(8400);
  std::array<int64_t, kHarmonics + 1> envelope{}, factor{};
  for (int h = 1; h <= kHarmonics; ++h) envelope[h] = kOne, factor[h] = DecayFactor(5000 * 4 / (3 + h));
  NoiseSource noise(0x27D4EB2Fu);
  LowPass pick_tone(30000);
  int64_t pick = kOne;
  for (int64_t n = 0; n < static_cast<int64_t>(raw.size()); ++n) {
    int64_t v = Scale(pick_tone(noise.Next()), pick) * 3 / 10;
    for (int h = 1; h <= kHarmonics; ++h) {
      v += Scale(sine.At(h * n * kStep32), envelope[h]) / h;
      envelope[h] = Scale(envelope[h], factor[h]);
    }
    pick = Scale(pick, DecayFactor(20));
    raw[n] = v;
  }
  FadeIn(raw, 24);
  FadeOut(raw, 600);
  return OneShot("pluck", std::move(raw), kHighC2Spd, 34);
}

// Inharmonic partials over a fundamental of period 32 that settles to a
// steady sine: the partials have died away when the loop of 32 periods begins.
S3mInstrument Bell(const SineTable& sine) {
  constexpr int64_t kLoopBegin = 8192, kLoop = 1024, kPartialFade = 1024;
  struct Partial {
    int64_t ratio;      // x 1000 of the fundamental
    int64_t amplitude;  // Q16
    int64_t tau;        // samples
  };
  constexpr std::array<Partial, 5> kPartials = {
      {{2000, 36045, 1800}, {2756, 29491, 1200}, {4070, 19661, 800}, {5404, 14418, 500}, {6830, 7864, 300}}};
  std::vector<int64_t> raw(kLoopBegin + kLoop);
  std::array<uint32_t, kPartials.size()> phase{};
  std::array<int64_t, kPartials.size()> envelope{};
  envelope.fill(kOne);
  int64_t fundamental = kOne;
  const int64_t floor = kOne * 28 / 100;
  for (int64_t n = 0; n < static_cast<int64_t>(raw.size()); ++n) {
    int64_t v = Scale(sine.At(n * kStep32), std::max(fundamental, floor));
    const int64_t fade = std::clamp<int64_t>(kLoopBegin - n, 0, kPartialFade);
    for (size_t p = 0; p < kPartials.size(); ++p) {
      phase[p] += static_cast<uint32_t>((kPartials[p].ratio << 27) / 1000);
      v += ((Scale(sine(phase[p]), envelope[p]) * kPartials[p].amplitude) >> 16) * fade / kPartialFade;
      envelope[p] = Scale(envelope[p], DecayFactor(kPartials[p].tau));
    }
    fundamental = Scale(fundamental, DecayFactor(2500));
    raw[n] = v;
  }
  FadeIn(raw, 8);
  return Looped("bell", std::move(raw), kHighC2Spd, kLoopBegin, 38);
}

// Band-limited noise, filtered around the loop so that it joins itself.
S3mInstrument Noise() {
  constexpr size_t kLength = 4096;
  NoiseSource noise(0x165667B1u);
  std::vector<int64_t> white(kLength), raw(kLength);
  for (int64_t& v : white) v = noise.Next();
  LowPass smooth(30000), dc(3000);
  for (int lap = 0; lap < 2; ++lap)
    for (size_t n = 0; n < kLength; ++n) raw[n] = smooth(white[n]);
  const std::vector<int64_t> smoothed = raw;
  for (int lap = 0; lap < 2; ++lap)
    for (size_t n = 0; n < kLength; ++n) raw[n] = smoothed[n] - dc(smoothed[n]);
  return Looped("noise", std::move(raw), kMiddleC2Spd, 0, 30);
}

// A sweep from 2.6 kHz down to 60 Hz with its octave: a laser zap.
S3mInstrument Zap(const SineTable& sine) {
  std::vector<int64_t> raw(4800);
  int64_t pitch = kOne, amplitude = kOne;
  uint32_t phase = 0;
  for (int64_t& v : raw) {
    phase += PhaseStep(60000 + Scale(2600000, pitch), kDrumRate);
    v = Scale(sine(phase) + sine(phase * 2) * 2 / 5, amplitude);
    pitch = Scale(pitch, DecayFactor(700));
    amplitude = Scale(amplitude, DecayFactor(1600));
  }
  FadeIn(raw, 8);
  FadeOut(raw, 600);
  return OneShot("zap", std::move(raw), kDrumRate, 30);
}

}  // namespace

std::vector<S3mInstrument> BuildShowInstruments() {
  const SineTable sine;
  std::vector<S3mInstrument> instruments;
  instruments.push_back(Kick(sine));
  instruments.push_back(Snare(sine));
  instruments.push_back(ClosedHat());
  instruments.push_back(OpenHat());
  instruments.push_back(Crash());
  instruments.push_back(Tom(sine));
  instruments.push_back(Bass(sine));
  instruments.push_back(Lead(sine));
  // Chord tones in cycles per 16384 samples on a root of 256 (period 64): the
  // equal-tempered third and fifth rounded to whole cycles, so the loop joins.
  instruments.push_back(Pad(sine, "pad minor", {256, 304, 384, 512, 257, 305, 383, 513}));
  instruments.push_back(Pad(sine, "pad major", {256, 323, 384, 512, 257, 322, 385, 511}));
  instruments.push_back(Pluck(sine));
  instruments.push_back(Bell(sine));
  instruments.push_back(Noise());
  instruments.push_back(Zap(sine));
  return instruments;
}

}  // namespace content
