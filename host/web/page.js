// The page around the show: fetches the data file, waits for the click or
// key that lets the browser start sound, runs the show on the browser host
// (fluxor.js, fluxor.wasm), draws its screens, plays its sound on the
// AudioContext's clock, passes keys to the stand-in PC's keyboard and
// handles pause, a hidden tab and full screen. window.fluxor tells what the
// page is doing.
'use strict';

const kTrackRate = 48000;
// The smallest WebAssembly module with a SIMD instruction (a function that
// returns v128.const 0): the show's program is compiled with SIMD.
const kSimdProbe = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00,
                                   0x01, 0x7b, 0x03, 0x02, 0x01, 0x00, 0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c,
                                   ...new Array(16).fill(0), 0x0b]);
const kParameterHint = '\nThe address may say ?sound=sb|gus|none, ?rate=8000|10000|16000|20000 and ?start=SCENE|SECONDS.';
const params = new URLSearchParams(location.search);
const unpaced = params.get('speed') === 'max';
const silent = unpaced || params.get('sound') === 'none';

const stage = document.getElementById('stage');
const canvas = document.getElementById('screen');
// The screens are drawn through an OffscreenCanvas where the browser has one:
// its pictures go to the compositor by themselves, so that drawing one does
// not make the page lay out, paint and commit a frame of its own.
const surface = canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : canvas;
const context = surface.getContext('2d', { alpha: false });
const notice = document.getElementById('notice');
const status = document.getElementById('status');
const pauseButton = document.getElementById('pause');

// What the page is doing, for anyone who asks (the tests do).
const fluxor = (window.fluxor = {
  state: 'loading',  // loading, waiting (for the click), running, ended, failed
  code: null,        // the show's exit status
  messages: [],      // what the program printed
  scenes: [],        // the scenes as they started
  shown: null,       // the screen on the canvas: { retrace, time }
  digests: [],       // unpaced: [retrace, digest] of every 7th retrace (16 hex digits)
  paused: false,
  picture: () => context.getImageData(0, 0, surface.width, surface.height),  // the canvas's picture now
  firstFrameMs: null,  // performance.now() when the first screen was drawn
  startedMs: null,     // performance.now() when the show was started
  endedMs: null,
  // The sound of this show, once it plays: { played, underruns, pulled }
  // (frames of the track played, gaps in it, frames the AudioContext has
  // played since it started).
  get sound() { return SoundState(); },
  result: null,        // unpaced: the sound track's and the timeline's contents
  // The AudioContext's state and rate, once there is one.
  audio: () => audio && { state: audio.context.state, sampleRate: audio.context.sampleRate },
});

// The command line the URL stands for.
function ShowArguments() {
  const args = [];
  if (params.has('sound')) args.push('--sound', params.get('sound'));
  if (params.has('rate')) args.push('--rate', params.get('rate'));
  if (params.has('start')) args.push('--start-at', params.get('start'));
  if (unpaced) args.push('--headless', '--timeline', '/out/show.jsonl', '--wav', '/out/show.wav');
  return args;
}

function Say(text, kind) {
  notice.replaceChildren();
  for (const line of text.split('\n')) {
    const p = document.createElement('p');
    p.textContent = line;
    notice.append(p);
  }
  notice.className = kind || '';
  notice.hidden = false;
}

function Fail(text) {
  fluxor.state = 'failed';
  Say(text, 'error');
}

// ---- The picture -------------------------------------------------------------

// The screen at 4:3 (320×200 drawn as 320×240 units, the text screen on the
// same shape), in whole steps of the display's pixels where it fits.
function Layout() {
  const ratio = window.devicePixelRatio || 1;
  const room = stage.getBoundingClientRect();
  const width = room.width * ratio, height = room.height * ratio;
  const whole = Math.floor(Math.min(width / 320, height / 240));
  const scale = whole >= 1 ? whole : Math.min(width / 320, height / 240);
  canvas.style.width = `${(320 * scale) / ratio}px`;
  canvas.style.height = `${(240 * scale) / ratio}px`;
}
window.addEventListener('resize', Layout);
document.addEventListener('fullscreenchange', Layout);

