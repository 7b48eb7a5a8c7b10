// The whole show run in the page as fast as it goes gives what the native
// headless program gives: every 7th frame, the sound track and the timeline,
// on each sound path.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { Launch, Site, OpenPage, WaitFor, RunNative, Fnv1a, NativeFrameHash } = require('./browser.js');

const kShows = [
  { name: 'no sound', query: 'sound=none', args: ['--sound', 'none'] },
  { name: 'Sound Blaster at 20000 Hz', query: 'sound=sb&rate=20000', args: ['--sound', 'sb', '--rate', '20000'] },
  { name: 'UltraSound', query: 'sound=gus', args: ['--sound', 'gus'] },
];

test('the whole show in the page equals the native run', async (t) => {
  const { browser, close } = await Launch();
  const site = await Site();
  try {
    for (const show of kShows) {
      await t.test(show.name, async () => {
        const started = Date.now();
        const native = RunNative([...show.args, '--frames', 'frames', '--frames-every', '7', '--wav', 'show.wav',
                                  '--timeline', 'show.jsonl']).then((r) => ({ ...r, ms: Date.now() - started }));
        const page = await OpenPage(browser, site.url, `?speed=max&${show.query}`);
        await WaitFor(page, () => window.fluxor.state === 'ended' || window.fluxor.state === 'failed', null, 240000);
        const run = await page.evaluate(() => ({ code: window.fluxor.code, digests: window.fluxor.digests,
                                                 result: window.fluxor.result,
                                                 ms: window.fluxor.endedMs - window.fluxor.startedMs }));
        await page.close();
        const { dir, code, ms: nativeMs } = await native;
        assert.strictEqual(run.code, 0);
        assert.strictEqual(code, 0);
        assert.strictEqual(run.result.timeline, fs.readFileSync(path.join(dir, 'show.jsonl'), 'utf8'));
        assert.strictEqual(run.result.wavHash, Fnv1a(fs.readFileSync(path.join(dir, 'show.wav'))), 'the sound track');
        const frames = fs.readdirSync(path.join(dir, 'frames')).sort();
        assert.deepStrictEqual(run.digests.map(([retrace]) => retrace),
                               frames.map((name) => Number(name.match(/\d+/)[0])), 'the retraces of the frames');
        for (const [retrace, hash] of run.digests)
          assert.strictEqual(hash, NativeFrameHash(dir, retrace).hash, `the frame of retrace ${retrace}`);
        console.log(`${show.name}: whole show in the page ${(run.ms / 1000).toFixed(1)} s (${run.digests.length} ` +
                    `frames hashed, the track written), native with PNG frames ${(nativeMs / 1000).toFixed(1)} s`);
        fs.rmSync(dir, { recursive: true, force: true });
      });
    }
  } finally {
    await close();
    await site.close();
  }
});
