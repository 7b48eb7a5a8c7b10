// The page's sound schedule, played into an OfflineAudioContext: the pieces
// the host queues come out sample for sample, and a piece that comes late
// leaves a gap that the page's clock stands still in and counts.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { Launch, Site, OpenPage, WaitFor } = require('./browser.js');

test('queued pieces play sample for sample; a late one leaves a gap the clock stands still in', async () => {
  const { browser, close } = await Launch();
  // Without a data file the show never starts, and the page's sound is free for this.
  const site = await Site({ '/FLUXOR.EXE': null });
  try {
    const page = await OpenPage(browser, site.url, '?sound=sb');
    await WaitFor(page, () => window.fluxor.state === 'failed');
    const result = await page.evaluate(async () => {
      const rate = 48000;
      const context = new OfflineAudioContext(2, rate, rate);
      audio = { context };
      RestartSound();
      // Pieces of sizes the host's 40 ms pieces come in, none on a 1/128 s
      // step; samples odd, so never silent.
      let seed = 1;
      const Piece = (frames) => {
        const samples = new Int16Array(frames * 2);
        for (let i = 0; i < samples.length; ++i) {
          seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
          samples[i] = ((seed >>> 16) - 32768) | 1;
        }
        return samples;
      };
      const queued = [];
      const Queue = (frames) => {
        const samples = Piece(frames);
        queued.push(...samples);
        QueueSound(samples);
      };
      for (const frames of [1999, 2500, 1001, 1920, 2881, 1920, 4000]) Queue(frames);
      // 0.48 s in (a whole render quantum), long after the pieces above ran out.
      const lateAt = 0.48;
      context.suspend(lateAt).then(() => {
        Queue(2222);
        EndSound();
        context.resume();
      });
      const out = await context.startRendering();
      const left = out.getChannelData(0), right = out.getChannelData(1);
      const played = [], runs = [];
      for (let i = 0; i < left.length; ++i) {
        if (left[i] === 0 && right[i] === 0) continue;
        if (runs.length === 0 || runs.at(-1).end !== i) runs.push({ start: i, end: i });
        ++runs.at(-1).end;
        played.push(Math.round(left[i] * 32768), Math.round(right[i] * 32768));
      }
      const exact = played.every((v, i) => v === queued[i]) &&
                    left.every((v, i) => v === Math.fround(Math.round(v * 32768) / 32768));
      const gap = (runs[0].end + runs[1].start) / 2 / rate;
      return { runs, exact, playedFrames: played.length / 2, trackFrames: queued.length / 2, lateAt,
               underruns: fluxor.sound.underruns, rate,
               clockInGap: PlayedFrames(gap), clockAfterGap: PlayedFrames((runs[1].start + 375) / rate),
               clockAtEnd: PlayedFrames(1) };
    });
    assert.strictEqual(result.playedFrames, result.trackFrames, 'every frame played');
    assert.ok(result.exact, 'each sample as queued');
    assert.strictEqual(result.runs.length, 2, JSON.stringify(result.runs));
    assert.ok(result.runs[1].start >= result.lateAt * result.rate, 'the late piece after it came');
    assert.strictEqual(result.underruns, 1);
    const before = result.runs[0].end - result.runs[0].start;
    assert.strictEqual(result.clockInGap, before);
    assert.strictEqual(result.clockAfterGap, before + 375);
    assert.strictEqual(result.clockAtEnd, result.trackFrames);
  } finally {
    await close();
    await site.close();
  }
});
