// The page's cost in real-time play: the CPU time (user + system, from
// /proc) of every chromium process over a stretch of the show played in
// headless chromium, by kind of process, per second of show; and the main
// thread's task time as chromium counts it.
//   node bench/web_realtime.js [QUERY] [SECONDS] [SITE]
// (default ?sound=sb&rate=20000, 30 s, build-web/site). THREADS=1 lists the
// threads too. Needs the site (./run-web --build) and puppeteer-core
// (./run-web --test installs it): NODE_PATH=build-web/node/node_modules.
'use strict';
const fs = require('fs');
const { kSite, Launch, OpenPage, WaitFor, Sleep } = require('../tests/web/browser.js');
const { Serve } = require('../host/web/serve.js');

const query = process.argv[2] || '?sound=sb&rate=20000';
const seconds = Number(process.argv[3] || 30);
const siteDir = require('path').resolve(process.argv[4] || kSite);
const kTicks = 100;  // USER_HZ

// The processes below `root`, with their kind and CPU ticks so far.
function Processes(root) {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(name), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // gone meanwhile
    }
  }
  const result = new Map();
  for (const [pid, info] of parents) {
    let at = pid;
    while (at && at !== root) at = parents.has(at) ? parents.get(at).parent : 0;
    if (at !== root) continue;
    let kind = 'browser';
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const type = command.match(/--type=([\w-]+)/);
      const service = command.match(/--utility-sub-type=([\w.]+)/);
      if (type) kind = service ? `${type[1]} ${service[1]}` : type[1];
    } catch {
      continue;
    }
    result.set(pid, { kind, ticks: info.ticks });
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        result.set(`${pid}/${task}`, { kind: `  ${kind}: ${name}`, ticks: Number(fields[11]) + Number(fields[12]), thread: true });
      } catch {
        // gone meanwhile
      }
    }
  }
  return result;
}

async function Main() {
  const { browser, close } = await Launch();
  const server = await Serve(siteDir, 0, {});
  try {
    const root = browser.process().pid;
    const page = await OpenPage(browser, `http://127.0.0.1:${server.address().port}/`, query);
    await WaitFor(page, () => window.fluxor.state === 'waiting' || window.fluxor.state === 'running');
    if (await page.evaluate(() => window.fluxor.state === 'waiting')) await page.mouse.click(512, 380);
    await WaitFor(page, () => window.fluxor.shown !== null && window.fluxor.shown.time > 3);
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    const taskSeconds = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const before = Processes(root);
    const tasksBefore = await taskSeconds();
    const shownBefore = await page.evaluate(() => window.fluxor.shown.time);
    await Sleep(seconds * 1000);
    const after = Processes(root);
    const tasksAfter = await taskSeconds();
    const state = await page.evaluate(() => ({ time: window.fluxor.shown.time, sound: window.fluxor.sound }));
    const showSeconds = state.time - shownBefore;
    const byKind = new Map();
    const threads = new Map();
    for (const [pid, { kind, ticks, thread }] of after) {
      if (thread) {
        const spent = (ticks - (before.has(pid) ? before.get(pid).ticks : 0)) / kTicks;
        threads.set(kind, (threads.get(kind) || 0) + spent);
        continue;
      }
      const spent = (ticks - (before.has(pid) ? before.get(pid).ticks : 0)) / kTicks;
      byKind.set(kind, (byKind.get(kind) || 0) + spent);
    }
    let total = 0;
    const parts = [];
    for (const [kind, spent] of [...byKind].sort((a, b) => b[1] - a[1])) {
      total += spent;
      parts.push(`${kind} ${(spent / showSeconds).toFixed(3)}`);
    }
    console.log(`${query}: ${showSeconds.toFixed(1)} s of show; CPU-s per show-second: all ${(total / showSeconds).toFixed(3)} ` +
                `(${parts.join(', ')}); main thread tasks ${((tasksAfter - tasksBefore) / showSeconds).toFixed(3)}; ` +
                `underruns ${state.sound ? state.sound.underruns : '-'}`);
    if (process.env.THREADS)
      for (const [kind, spent] of [...threads].sort((a, b) => b[1] - a[1]))
        if (spent > 0) console.log(`${kind} ${(spent / showSeconds).toFixed(3)}`);
  } finally {
    await close();
    await new Promise((resolve) => server.close(resolve));
  }
}

Main();