// The picture on the canvas, width × height: `bytes` are its rows from
// `firstRow` on that changed (all of them when its size changes).
function Draw(bytes, width, height, firstRow, retrace, time) {
  if (surface.width !== width || surface.height !== height) {
    surface.width = width;
    surface.height = height;
  }
  const rows = bytes.length / (width * 4);
  if (rows > 0) {
    // The whole picture where it lies in the program's memory, of which only
    // the rows that changed are put on the canvas.
    const whole = new Uint8ClampedArray(bytes.buffer, bytes.byteOffset - firstRow * width * 4, width * height * 4);
    context.putImageData(new ImageData(whole, width, height), 0, 0, 0, firstRow, width, rows);
  }
  fluxor.shown = { retrace, time };
  if (fluxor.firstFrameMs === null) fluxor.firstFrameMs = performance.now();
}

// ---- The sound and the clock -------------------------------------------------

// The track is played by AudioBufferSourceNodes, each piece scheduled on the
// AudioContext's clock where the one before it ends, so that the audio thread
// only plays buffers. Every piece starts on a whole 1/128 s (375 frames),
// which the clock's seconds hold exactly, so that it starts on a frame with
// nothing interpolated: what the host queues goes out in whole steps of 375
// frames, the rest with the next piece (all of it when the show ends). The
// sound starts once 100 ms of it is queued, so that the first pieces do not
// run dry; a piece that comes too late for the end of the one before is an
// underrun (the gap is silence) and starts as soon as it can.
const kStepFrames = kTrackRate / 128;
const kStartFrames = 4800;
// How far ahead of the clock the page reads a piece that starts the sound
// (again) is put, so that the audio thread, which plays ahead of that clock,
// has it in time.
const kStartAheadSeconds = 0.03;

let audio = null;  // { context }
let track = null;  // this show's sound (NewTrack)
let wallStart = null, pausedSince = null, pausedTotal = 0;

function NewTrack() {
  return {
    held: [],        // queued, not scheduled yet: Int16Array pieces
    heldFrames: 0,
    pieces: [],      // scheduled: { start (the clock's seconds), first (its first frame of the track), frames, node }
    end: null,       // where on the clock the scheduled sound ends
    scheduled: 0,    // frames scheduled
    underruns: 0,
  };
}

async function StartSound() {
  const context = new AudioContext({ sampleRate: kTrackRate, latencyHint: 'interactive' });
  await context.resume();
  audio = { context };
}

// The frames of `held`, left and right interleaved, scheduled after the ones
// before.
function Schedule(held) {
  const context = audio.context;
  const count = held.length / 2;
  const buffer = context.createBuffer(2, count, kTrackRate);
  const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
  for (let i = 0; i < count; ++i) {
    left[i] = held[2 * i] / 32768;
    right[i] = held[2 * i + 1] / 32768;
  }
  const earliest = context.currentTime + kStartAheadSeconds;
  let start = track.end;
  if (start === null || start < earliest) {
    if (start !== null) ++track.underruns;
    start = Math.ceil(earliest * 128) / 128;
  }
  const node = new AudioBufferSourceNode(context, { buffer });
  node.connect(context.destination);
  node.start(start);
  // Pieces played out over a second ago are no longer asked about.
  while (track.pieces.length > 0 && track.pieces[0].start + track.pieces[0].frames / kTrackRate < context.currentTime - 1)
    track.pieces.shift();
  track.pieces.push({ start, first: track.scheduled, frames: count, node });
  track.scheduled += count;
  track.end = start + count / kTrackRate;
}

// What is held, up to its last whole step (all of it when `all`), scheduled.
function ScheduleHeld(all) {
  const frames = all ? track.heldFrames : track.heldFrames - (track.heldFrames % kStepFrames);
  if (frames === 0) return;
  const joined = new Int16Array(track.heldFrames * 2);
  let at = 0;
  for (const piece of track.held) {
    joined.set(piece, at);
    at += piece.length;
  }
  Schedule(joined.subarray(0, frames * 2));
  track.held = frames < track.heldFrames ? [joined.slice(frames * 2)] : [];
  track.heldFrames -= frames;
}

