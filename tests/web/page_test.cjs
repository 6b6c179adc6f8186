// The web page in headless Chromium: first frame, a whole game by real pointer events, phone sizes
// and taps, the console, idle wake-ups and an offline reload. Usage: node page_test.cjs PAGE_DIR
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { PNG } = require('pngjs');
const browser = require('./browser.cjs');

const ROOT = path.resolve(__dirname, '../..');
const site = path.resolve(process.argv[2] || path.join(ROOT, 'build/web'));

// --- The game's geometry and pictures ----------------------------------------------------------

// Window pixels from the table written from the game's own layout: NAME=n or NAME=(n n ...).
const LAYOUT = Object.fromEntries(
  fs.readFileSync(path.join(ROOT, 'tests/layout.env'), 'utf8')
    .split('\n')
    .filter((line) => /^[A-Z_]+=[(\d]/.test(line))
    .map((line) => {
      const [name, value] = line.split('=');
      const numbers = value.replace(/[()]/g, '').trim().split(/\s+/).map(Number);
      return [name, value.startsWith('(') ? numbers : numbers[0]];
    }),
);
const cell = (row, column) => ({ x: LAYOUT.CELL_X[column], y: LAYOUT.CELL_Y[row] });
const BUTTON = {
  colour: LAYOUT.COLOUR_TOP,
  neutral: LAYOUT.NEUTRAL_TOP,
  remove: LAYOUT.REMOVE_TOP,
  endTurn: LAYOUT.END_TURN_TOP,
};
const buttonCentre = (top) => ({
  x: LAYOUT.BUTTON_LEFT + LAYOUT.BUTTON_WIDTH / 2,
  y: top + LAYOUT.BUTTON_HEIGHT / 2,
});
const rectangleLine = (top) =>
  `(${LAYOUT.BUTTON_LEFT}, ${top}, ${LAYOUT.BUTTON_WIDTH}, ${LAYOUT.BUTTON_HEIGHT})`;

const picture = (name) => PNG.sync.read(fs.readFileSync(path.join(ROOT, 'images', name)));
const PICTURES = {
  black: picture('BlackGoStone.png'),
  white: picture('WhiteGoStone.png'),
  red: picture('RedGoStone.png'),
  BlackButton: picture('BlackButton.png'),
  WhiteButton: picture('WhiteButton.png'),
  OutOfMoves: picture('OutOfMoves.png'),
  BlackWins: picture('BlackWins.png'),
};

// Does the frame show this picture with its top-left corner at (left, top)? Its opaque pixels are
// copied unchanged, so they must match exactly; translucent ones depend on what lies beneath.
function shows(frame, image, left, top) {
  let opaque = 0;
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      const i = (y * image.width + x) * 4;
      if (image.data[i + 3] !== 255) continue;
      opaque += 1;
      const j = ((top + y) * browser.WIDTH + (left + x)) * 4;
      for (let c = 0; c < 3; c++) {
        if (frame.data[j + c] !== image.data[i + c]) return false;
      }
    }
  }
  return opaque > 0;
}

// Equal pixels of two frames within a rectangle.
function sameRegion(a, b, left, top, width, height) {
  for (let y = top; y < top + height; y++) {
    for (let x = left; x < left + width; x++) {
      const i = (y * browser.WIDTH + x) * 4;
      for (let c = 0; c < 3; c++) {
        if (a.data[i + c] !== b.data[i + c]) return false;
      }
    }
  }
  return true;
}

// What a cell shows: a stone's colour, "bare" when it looks as in the first frame, or "?".
function cellShows(frame, firstFrame, row, column) {
  const { x, y } = cell(row, column);
  for (const colour of ['black', 'white', 'red']) {
    if (shows(frame, PICTURES[colour], x - 50, y - 50)) return colour;
  }
  return sameRegion(frame, firstFrame, x - 50, y - 50, 100, 100) ? 'bare' : '?';
}

function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

function expectTrue(condition, what) {
  if (!condition) throw new Error(what);
}

// --- Driving the page --------------------------------------------------------------------------

// Presses game pixel (x, y) with the mouse, or with a tap, and waits for the frame it causes.
async function press(page, point, how = 'mouse') {
  const before = await browser.frames(page);
  const at = await browser.pagePoint(page, point.x, point.y);
  if (how === 'tap') {
    await page.touchscreen.tap(at.x, at.y);
  } else {
    await page.mouse.click(at.x, at.y);
  }
  await browser.waitForFrames(page, before + 1, 5000);
}

