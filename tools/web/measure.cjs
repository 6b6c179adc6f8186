// Times the web page's load to its first frame beside the bare SDL2 page, and its idle CPU, in
// headless Chromium; and weighs a first visit. Usage: node measure.cjs GAME_DIR BARE_DIR [LOADS]
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const browser = require('../../tests/web/browser.cjs');

const [gameDir, bareDir] = process.argv.slice(2, 4);
const loads = Number(process.argv[4] || 40);
const IDLE_SECONDS = 5;
const SETTLE_SECONDS = 1;
const TICKS_PER_SECOND = 100;  // USER_HZ on Linux

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// utime + stime of a process, in clock ticks. The command name may hold blanks; the fields after
// its closing parenthesis don't.
function cpuTicks(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

// The renderer processes among this script's descendants, the browser's children (a page, and its
// service worker, run in one of them).
function renderers() {
  const parent = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch (error) {
      // gone meanwhile
    }
  }
  const descends = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p)) if (p === process.pid) return true;
    return false;
  };
  return [...parent.keys()].filter((pid) => {
    if (!descends(pid)) return false;
    try {
      return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
    } catch (error) {
      return false;
    }
  });
}

// One first visit: a new browser profile, so nothing is cached and no service worker runs.
// Yields the time from navigation start to the first frame on the canvas, in milliseconds.
async function loadOnce(chromium, url) {
  const context = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
  const page = await browser.newPage(context);
  await page.goto(url);
  await browser.waitForFrames(page, 1);
  const ms = await page.evaluate(() => window.quillaneTest.firstFrameAt);
  await context.close();
  return ms;
}

// CPU of the renderer processes over IDLE_SECONDS, once the page has drawn and settled, in % of
// one core.
async function idleOnce(url) {
  const chromium = await browser.launch();
  try {
    const context = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
    const page = await browser.newPage(context);
    await page.goto(url);
    await browser.waitForFrames(page, 1);
    await page.waitForTimeout(SETTLE_SECONDS * 1000);
    const pids = renderers();
    const before = pids.reduce((sum, pid) => sum + cpuTicks(pid), 0);
    await new Promise((done) => setTimeout(done, IDLE_SECONDS * 1000));
    const after = pids.reduce((sum, pid) => sum + cpuTicks(pid), 0);
    return (100 * (after - before)) / (TICKS_PER_SECOND * IDLE_SECONDS);
  } finally {
    await chromium.close();
  }
}

// Everything a first visit fetches, its service worker's filling of the cache included, weighed
// as a server that compresses would send it (gzip -9). Yields [[path, bytes]] in request order.
async function firstVisit(folder) {
  const server = await browser.serve(folder);
  const chromium = await browser.launch();
  try {
    const context = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
    const page = await browser.newPage(context);
    await page.goto(server.url);
    await browser.waitForFrames(page, 1);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await page.waitForTimeout(SETTLE_SECONDS * 1000);
    return server.requests.filter((request) => request.status === 200).map((request) => {
      const file = path.join(folder, decodeURIComponent(new URL(request.path, server.url)
        .pathname).replace(/\/$/, '/index.html'));
      return [request.path, zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length];
    });
  } finally {
    await chromium.close();
    await server.stop();
  }
}

async function main() {
  const fetched = await firstVisit(gameDir);
  const total = fetched.reduce((sum, [, bytes]) => sum + bytes, 0);
  console.log(`a first visit fetches ${fetched.length} files, ${total} bytes gzipped:`);
  console.log(`  ${fetched.map(([file, bytes]) => `${file} ${bytes}`).join(', ')}`);
  const game = await browser.serve(gameDir);
  const bare = await browser.serve(bareDir);
  try {
    const chromium = await browser.launch();
    const times = { game: [], bare: [] };
    try {
      await loadOnce(chromium, game.url);  // warms the disk cache and Chromium's own start-up
      await loadOnce(chromium, bare.url);
      for (let i = 0; i < loads; i++) {
        times.game.push(await loadOnce(chromium, game.url));
        times.bare.push(await loadOnce(chromium, bare.url));
      }
    } finally {
      await chromium.close();
    }
    const idle = { game: [], bare: [] };
    for (let i = 0; i < 3; i++) {
      idle.game.push(await idleOnce(game.url));
      idle.bare.push(await idleOnce(bare.url));
    }
    const g = median(times.game);
    const b = median(times.bare);
    console.log(`load to first frame, median of ${loads} first visits (ms): ` +
      `page ${g.toFixed(0)}, bare ${b.toFixed(0)}, ` +
      `page ÷ bare ${(g / b).toFixed(2)} (goal ≤ 1.2)`);
    console.log(`  fastest: page ${Math.min(...times.game).toFixed(0)}, ` +
      `bare ${Math.min(...times.bare).toFixed(0)}`);
    console.log(`  page: ${times.game.map((t) => t.toFixed(0)).join(' ')}`);
    console.log(`  bare: ${times.bare.map((t) => t.toFixed(0)).join(' ')}`);
    console.log(`idle CPU of the renderer over ${IDLE_SECONDS} s, % of one core (3 runs): ` +
      `page ${idle.game.map((p) => p.toFixed(1)).join(' ')}, ` +
      `bare ${idle.bare.map((p) => p.toFixed(1)).join(' ')} (goal ≤ 0.3 for the page)`);
  } finally {
    await game.stop();
    await bare.stop();
  }
}

main().catch((error) => {
  console.error(error.stack || error);
  process.exit(1);
});
