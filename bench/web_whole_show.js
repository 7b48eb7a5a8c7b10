// The whole show in the page as fast as it goes (?speed=max: every 7th frame
// hashed, the sound track and the timeline written, nothing played) beside
// the native headless program making the same outputs on one thread (the
// sound track and the timeline, no frames), on each sound path, the two
// taken in turn: the page's run in wall time (it runs on the page's thread),
// the native one in CPU time (user + system); medians and the fastest.
//   node bench/web_whole_show.js [RUNS] [SITE]
// (default 5 runs, build-web/site, native build-web/native/fluxor; FLUXOR=
// another native program). Needs the site (./run-web --build) and
// puppeteer-core (./run-web --test installs it):
// NODE_PATH=build-web/node/node_modules.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { kRoot, Launch, OpenPage, WaitFor } = require('../tests/web/browser.js');
const { Serve } = require('../host/web/serve.js');

const runs = Number(process.argv[2] || 5);
const siteDir = path.resolve(process.argv[3] || path.join(kRoot, 'build-web/site'));
const native = process.env.FLUXOR || path.join(kRoot, 'build-web/native/fluxor');
const kShows = [
  { name: 'none', query: 'sound=none', args: ['--sound', 'none'] },
  { name: 'sb 20000', query: 'sound=sb&rate=20000', args: ['--sound', 'sb', '--rate', '20000'] },
  { name: 'gus', query: 'sound=gus', args: ['--sound', 'gus'] },
];

function Median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

// CPU seconds (user + system) of one native run.
function NativeSeconds(args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fluxor-bench-'));
  try {
    const result = childProcess.spawnSync('/usr/bin/time', ['-f', '%U %S', native, '--headless', ...args, '--wav',
                                                            'show.wav', '--timeline', 'show.jsonl'],
                                          { cwd: dir, encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`${native} failed: ${result.stderr}`);
    const [user, system] = result.stderr.trim().split('\n').at(-1).split(' ').map(Number);
    return user + system;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function Main() {
  const { browser, close } = await Launch();
  const server = await Serve(siteDir, 0, {});
  const url = `http://127.0.0.1:${server.address().port}/`;
  const load = () => `load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`;
  try {
    console.log(load());
    for (const show of kShows) {
      const pageSeconds = [], nativeSeconds = [];
      for (let run = 0; run < runs; ++run) {
        const page = await OpenPage(browser, url, `?speed=max&${show.query}`);
        await WaitFor(page, () => window.fluxor.state === 'ended' || window.fluxor.state === 'failed', null, 600000);
        const { code, ms } = await page.evaluate(() => ({ code: window.fluxor.code,
                                                          ms: window.fluxor.endedMs - window.fluxor.startedMs }));
        await page.close();
        if (code !== 0) throw new Error(`the page's show ended with ${code}`);
        pageSeconds.push(ms / 1000);
        nativeSeconds.push(NativeSeconds(show.args));
      }
      const list = (values) => values.map((s) => s.toFixed(2)).join(' ');
      const p = Median(pageSeconds), n = Median(nativeSeconds);
      console.log(`${show.name}: page ${p.toFixed(2)} s (fastest ${Math.min(...pageSeconds).toFixed(2)}) ` +
                  `[${list(pageSeconds)}], native ${n.toFixed(2)} CPU-s (fastest ` +
                  `${Math.min(...nativeSeconds).toFixed(2)}) [${list(nativeSeconds)}]: ${(p / n).toFixed(2)}× ` +
                  `(fastest ${(Math.min(...pageSeconds) / Math.min(...nativeSeconds)).toFixed(2)}×)`);
    }
    console.log(load());
  } finally {
    await close();
    await new Promise((resolve) => server.close(resolve));
  }
}

Main().catch((error) => {
  console.error(error);
  process.exit(1);
});
