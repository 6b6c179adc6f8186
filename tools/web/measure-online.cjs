// Measures the page's online play in headless Chromium (tools/measure-web-online): the time from a
// press on one page to the frame that shows it on the other, through a nats-server and referee on
// loopback, and what the page fetches before and after online play is chosen.
// Usage: node measure-online.cjs PAGE_DIR WS_URL TURNS
'use strict';

const path = require('path');
const browser = require(path.join(__dirname, '../../tests/web/browser.cjs'));

const [site, ws, turnsText] = process.argv.slice(2);
const TURNS = Number(turnsText || 100);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every frame the page presents, by the clock all pages share.
function frameTimes() {
  window.quillaneFrames = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    const result = put.apply(this, args);
    window.quillaneFrames.push(performance.timeOrigin + performance.now());
    return result;
  };
}

async function frames(page) {
  return page.evaluate(() => window.quillaneFrames.length);
}

async function main() {
  const server = await browser.serve(site);
  const chromium = await browser.launch();
  try {
    const fetched = [];
    const hostContext = await chromium.newContext();
    await hostContext.addInitScript(frameTimes);
    const host = await hostContext.newPage();
    host.on('response', (response) => fetched.push(response.url()));
    await host.goto(server.url);
    await host.waitForFunction(() => window.quillaneFrames.length > 0);
    // Online play's own files: the client and the online part of the program.
    const onlineFiles = () => fetched.filter((url) => /online\.js$|deferred\.wasm$/.test(url))
      .map((url) => path.basename(new URL(url).pathname));
    const before = onlineFiles();
    await host.goto(`${server.url}?host&server=${encodeURIComponent(ws)}`);
    await host.waitForSelector('#invite-code', { timeout: 15000 });
    const after = onlineFiles();
    console.log(`online play's files fetched before it was chosen: ${before.join(', ') || 'none'}; ` +
      `after: ${after.join(', ') || 'none'}`);
    const code = (await host.textContent('#invite-code')).trim();

    const guestContext = await chromium.newContext();
    await guestContext.addInitScript(frameTimes);
    const guest = await guestContext.newPage();
    await guest.goto(`${server.url}?join=${code}&server=${encodeURIComponent(ws)}`);
    await guest.waitForFunction(() => /You play White/.test(
      document.getElementById('online').textContent), null, { timeout: 15000 });
    await sleep(500);

    // Both stack their stones on one cell, so no line is ever made: each turn is a stone and End
    // turn, each timed from the press to the other page's frame.
    const LAYOUT = { cell: { x: 312, y: 62 }, end: { x: 125, y: 450 } };
    const samples = [];
    for (let turn = 0; turn < TURNS; turn++) {
      const [mover, other] = turn % 2 === 0 ? [host, guest] : [guest, host];
      for (const point of [LAYOUT.cell, LAYOUT.end]) {
        const seen = await frames(other);
        const at = await browser.pagePoint(mover, point.x, point.y);
        const pressed = await mover.evaluate(() => performance.timeOrigin + performance.now());
        await mover.mouse.click(at.x, at.y);
        try {
          await other.waitForFunction((n) => window.quillaneFrames.length > n, seen,
            { timeout: 3000, polling: 5 });
        } catch (error) {
          console.log(`turn ${turn + 1}: no frame on the other page; stopping`);
          turn = TURNS;
          break;
        }
        const shown = await other.evaluate((n) => window.quillaneFrames[n], seen);
        samples.push(shown - pressed);
      }
    }
    samples.sort((a, b) => a - b);
    const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
    console.log(`press to the other page's frame, ${samples.length} presses: ` +
      `p50 ${at(0.5).toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms, max ${at(1).toFixed(1)} ms`);
  } finally {
    await chromium.close();
    await server.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