function QueueSound(frames) {
  if (!audio) return;
  track.held.push(frames.slice());
  track.heldFrames += frames.length / 2;
  if (track.end !== null || track.heldFrames >= kStartFrames) ScheduleHeld(false);
}

// The show has ended: what is held is played too.
function EndSound() {
  if (audio) ScheduleHeld(true);
}

// A show starts: what is still to play of the one before is dropped.
function RestartSound() {
  if (!audio) return;
  if (track) for (const piece of track.pieces) piece.node.stop();
  track = NewTrack();
}

// Frames of the track played by the clock's moment `time`: the clock stands
// still in a gap.
function PlayedFrames(time) {
  const pieces = track.pieces;
  for (let i = pieces.length - 1; i >= 0; --i) {
    const piece = pieces[i];
    if (piece.start <= time) return piece.first + Math.min((time - piece.start) * kTrackRate, piece.frames);
  }
  return 0;
}

function SoundState() {
  if (!audio || !track) return null;
  const context = audio.context;
  return { played: Math.round(PlayedFrames(context.currentTime)), underruns: track.underruns,
           pulled: Math.round(context.currentTime * context.sampleRate) };
}

// Seconds of the sound track heard so far: what the AudioContext's clock says
// it has played, less what is still on its way to the speaker. Without sound,
// the wall clock, stopped while paused.
function HeardSeconds() {
  if (audio) {
    const context = audio.context;
    return PlayedFrames(context.currentTime - (context.outputLatency || context.baseLatency || 0)) / kTrackRate;
  }
  if (wallStart === null) wallStart = performance.now();
  const now = pausedSince !== null ? pausedSince : performance.now();
  return (now - wallStart - pausedTotal) / 1000;
}

// ---- Turns for the browser -----------------------------------------------------

// The show waits for the page's next frame on a timer, not for an animation
// frame, which would make the page go through a frame of its own each time:
// a frame of the display (measured from a few animation frames at the
// start), so that no picture is drawn that the display would not show, but
// no shorter than a retrace's time, so that a display with more frames than
// the show still gets every one of them.
let frameMs = 1000 / 70;
function MeasureDisplay() {
  const times = [];
  const tick = (time) => {
    times.push(time);
    if (times.length < 12) {
      requestAnimationFrame(tick);
      return;
    }
    const intervals = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
    frameMs = Math.max(intervals[intervals.length >> 1], 1000 / 70);
  };
  requestAnimationFrame(tick);
}
function NextFrame() {
  return new Promise((resolve) => setTimeout(resolve, frameMs));
}

const turnChannel = new MessageChannel();
let turnWaiters = [];
turnChannel.port1.onmessage = () => {
  const waiters = turnWaiters;
  turnWaiters = [];
  for (const resolve of waiters) resolve();
};
function Turn() {
  return new Promise((resolve) => {
    turnWaiters.push(resolve);
    turnChannel.port2.postMessage(0);
  });
}

// ---- Pause, hidden tab, full screen -------------------------------------------------

let pausedByUser = false;
function SetPaused(paused) {
  if (paused === fluxor.paused || fluxor.state !== 'running') return;
  fluxor.paused = paused;
  pauseButton.textContent = paused ? 'Resume' : 'Pause';
  if (audio) {
    if (paused) audio.context.suspend();
    else audio.context.resume();
  } else if (paused) {
    pausedSince = performance.now();
  } else if (pausedSince !== null) {
    pausedTotal += performance.now() - pausedSince;
    pausedSince = null;
  }
  status.textContent = paused ? 'Paused' : fluxor.scenes.at(-1) || '';
}
function TogglePause() {
  pausedByUser = !fluxor.paused;
  SetPaused(pausedByUser);
}
document.addEventListener('visibilitychange', () => SetPaused(document.hidden || pausedByUser));

function ToggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch(() => {});
}
pauseButton.addEventListener('click', TogglePause);
document.getElementById('fullscreen').addEventListener('click', ToggleFullScreen);

// ---- Keys -----------------------------------------------------------------------