// Watches a page for everything that must not happen: failed requests, errors, stray output.
function watch(page) {
  const seen = { console: [], problems: [] };
  page.on('console', (message) => {
    if (message.type() === 'log') {
      seen.console.push(message.text());
    } else {
      seen.problems.push(`console ${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => seen.problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => seen.problems.push(
    `request failed: ${request.url()} ${request.failure() && request.failure().errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) {
      seen.problems.push(`HTTP ${response.status()}: ${response.url()}`);
    }
  });
  return seen;
}

async function firstFrameOf(page) {
  await browser.waitForFrames(page, 1);
  return browser.canvasPixels(page);
}

// --- The tests ---------------------------------------------------------------------------------

const results = [];
async function test(name, body) {
  try {
    await body();
    results.push(true);
    console.log(`ok: ${name}`);
  } catch (error) {
    results.push(false);
    console.log(`FAILED: ${name}\n  ${String(error.stack || error).split('\n').join('\n  ')}`);
  }
}

async function main() {
  for (const file of ['index.html', 'quillane.js', 'quillane.wasm', 'quillane.data', 'sw.js']) {
    if (!fs.existsSync(path.join(site, file))) {
      throw new Error(`no ${file} in ${site}: build it first`);
    }
  }
  // Headless Chromium fetches neither the manifest's icons nor every icon link: check that each
  // file the page, its manifest and its service worker name is in the folder.
  await test('every file the page names is in the folder', async () => {
    const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
    const manifest = JSON.parse(fs.readFileSync(path.join(site, 'manifest.webmanifest'), 'utf8'));
    const worker = fs.readFileSync(path.join(site, 'sw.js'), 'utf8');
    const named = [
      ...[...html.matchAll(/(?:href|src)="([^"?#][^"]*)"/g)].map((m) => m[1])
        .filter((f) => f !== './'),
      ...manifest.icons.map((icon) => icon.src),
      ...[...worker.matchAll(/^ {2}'([^']+)',$/gm)].map((m) => m[1]).filter((f) => f !== './'),
      'sw.js',
    ];
    expectTrue(named.length > 15, `only ${named.length} files named`);
    const missing = named.filter((file) => !fs.existsSync(path.join(site, file)));
    expectEqual(missing, [], 'missing files');
    expectEqual([manifest.name, manifest.start_url, manifest.display],
      ['Quillane', './', 'standalone'], 'manifest');
  });

  const server = await browser.serve(site);
  const chromium = await browser.launch();
  try {
    const context = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
    const page = await browser.newPage(context);
    const seen = watch(page);
    await page.goto(server.url);
    let firstFrame = null;

    await test('the first frame is the desktop\'s first frame', async () => {
      firstFrame = await firstFrameOf(page);
      expectEqual(await page.title(), 'Quillane', 'title');
      expectEqual([firstFrame.width, firstFrame.height], [750, 500], 'canvas size');
      const desktop = PNG.sync.read(fs.readFileSync(path.join(ROOT, 'docs/first-frame.png')));
      // The panel's pictures are PNGs, decoded alike everywhere: exactly equal. The wood is a
      // JPEG, and the browser build decodes it with stb_image rather than libjpeg: off by one or
      // two here and there.
      expectTrue(sameRegion(firstFrame, desktop, 0, 0, 250, 500), 'the button panel differs');
      let differing = 0;
      let largest = 0;
      for (let i = 0; i < firstFrame.data.length; i += 4) {
        let d = 0;
        for (let c = 0; c < 3; c++) {
          d = Math.max(d, Math.abs(firstFrame.data[i + c] - desktop.data[i + c]));
        }
        if (d > 0) differing += 1;
        largest = Math.max(largest, d);
      }
      expectTrue(largest <= 4, `a pixel differs by ${largest}`);
      expectTrue(differing <= 0.02 * 750 * 500, `${differing} pixels differ`);
    });

    await test('an idle page asks for no timer, animation frame or message', async () => {
      await page.waitForTimeout(300);  // the service worker's registration settles
      const before = await page.evaluate(() => ({ ...window.quillaneTest }));
      await page.waitForTimeout(1500);
      const after = await page.evaluate(() => ({ ...window.quillaneTest }));
      expectEqual(after.wakeups - before.wakeups, 0, 'wake-ups while idle');
      expectEqual(after.frames - before.frames, 0, 'frames while idle');
    });

    await test('a game by mouse: placing, covering, removing, a win, a new game', async () => {
      const expected = [];
      const endTurn = async () => {
        await press(page, buttonCentre(BUTTON.endTurn));
        expected.push(rectangleLine(BUTTON.endTurn), 'end turn');
      };
      const board = async () => {
        const frame = await browser.canvasPixels(page);
        return { frame, at: (r, c) => cellShows(frame, firstFrame, r, c) };
      };
      // Black: its stone, then a red one; a third press only shows that the moves are used up.
      await press(page, cell(0, 0));
      await press(page, cell(1, 0));
      await press(page, cell(2, 0));
      let now = await board();
      expectTrue(shows(now.frame, PICTURES.OutOfMoves, LAYOUT.OVERLAY_LEFT, LAYOUT.OVERLAY_TOP), 'no out-of-moves notice');
      await endTurn();
      now = await board();
      expectEqual([now.at(0, 0), now.at(1, 0), now.at(2, 0)], ['black', 'red', 'bare'], 'turn 1');
      expectTrue(shows(now.frame, PICTURES.WhiteButton, LAYOUT.BUTTON_LEFT, BUTTON.colour), 'white is not to move');
      // White: a stone, and a red one covering black's.
      await press(page, cell(3, 3));
      await press(page, cell(0, 0));
      now = await board();
      expectEqual([now.at(3, 3), now.at(0, 0)], ['white', 'red'], 'turn 2');
      await endTurn();
      // Black takes two tops off: black shows again at (0, 0), (1, 0) is bare.
      await press(page, buttonCentre(BUTTON.remove));
      expected.push(rectangleLine(BUTTON.remove), 'remove');
      await press(page, cell(0, 0));
      await press(page, cell(1, 0));
      now = await board();
      expectEqual([now.at(0, 0), now.at(1, 0)], ['black', 'bare'], 'turn 3');
      await endTurn();
      await endTurn();  // white passes
      // Black: three red stones.
      await press(page, buttonCentre(BUTTON.neutral));
      expected.push(rectangleLine(BUTTON.neutral), 'neutral');
      for (const c of [0, 1, 2]) await press(page, cell(3, c));
      now = await board();
      expectEqual([0, 1, 2].map((c) => now.at(3, c)), ['red', 'red', 'red'], 'turn 5');
      await endTurn();
      await endTurn();
      // Black fills the top row, white passing, and wins.
      for (const c of [1, 2]) {
        await press(page, cell(0, c));
        await press(page, cell(2, c));
        await endTurn();
        await endTurn();
      }
      await press(page, cell(0, 3));
      now = await board();
      expectTrue(shows(now.frame, PICTURES.BlackWins, LAYOUT.OVERLAY_LEFT, LAYOUT.OVERLAY_TOP), 'no end screen for black');
      // On the desktop this press would end the program; here a new game starts. Presses pass
      // while the end screen is new.
      await page.waitForTimeout(LAYOUT.END_SCREEN_WAIT_MS + 100);
      await press(page, { x: 400, y: 300 });
      now = await board();
      expectTrue(sameRegion(now.frame, firstFrame, 0, 0, 750, 500), 'not a new first frame');
      await press(page, cell(1, 1));
      now = await board();
      expectEqual(now.at(1, 1), 'black', 'the new game\'s first stone');
      await endTurn();
      expectEqual(seen.console, expected, 'console lines');
    });

    await test('presses land on their cells after resizing to a phone', async () => {
      await page.setViewportSize({ width: 390, height: 844 });
      const box = await page.locator('#canvas').boundingBox();
      expectTrue(Math.abs(box.width - 390) < 1 && Math.abs(box.height - 260) < 1,
        `the frame is ${box.width} × ${box.height}`);
      // White is to move in the new game: its stone, a red one.
      await press(page, cell(3, 0));
      await press(page, cell(0, 3));
      const frame = await browser.canvasPixels(page);
      expectEqual([cellShows(frame, firstFrame, 3, 0), cellShows(frame, firstFrame, 0, 3),
        cellShows(frame, firstFrame, 2, 0)], ['white', 'red', 'bare'], 'cells');
    });

    // The page's address asks for a computer opponent as the desktop's command line does.
    await test('the computer plays White when the address asks, then waits for Black', async () => {
      const context = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
      const page = await browser.newPage(context);
      const computerSeen = watch(page);
      await page.goto(`${server.url}?computer=white&level=hard&seed=1`);
      await firstFrameOf(page);
      await press(page, cell(1, 1));
      await press(page, cell(2, 2));
      await press(page, buttonCentre(BUTTON.endTurn));
      // Its presses come every 0.4 s, the last one End turn.
      const endTurns = () => computerSeen.console.filter((line) => line === 'end turn').length;
      for (let waited = 0; endTurns() < 2; waited += 100) {
        expectTrue(waited < 20000, `the computer did not end its turn: ${computerSeen.console}`);
        await page.waitForTimeout(100);
      }
      const before = await page.evaluate(() => ({ ...window.quillaneTest }));
      await page.waitForTimeout(1500);
      const after = await page.evaluate(() => ({ ...window.quillaneTest }));
      expectEqual(after.wakeups - before.wakeups, 0, 'wake-ups while Black thinks');
      const frame = await browser.canvasPixels(page);
      expectTrue(shows(frame, PICTURES.BlackButton, LAYOUT.BUTTON_LEFT, BUTTON.colour), 'black is not to move');
      const rows = [0, 1, 2, 3];
      const tops = rows.flatMap((r) => rows.map((c) => cellShows(frame, firstFrame, r, c)));
      expectTrue(tops.includes('white'), `no white stone on the board: ${tops}`);
      expectEqual(await page.textContent('#opponent'), 'The computer plays White. Two players',
        'the line below the frame');
      expectEqual(computerSeen.problems, [], 'problems');

      await page.goto(`${server.url}?computer=green`);
      await page.waitForFunction(() => /green/.test(document.getElementById('help').textContent));
      expectEqual(await page.textContent('#help'), 'quillane: the page\'s address asks for what ' +
        'cannot be: --computer takes black or white, not green', 'the refusal');
      await context.close();
    });

    await test('with the network cut the service worker serves the page, which plays', async () => {
      await page.setViewportSize({ width: 1000, height: 750 });
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
      await server.stop();
      await context.setOffline(true);
      await page.reload();
      const frame = await firstFrameOf(page);
      expectTrue(sameRegion(frame, firstFrame, 0, 0, 750, 500), 'another first frame offline');
      await press(page, cell(2, 2));
      const frame2 = await browser.canvasPixels(page);
      expectEqual(cellShows(frame2, firstFrame, 2, 2), 'black', 'a press');
    });

    await test('no request failed and nothing was reported', async () => {
      expectEqual(seen.problems, [], 'problems');
    });
    await context.close();

    // A phone held sideways, played with taps: each tap is exactly one press.
    await test('taps on a touch screen are presses, one each', async () => {
      const phone = await chromium.newContext({
        viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
      });
      const tapped = await browser.newPage(phone);
      const tapSeen = watch(tapped);
      const local = await browser.serve(site);
      try {
        await tapped.goto(local.url);
        await firstFrameOf(tapped);
        await press(tapped, cell(1, 2), 'tap');
        await press(tapped, cell(2, 1), 'tap');
        await press(tapped, cell(2, 3), 'tap');  // the turn's moves are used up
        let frame = await browser.canvasPixels(tapped);
        expectTrue(shows(frame, PICTURES.OutOfMoves, LAYOUT.OVERLAY_LEFT, LAYOUT.OVERLAY_TOP), 'no out-of-moves notice');
        await press(tapped, buttonCentre(BUTTON.endTurn), 'tap');
        frame = await browser.canvasPixels(tapped);
        expectEqual([cellShows(frame, firstFrame, 1, 2), cellShows(frame, firstFrame, 2, 1),
          cellShows(frame, firstFrame, 2, 3)], ['black', 'red', 'bare'], 'cells');
        expectEqual(tapSeen.console, [rectangleLine(BUTTON.endTurn), 'end turn'], 'console lines');
        expectEqual(tapSeen.problems, [], 'problems');
      } finally {
        await phone.close();
        await local.stop();
      }
    });

    // A folder copied to a server without its pictures: the page says so where the frame's line is.
    await test('a page whose pictures did not arrive says why', async () => {
      const broken = fs.mkdtempSync(path.join(os.tmpdir(), 'quillane-web-'));
      const local = { stop: async () => {} };
      try {
        fs.cpSync(site, broken, { recursive: true });
        fs.rmSync(path.join(broken, 'quillane.data'));
        Object.assign(local, await browser.serve(broken));
        const context = await chromium.newContext();
        const page = await browser.newPage(context);
        await page.goto(local.url);
        await page.waitForFunction(
          () => /quillane\.data/.test(document.getElementById('help').textContent));
        expectEqual(await browser.frames(page), 0, 'frames drawn');
        await context.close();
      } finally {
        await local.stop();
        fs.rmSync(broken, { recursive: true, force: true });
      }
    });
  } finally {
    await chromium.close();
    await server.stop();
  }
}

main()
  .catch((error) => {
    results.push(false);
    console.log(`FAILED: ${error.stack || error}`);
  })
  .finally(() => {
    const passed = results.filter((ok) => ok).length;
    console.log(`${passed} passed, ${results.length - passed} failed`);
    process.exit(results.length > 0 && passed === results.length ? 0 : 1);
  });
