// A minute of the show played in the page in real time, as someone watching
// it gets it: the setup screen, the intro and the start of the second scene on
// the Sound Blaster at 20000 Hz.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { Launch, Site, OpenPage, WaitFor, RunNative, Grab, NativeFrameHash, Sleep, LongTasksBetween } =
  require('./browser.js');

const kPlaySeconds = 63;

test('real-time play shows the native frames of the retraces it reports and plays 48 kHz sound without underruns',
     async () => {
  const native = RunNative(['--sound', 'sb', '--rate', '20000', '--frames', 'frames', '--esc-at', String(kPlaySeconds + 5)]);
  const { browser, close } = await Launch();
  const site = await Site();
  try {
    const page = await OpenPage(browser, site.url, '?sound=sb&rate=20000');
    await WaitFor(page, () => window.fluxor.state === 'waiting');
    assert.match(await page.$eval('#notice', (e) => e.textContent), /Click or press a key to start/);
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    const taskSeconds = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;

    await page.mouse.click(512, 380);
    await WaitFor(page, () => window.fluxor.shown !== null);
    const grabs = [];
    // The setup screen lasts until its questions are answered, 0.75 s in.
    for (let i = 0; i < 4; ++i) {
      grabs.push(await Grab(page));
      await Sleep(120);
    }
    await Sleep(1500);
    const early = await page.evaluate(() => ({ sound: window.fluxor.sound, now: performance.now(),
                                               shown: window.fluxor.shown, started: window.fluxor.startedMs }));
    const tasksBefore = await taskSeconds();
    while ((await page.evaluate(() => window.fluxor.shown.time)) < kPlaySeconds) {
      grabs.push(await Grab(page));
      await Sleep(2500);
    }
    const late = await page.evaluate(() => ({ sound: window.fluxor.sound, now: performance.now(),
                                              shown: window.fluxor.shown, audio: window.fluxor.audio(),
                                              scenes: window.fluxor.scenes, state: window.fluxor.state }));
    const tasksAfter = await taskSeconds();

    assert.strictEqual(late.state, 'running');
    assert.deepStrictEqual(late.audio, { state: 'running', sampleRate: 48000 });
    assert.deepStrictEqual(late.scenes, ['intro', 'tile']);
    // Steady play: the device asks for 48000 frames a second and never runs dry.
    const pulledPerSecond = (late.sound.pulled - early.sound.pulled) / ((late.now - early.now) / 1000);
    assert.ok(Math.abs(pulledPerSecond - 48000) < 48000 * 0.02, `${pulledPerSecond} frames a second`);
    assert.strictEqual(late.sound.underruns, early.sound.underruns, 'underruns in steady play');
    assert.strictEqual(early.sound.underruns, 0, 'underruns at the start');
    assert.deepStrictEqual(await LongTasksBetween(page, early.started, late.now), []);

    const { dir, code } = await native;
    assert.strictEqual(code, 0);
    const shownGrabs = grabs.filter((g) => g.retrace !== null);
    assert.ok(shownGrabs.length >= 20, `${shownGrabs.length} grabs`);
    assert.ok(shownGrabs.some((g) => g.width === 640), 'a grab of the setup screen');
    let neighboursDiffer = 0;
    for (const grab of shownGrabs) {
      const expected = NativeFrameHash(dir, grab.retrace);
      assert.deepStrictEqual({ retrace: grab.retrace, width: grab.width, height: grab.height, hash: grab.hash },
                             { retrace: grab.retrace, ...expected });
      // The comparison tells retraces apart: against the next one's frame it fails.
      if (NativeFrameHash(dir, grab.retrace + 1).hash !== grab.hash) ++neighboursDiffer;
    }
    assert.ok(neighboursDiffer >= shownGrabs.length / 2, `${neighboursDiffer} of ${shownGrabs.length} differ from the next frame`);

    const showSeconds = late.shown.time - early.shown.time;
    console.log(`real-time play: ${shownGrabs.length} grabs, ${pulledPerSecond.toFixed(0)} sound frames/s, ` +
                `main thread ${((tasksAfter - tasksBefore) * 1000 / showSeconds).toFixed(1)} ms per show second`);
  } finally {
    await close();
    await site.close();
  }
});