// Set-1 make codes of the keys a PC keyboard of the time has, by the place of
// the key (KeyboardEvent.code); [code, true] for the extended block (sent
// after E0h).
const kKeys = {
  Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06, Digit6: 0x07,
  Digit7: 0x08, Digit8: 0x09, Digit9: 0x0a, Digit0: 0x0b, Minus: 0x0c, Equal: 0x0d, Backspace: 0x0e,
  Tab: 0x0f, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16,
  KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1a, BracketRight: 0x1b, Enter: 0x1c,
  ControlLeft: 0x1d, KeyA: 0x1e, KeyS: 0x1f, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22, KeyH: 0x23,
  KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2a,
  Backslash: 0x2b, KeyZ: 0x2c, KeyX: 0x2d, KeyC: 0x2e, KeyV: 0x2f, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32,
  Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38,
  CapsLock: 0x3a, F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40, F7: 0x41, F8: 0x42,
  F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49,
  NumpadSubtract: 0x4a, Numpad4: 0x4b, Numpad5: 0x4c, Numpad6: 0x4d, NumpadAdd: 0x4e, Numpad1: 0x4f,
  Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52, NumpadDecimal: 0x53, F12: 0x58,
  NumpadEnter: [0x1c, true], ControlRight: [0x1d, true], NumpadDivide: [0x35, true], AltRight: [0x38, true],
  Home: [0x47, true], ArrowUp: [0x48, true], PageUp: [0x49, true], ArrowLeft: [0x4b, true],
  ArrowRight: [0x4d, true], End: [0x4f, true], ArrowDown: [0x50, true], PageDown: [0x51, true],
  Insert: [0x52, true], Delete: [0x53, true],
};
const kExtendedPrefix = 0xe0, kBreakBit = 0x80;

function SendKey(code, released) {
  const key = kKeys[code];
  if (key === undefined) return false;
  const [make, extended] = Array.isArray(key) ? key : [key, false];
  if (extended) module._fluxor_key(kExtendedPrefix);
  module._fluxor_key(released ? make | kBreakBit : make);
  return true;
}

document.addEventListener('keydown', (event) => {
  if (event.code === 'F11' || (event.code === 'Enter' && event.altKey)) {
    event.preventDefault();
    if (!event.repeat) ToggleFullScreen();
    return;
  }
  if (fluxor.state === 'waiting') {
    event.preventDefault();
    Start();
    return;
  }
  if (fluxor.state !== 'running') return;
  if (event.code === 'Pause' || event.code === 'Space') {
    event.preventDefault();
    if (!event.repeat) TogglePause();
    return;
  }
  if (!fluxor.paused && SendKey(event.code, false)) event.preventDefault();
});
document.addEventListener('keyup', (event) => {
  if (fluxor.state === 'running' && !fluxor.paused && SendKey(event.code, true)) event.preventDefault();
});

// ---- The show -------------------------------------------------------------------

let module = null;

const page = {
  heardSeconds: HeardSeconds,
  nextFrame: NextFrame,
  turn: Turn,
  draw: Draw,
  queueSound: QueueSound,
  digest: (retrace, hash) => fluxor.digests.push([retrace, hash]),
  message: (text) => fluxor.messages.push(text),
  scene: (name) => {
    fluxor.scenes.push(name);
    if (!fluxor.paused) status.textContent = name;
  },
};

// FNV-1a (32 bits) of a file's bytes.
function Fnv1a(bytes) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) hash = Math.imul(hash ^ bytes[i], 0x01000193);
  return hash >>> 0;
}

async function Start() {
  fluxor.state = 'starting';
  notice.hidden = true;
  try {
    if (!silent) await StartSound();
  } catch (error) {
    Fail(`The sound cannot start: ${error.message}\nThe show can run without it: add ?sound=none to the address.`);
    return;
  }
  RunShow();
}

