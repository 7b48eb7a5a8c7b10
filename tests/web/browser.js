// What the browser tests share: the site served on 127.0.0.1, headless
// chromium driven by puppeteer-core, the native program's frames and sound to
// compare with, and a PNG reader for its frames.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');
const { Serve } = require('../../host/web/serve.js');

const kRoot = path.resolve(__dirname, '../..');
const kSite = path.join(kRoot, 'build-web/site');
const kNative = path.join(kRoot, 'build-web/native/fluxor');

// Chromium without a display (its sound goes to a device of its own that
// plays in real time), a sandbox only when not root, nothing fetched from
// outside, and no throttling of a page that is not in front.
async function Launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'fluxor-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
                '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                '--disable-backgrounding-occluded-windows'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', args, headless: true });
  return { browser, close: async () => { await browser.close(); fs.rmSync(profile, { recursive: true, force: true }); } };
}

// The site on a free port; `overrides` as Serve takes them.
async function Site(overrides = {}) {
  const server = await Serve(kSite, 0, overrides);
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

// A page at `query`, with every task longer than 50 ms counted in window.longTasks.
async function OpenPage(browser, url, query) {
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 600 });
  await page.evaluateOnNewDocument(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longTasks.push([Math.round(entry.startTime), Math.round(entry.duration)]);
    }).observe({ type: 'longtask', buffered: true });
  });
  await page.goto(url + query);
  return page;
}

async function WaitFor(page, condition, arg, timeoutMs = 60000) {
  await page.waitForFunction(condition, { timeout: timeoutMs, polling: 50 }, arg);
}

// Runs the native program headless in a fresh directory; resolves to the
// directory and what the program said on standard error.
function RunNative(args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fluxor-native-'));
  return new Promise((resolve) => {
    childProcess.execFile(kNative, ['--headless', ...args], { cwd: dir, maxBuffer: 1 << 24 }, (error, stdout, stderr) =>
      resolve({ dir, code: error ? error.code : 0, stderr }));
  });
}

// FNV-1a (32 bits) of a file's bytes, as the page hashes its sound track.
function Fnv1a(bytes) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) hash = Math.imul(hash ^ bytes[i], 0x01000193);
  return hash >>> 0;
}

// The digest the page makes of a picture: its RGBA pixels as 32-bit words
// taken in pairs as 64-bit words (pixel 2j the low half, 2j + 1, or 0 past
// the end, the high half), four FNV-1a (64 bits) hashes, lane k over the
// pairs k, k + 4, ..., then one more over the lanes' 32-bit halves, high half
// first: 16 hexadecimal digits. The 64-bit product by the prime 2^40 + 0x1b3
// is worked out in two 32-bit halves. (Self-contained: the page runs it too.)
function PictureDigest(pixels) {
  const kLanes = 4;
  const high = new Array(kLanes + 1).fill(0xcbf29ce4), low = new Array(kLanes + 1).fill(0x84222325);
  // Lane `k` takes the 64-bit word wordHigh:wordLow.
  const step = (k, wordHigh, wordLow) => {
    const l = (low[k] ^ wordLow) >>> 0, h = (high[k] ^ wordHigh) >>> 0;
    const product = l * 0x1b3;  // below 2^41: exact
    high[k] = (Math.imul(h, 0x1b3) + Math.floor(product / 0x100000000) + (l << 8)) >>> 0;
    low[k] = product >>> 0;
  };
  for (let i = 0; i < pixels.length; i += 2) step((i >> 1) % kLanes, i + 1 < pixels.length ? pixels[i + 1] : 0, pixels[i]);
  for (let k = 0; k < kLanes; ++k) {
    step(kLanes, 0, high[k]);
    step(kLanes, 0, low[k]);
  }
  return high[kLanes].toString(16).padStart(8, '0') + low[kLanes].toString(16).padStart(8, '0');
}

// The red, green and blue bytes of every pixel of a PNG file (a palette of
// 1 to 8 bits or 8-bit truecolour, not interlaced, as the native program
// writes them).
function PngRgb(file) {
  const data = fs.readFileSync(file);
  let width, height, depth, type, palette;
  const idat = [];
  for (let at = 8; at < data.length;) {
    const length = data.readUInt32BE(at);
    const kind = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') [width, height, depth, type] = [body.readUInt32BE(0), body.readUInt32BE(4), body[8], body[9]];
    if (kind === 'PLTE') palette = body;
    if (kind === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  if (!(type === 3 && depth <= 8) && !(type === 2 && depth === 8)) throw new Error(`${file}: PNG type ${type}/${depth}`);
  const bits = type === 3 ? depth : 24;
  const unit = Math.max(1, bits >> 3);  // the bytes a filter looks back
  const stride = Math.ceil((width * bits) / 8);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= unit ? rows[y * stride + x - unit] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= unit && y > 0 ? rows[(y - 1) * stride + x - unit] : 0;
      let value = line[x];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = value & 0xff;
    }
  }
  if (type === 2) return { width, height, rgb: rows };
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const bit = x * depth;
      const index = (rows[y * stride + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
      palette.copy(rgb, (y * width + x) * 3, index * 3, index * 3 + 3);
    }
  }
  return { width, height, rgb };
}

function FramePath(dir, retrace) {
  return path.join(dir, 'frames', `frame-${String(retrace).padStart(6, '0')}.png`);
}

module.exports = { kRoot, kSite, Launch, Site, OpenPage, WaitFor, RunNative, Fnv1a, PictureDigest, PngRgb, FramePath };

// In the page: the canvas's picture as it is now, with the retrace the page
// says it shows, and its digest.
function Grab(page) {
  return page.evaluate((digestSource) => {
    const digest = new Function(`return ${digestSource}`)();
    const picture = window.fluxor.picture();
    return { retrace: window.fluxor.shown && window.fluxor.shown.retrace, width: picture.width, height: picture.height,
             hash: digest(new Uint32Array(picture.data.buffer)) };
  }, PictureDigest.toString());
}

// The digest of the native frame of `retrace`, as the page makes it: its
// pixels opaque, in the canvas's byte order.
function NativeFrameHash(dir, retrace) {
  const { width, height, rgb } = PngRgb(FramePath(dir, retrace));
  const pixels = new Uint32Array(width * height);
  for (let i = 0; i < pixels.length; ++i)
    pixels[i] = (rgb[i * 3] | (rgb[i * 3 + 1] << 8) | (rgb[i * 3 + 2] << 16) | 0xff000000) >>> 0;
  return { width, height, hash: PictureDigest(pixels) };
}

function Sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Tasks of the page longer than 50 ms that started between two moments of
// its clock (performance.now()).
async function LongTasksBetween(page, fromMs, toMs) {
  return page.evaluate((from, to) => window.longTasks.filter(([start]) => start >= from && start < to), fromMs, toMs);
}

Object.assign(module.exports, { Grab, NativeFrameHash, Sleep, LongTasksBetween });
