// What the page does with its keys, its URL and bad input.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { kSite, Launch, Site, OpenPage, WaitFor, RunNative, Grab, NativeFrameHash, Sleep, LongTasksBetween } =
  require('./browser.js');

const kCreditsStart = 347.586481;  // the credits' start in the silent show, seconds

let browser, close, site;
test.before(async () => {
  ({ browser, close } = await Launch());
  site = await Site();
});
test.after(async () => {
  await close();
  await site.close();
});

const Notice = (page) => page.$eval('#notice', (e) => (e.hidden ? '' : e.textContent));

test('ESC ends the show, the page says so and starts it again with its sound from the start', async () => {
  const page = await OpenPage(browser, site.url, '?sound=gus');
  await WaitFor(page, () => window.fluxor.state === 'waiting');
  await page.mouse.click(512, 380);
  await WaitFor(page, () => window.fluxor.scenes.includes('intro'));
  await Sleep(1000);
  await page.keyboard.press('Escape');
  await WaitFor(page, () => window.fluxor.state === 'ended');
  assert.strictEqual(await page.evaluate(() => window.fluxor.code), 0);
  assert.match(await Notice(page), /The show has ended\./);
  await page.click('#again');
  await WaitFor(page, () => window.fluxor.state === 'running' && window.fluxor.scenes.includes('intro'));
  assert.strictEqual(await Notice(page), '');
  await Sleep(1500);
  const again = await page.evaluate(() => ({ time: window.fluxor.shown.time, sound: window.fluxor.sound }));
  assert.ok(again.time > 1 && again.time < 2.5, `the show is at ${again.time} s after 2 s`);
  assert.ok(again.sound.played > 0 && again.sound.played < 2.5 * 48000, `${again.sound.played} frames played`);
  await page.close();
});

test('?start=credits runs unseen to the credits without long tasks and shows them as the native run', async () => {
  const native = RunNative(['--sound', 'none', '--start-at', 'credits', '--frames', 'frames', '--esc-at', '352']);
  const page = await OpenPage(browser, site.url, '?sound=none&start=credits');
  await WaitFor(page, () => window.fluxor.shown !== null);
  const first = await page.evaluate(() => ({ shown: window.fluxor.shown, scenes: window.fluxor.scenes,
                                             started: window.fluxor.startedMs, now: performance.now() }));
  assert.ok(first.shown.time >= kCreditsStart, `first picture at ${first.shown.time} s`);
  assert.strictEqual(first.scenes.at(-1), 'credits');
  assert.deepStrictEqual(await LongTasksBetween(page, first.started, first.now), []);
  const grabs = [];
  for (let i = 0; i < 3; ++i) {
    await Sleep(700);
    grabs.push(await Grab(page));
  }
  const { dir, code } = await native;
  assert.strictEqual(code, 0);
  for (const grab of grabs) assert.strictEqual(grab.hash, NativeFrameHash(dir, grab.retrace).hash, `retrace ${grab.retrace}`);
  console.log(`?start=credits: the credits shown ${((first.now - first.started) / 1000).toFixed(2)} s after the start`);
  fs.rmSync(dir, { recursive: true, force: true });
  await page.close();
});

test('Space and Pause stop the machine and the picture until pressed again', async () => {
  const page = await OpenPage(browser, site.url, '?sound=none&start=town');
  await WaitFor(page, () => window.fluxor.shown !== null && window.fluxor.shown.time > 0);
  for (const key of ['Space', 'Pause']) {
    await page.keyboard.press(key);
    await WaitFor(page, () => window.fluxor.paused);
    await Sleep(200);
    const stopped = await Grab(page);
    await Sleep(800);
    assert.deepStrictEqual(await Grab(page), stopped, `paused by ${key}`);
    await page.keyboard.press(key);
    await WaitFor(page, (retrace) => !window.fluxor.paused && window.fluxor.shown.retrace > retrace + 35, stopped.retrace);
  }
  await page.close();
});

test('the button, F11 and Alt+Enter switch full screen', async () => {
  const page = await OpenPage(browser, site.url, '?sound=none');
  await WaitFor(page, () => window.fluxor.shown !== null);
  const fullScreen = () => page.evaluate(() => document.fullscreenElement && document.fullscreenElement.id);
  await page.click('#fullscreen');
  await WaitFor(page, () => document.fullscreenElement !== null);
  assert.strictEqual(await fullScreen(), 'stage');
  await page.keyboard.press('F11');
  await WaitFor(page, () => document.fullscreenElement === null);
  await page.keyboard.down('Alt');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Alt');
  await WaitFor(page, () => document.fullscreenElement !== null);
  assert.strictEqual(await page.evaluate(() => window.fluxor.state), 'running');
  // Left in full screen, the browser would put the pages opened after it behind it.
  await page.keyboard.press('F11');
  await WaitFor(page, () => document.fullscreenElement === null);
  await page.close();
});

test('bad input: the page says what is wrong, in the program\'s words', async (t) => {
  const data = fs.readFileSync(path.join(kSite, 'FLUXOR.EXE'));
  const damaged = data.subarray(0, 4096);
  const nativeDir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'fluxor-damaged-'));
  fs.writeFileSync(path.join(nativeDir, 'FLUXOR.EXE'), damaged);
  const native = await RunNative(['--sound', 'none', '--data', path.join(nativeDir, 'FLUXOR.EXE')]);
  const nativeWords = native.stderr.trim().split('\n').at(-1).replace(/ \([^()]*FLUXOR\.EXE\)$/, '');
  assert.match(nativeWords, /^fluxor: FLUXOR\.EXE /);
  fs.rmSync(nativeDir, { recursive: true, force: true });
  const cases = [
    { name: 'a damaged data file', overrides: { '/FLUXOR.EXE': damaged }, query: '?sound=none', says: nativeWords },
    { name: 'no data file', overrides: { '/FLUXOR.EXE': null }, query: '?sound=none',
      says: 'The data file FLUXOR.EXE could not be loaded (HTTP 404' },
    { name: 'a rate the setup does not offer', overrides: {}, query: '?sound=sb&rate=12345', says: 'fluxor: --rate' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const badSite = await Site(c.overrides);
      const page = await OpenPage(browser, badSite.url, c.query);
      await WaitFor(page, () => window.fluxor.state === 'failed' || window.fluxor.state === 'ended');
      assert.ok((await Notice(page)).includes(c.says), `${await Notice(page)} / ${c.says}`);
      assert.notStrictEqual(await page.evaluate(() => window.fluxor.code), 0);
      await page.close();
      await badSite.close();
    });
  }
});