async function RunShow() {
  fluxor.state = 'running';
  fluxor.messages = [];
  fluxor.scenes = [];
  fluxor.digests = [];
  RestartSound();
  wallStart = null;
  pausedTotal = 0;
  pausedSince = null;
  notice.hidden = true;
  fluxor.startedMs = performance.now();
  const code = await module.ccall('fluxor_run', 'number', ['string', 'number', 'number'],
                                  [ShowArguments().join('\n'), unpaced ? 1 : 0, silent ? 0 : 1], { async: true });
  fluxor.endedMs = performance.now();
  EndSound();
  if (unpaced && code === 0) {
    // The program's outputs are given the modes a user's umask would leave
    // them; the page's file system has no umask and leaves them unreadable.
    for (const file of ['/out/show.wav', '/out/show.jsonl']) module.FS.chmod(file, 0o644);
    const wav = module.FS.readFile('/out/show.wav');
    fluxor.result = { wavHash: Fnv1a(wav), wavBytes: wav.length,
                      timeline: module.FS.readFile('/out/show.jsonl', { encoding: 'utf8' }) };
  }
  fluxor.code = code;
  fluxor.state = 'ended';
  fluxor.paused = false;
  pausedByUser = false;
  pauseButton.textContent = 'Pause';
  status.textContent = '';
  const said = fluxor.messages.join('\n');
  Say(code === 0 ? `The show has ended.${said ? '\n' + said : ''}` : said, code === 0 ? '' : 'error');
  const again = document.createElement('button');
  again.textContent = 'Start again';
  again.id = 'again';
  again.addEventListener('click', () => RunShow());
  notice.append(again);
}

async function Load() {
  Layout();
  MeasureDisplay();
  if (typeof WebAssembly !== 'object') {
    Fail('This browser cannot run WebAssembly, which the show needs.');
    return;
  }
  if (!WebAssembly.validate(kSimdProbe)) {
    Fail('This browser\'s WebAssembly has no SIMD (128-bit vectors), which the show needs: a browser\n' +
         'from 2023 or later has it.');
    return;
  }
  if (!silent && !window.AudioContext) {
    Fail('This browser has no Web Audio, which the sound needs. The show can run without it: add ?sound=none\n' +
         'to the address.');
    return;
  }
  const data = fetch('FLUXOR.EXE').then(async (response) => {
    if (!response.ok) throw new Error(`HTTP ${response.status} ${response.statusText}`);
    return new Uint8Array(await response.arrayBuffer());
  });
  try {
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'fluxor.js';
      script.onload = resolve;
      script.onerror = () => reject(new Error('fluxor.js could not be loaded'));
      document.head.append(script);
    });
    module = await FluxorModule({ page });
  } catch (error) {
    Fail(`The show's program could not be loaded: ${error.message || error}`);
    return;
  }
  let bytes;
  try {
    bytes = await data;
  } catch (error) {
    Fail(`The data file FLUXOR.EXE could not be loaded (${error.message}); it belongs next to index.html.`);
    return;
  }
  // The page's file system grows a file past a megabyte by an eighth at a
  // time, copying it each time; the sound track of ?speed=max is written in
  // pieces of megabytes, so nearly every piece would copy the whole file.
  // Here a file that must grow at least doubles.
  const memfs = module.FS.filesystems && module.FS.filesystems.MEMFS;
  if (memfs && memfs.expandFileStorage) {
    const expand = memfs.expandFileStorage;
    memfs.expandFileStorage = (node, capacity) => {
      const had = node.contents ? node.contents.length : 0;
      expand(node, capacity > had ? Math.max(capacity, had * 2) : capacity);
    };
  }
  module.FS.mkdir('/data');
  module.FS.mkdir('/out');
  module.FS.writeFile('/data/FLUXOR.EXE', bytes);
  const problem = module.ccall('fluxor_check', 'number', ['string'], [ShowArguments().join('\n')]);
  if (problem !== 0) {
    fluxor.code = problem;
    Fail(fluxor.messages.join('\n') + (problem === 2 ? kParameterHint : ''));
    return;
  }
  fluxor.messages = [];
  if (silent) {
    Start();
    return;
  }
  fluxor.state = 'waiting';
  Say('Click or press a key to start.\n(The browser plays sound only after a click or a key.)');
  notice.addEventListener('click', () => fluxor.state === 'waiting' && Start());
  stage.addEventListener('click', () => fluxor.state === 'waiting' && Start());
}

Load();
