// The web page in headless Chromium: first frame, a whole game by real pointer events with its
// status line, phone sizes and taps, the layout at many sizes, keys, bad addresses, the console,
// idle wake-ups, an offline reload and an update.
// Usage: node page_test.cjs PAGE_DIR PAGE_PICTURES_DIR
'use strict';

const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { PNG } = require('pngjs');
const browser = require('./browser.cjs');

const ROOT = path.resolve(__dirname, '../..');
const site = path.resolve(process.argv[2] || path.join(ROOT, 'build/web'));
// The pictures as the page has them, made smaller at build time.
const pictures = path.resolve(process.argv[3] || path.join(ROOT, 'build/web-cmake/page-images'));

// --- The game's geometry and pictures ----------------------------------------------------------

const { LAYOUT, cell } = browser;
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

const picture = (name) => PNG.sync.read(fs.readFileSync(path.join(pictures, name)));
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

// Runs in the page before its scripts: every text the live regions take, in order, as a screen
// reader is handed them (#status: the moves, #said: what a key answers, #online-news).
function liveRegionHooks() {
  window.quillaneSaid = [];
  document.addEventListener('DOMContentLoaded', () => {
    for (const id of ['status', 'said', 'online-news']) {
      const region = document.getElementById(id);
      if (!region) continue;
      new MutationObserver(() => {
        window.quillaneSaid.push(`${id}: ${region.textContent.replace(/\u00a0$/, '')}`);
      }).observe(region, { childList: true, characterData: true, subtree: true });
    }
  });
}

async function liveTexts(page, id) {
  return (await page.evaluate(() => window.quillaneSaid))
    .filter((line) => line.startsWith(`${id}: `)).map((line) => line.slice(id.length + 2));
}

// Waits (bounded) until live region `id` has said text matching `pattern`; yields it.
async function liveSays(page, id, pattern, what) {
  for (let waited = 0; ; waited += 50) {
    const said = (await liveTexts(page, id)).filter((text) => pattern.test(text));
    if (said.length > 0) return said[said.length - 1];
    if (waited > 10000) {
      throw new Error(`${what}: ${id} never said ${pattern}; it said ${JSON.stringify(
        await liveTexts(page, id))}`);
    }
    await page.waitForTimeout(50);
  }
}

// WCAG's contrast ratio of two sRGB colours.
function contrast(a, b) {
  const luminance = ([r, g, bl]) => {
    const [R, G, B] = [r, g, bl].map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * R + 0.7152 * G + 0.0722 * B;
  };
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

// --- The tests ---------------------------------------------------------------------------------

const { test, results } = browser.testRunner();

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
      ...[...worker.matchAll(/^ {2}\['([^']+)', '[0-9a-f]{64}'\],$/gm)].map((m) => m[1])
        .filter((f) => f !== './'),
      'sw.js',
    ];
    expectTrue(named.length > 10, `only ${named.length} files named`);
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
      // The page's pictures are the desktop's made smaller: PNGs with a palette, the wood a JPEG
      // of lower quality, decoded by stb_image rather than libjpeg. Close, not equal: a colour
      // off by a few steps here and there, never a picture missing or misplaced.
      const off = [];
      let sum = 0;
      for (let i = 0; i < firstFrame.data.length; i += 4) {
        let d = 0;
        for (let c = 0; c < 3; c++) {
          d = Math.max(d, Math.abs(firstFrame.data[i + c] - desktop.data[i + c]));
        }
        off.push(d);
        sum += d;
      }
      off.sort((a, b) => a - b);
      const mean = sum / off.length;
      const at99 = off[Math.floor(off.length * 0.99)];
      console.log(`  first frame against the desktop's: mean ${mean.toFixed(2)}, 99 % within ` +
        `${at99}, largest ${off[off.length - 1]}`);
      expectTrue(mean <= 3, `pixels differ by ${mean} on average`);
      expectTrue(at99 <= 16, `1 % of the pixels differ by more than ${at99}`);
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
      // The status line under the frame says it in words, for a screen reader among others.
      expectEqual(await page.getAttribute('#status', 'role'), 'status', 'the status line\'s role');
      expectTrue((await page.getAttribute('#canvas', 'aria-label')).length > 20, 'no text alternative');
      expectEqual(await page.textContent('#status'),
        'Black to move, own stone next, 2 moves left.', 'the status line at the start');
      // Black: its stone, then a red one; a third press only shows that the moves are used up.
      await press(page, cell(0, 0));
      expectEqual(await page.textContent('#status'),
        'Black placed a stone on a1. Black to move, red stone next, 1 move left.', 'status');
      await press(page, cell(1, 0));
      await press(page, cell(2, 0));
      let now = await board();
      expectTrue(shows(now.frame, PICTURES.OutOfMoves, LAYOUT.OVERLAY_LEFT, LAYOUT.OVERLAY_TOP), 'no out-of-moves notice');
      expectEqual(await page.textContent('#status'),
        'Nothing placed. Black to move, no moves left: press End turn.', 'status');
      await endTurn();
      expectEqual(await page.textContent('#status'),
        'Black ended the turn. White to move, own stone next, 2 moves left.', 'status');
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
      expectEqual(await page.textContent('#status'), 'Black took the top off a1 (red), ' +
        'uncovering black. Black to move, taking tops off, 1 move left.', 'status');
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
      expectEqual(await page.textContent('#status'), 'Black placed a stone on d1. Black wins. ' +
        'Press the board for a new game.', 'status');
      // On the desktop this press would end the program; here a new game starts. Presses pass
      // while the end screen is new.
      await page.waitForTimeout(LAYOUT.END_SCREEN_WAIT_MS + 100);
      await press(page, { x: 400, y: 300 });
      now = await board();
      expectTrue(sameRegion(now.frame, firstFrame, 0, 0, 750, 500), 'not a new first frame');
      expectEqual(await page.textContent('#status'),
        'New game. Black to move, own stone next, 2 moves left.', 'the status line of a new game');
      await press(page, cell(1, 1));
      now = await board();
      expectEqual(now.at(1, 1), 'black', 'the new game\'s first stone');
      await endTurn();
      expectEqual(seen.console, expected, 'console lines');
    });

    await test('presses land on their cells after resizing to a phone', async () => {
      await page.setViewportSize({ width: 390, height: 844 });
      // Upright, the board alone fills the window's width.
      const box = await page.locator('#frame').boundingBox();
      expectTrue(Math.abs(box.width - 390) < 1 && Math.abs(box.height - 390) < 1,
        `the board is ${box.width} × ${box.height}`);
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

      await context.close();
    });

    // The Hint button, and H on the board, show what the other side could win next turn and a
    // turn that stops it: in the status line, and on the board by a stroke through the line and
    // rings around what to press. Nothing is pressed; the next press takes the hint away.
    await test('hints: the button and H show the threat and a turn that stops it', async () => {
      const context = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
      const page = await browser.newPage(context);
      const hintSeen = watch(page);
      await page.goto(server.url);
      const first = await firstFrameOf(page);
      expectEqual(await page.isVisible('#hint'), true, 'the Hint button');
      // Black: two stones in the top row (the colour button between them), then End turn.
      await press(page, cell(0, 0));
      await press(page, buttonCentre(BUTTON.colour));
      await press(page, cell(0, 1));
      await press(page, buttonCentre(BUTTON.endTurn));
      const before = await browser.canvasPixels(page);
      const RED = [200, 30, 30];
      const GREEN = [30, 140, 60];
      const at = (frame, x, y) => {
        const i = (y * browser.WIDTH + x) * 4;
        return [frame.data[i], frame.data[i + 1], frame.data[i + 2]];
      };
      const a1 = cell(0, 0);
      const b1 = cell(0, 1);
      const between = { x: Math.round((a1.x + b1.x) / 2), y: Math.round(a1.y) };
      const ringLeftOfA1 = { x: Math.round(a1.x) - 52, y: Math.round(a1.y) + 20 };
      const endTurnRing = { x: LAYOUT.BUTTON_LEFT + 60, y: BUTTON.endTurn - 6 };
      const words = 'Black can win next turn on row 1. To stop it: put a white stone on a1, ' +
        'then press End turn.';
      const expectHint = async (how) => {
        const frame = await browser.canvasPixels(page);
        expectEqual(await page.textContent('#status'), words, `${how}: the status line`);
        expectEqual(at(frame, between.x, between.y), RED, `${how}: the stroke through row 1`);
        expectEqual(at(frame, ringLeftOfA1.x, ringLeftOfA1.y), GREEN, `${how}: the ring on a1`);
        expectEqual(at(frame, endTurnRing.x, endTurnRing.y), GREEN, `${how}: the ring on End turn`);
        // Nothing was pressed: the stones are as they were, below the stroke and inside the rings.
        for (const c of [a1, b1]) {
          expectTrue(sameRegion(frame, before, Math.round(c.x) - 30, Math.round(c.y) + 8, 60, 22),
            `${how}: the stone at ${c.x},${c.y}`);
        }
      };
      let frames = await browser.frames(page);
      await page.click('#hint');
      await browser.waitForFrames(page, frames + 1, 5000);
      await expectHint('the button');
      // The next press is the game's, and the hint goes: White's stone on a1.
      await press(page, cell(0, 0));
      let now = await browser.canvasPixels(page);
      expectEqual(await page.textContent('#status'),
        'White placed a stone on a1, covering a black stone. White to move, red stone next, 1 move left.',
        'the status line after the press');
      expectTrue(sameRegion(now, before, 0, 0, 250, 500), 'the panel after the hint went');
      expectEqual(cellShows(now, first, 0, 0), 'white', 'the press itself');
      // H on the board: the hint again, for the rest of White's turn; H once more hides it.
      await page.locator('#canvas').focus();
      frames = await browser.frames(page);
      await page.keyboard.press('h');
      await browser.waitForFrames(page, frames + 1, 5000);
      now = await browser.canvasPixels(page);
      expectEqual(await page.textContent('#status'), 'Black cannot win next turn as the board ' +
        'stands. A turn that builds: press White to move, then put a white stone on d1, then ' +
        'press End turn.', 'H: the status line');
      const d1 = cell(0, 3);
      const ringLeftOfD1 = { x: Math.round(d1.x) - 52, y: Math.round(d1.y) + 20 };
      expectEqual(at(now, ringLeftOfD1.x, ringLeftOfD1.y), GREEN, 'H: the ring on d1');
      const hinted = now;
      frames = await browser.frames(page);
      await page.keyboard.press('h');
      await browser.waitForFrames(page, frames + 1, 5000);
      now = await browser.canvasPixels(page);
      expectTrue(!sameRegion(now, hinted, 0, 0, 750, 500), 'H again: the frame without the hint');
      expectEqual(at(now, ringLeftOfD1.x, ringLeftOfD1.y), at(before, ringLeftOfD1.x, ringLeftOfD1.y),
        'H again: the ring gone');
      expectEqual(hintSeen.console.filter((line) => line.startsWith('hint: ')).length, 2,
        'the hints on the console');
      expectEqual(hintSeen.problems, [], 'problems');
      await context.close();
    });

    // What the address asks for and the game cannot do: two people play, and the page says why.
    await test('a bad address: a two-player game, and what was not understood', async () => {
      const context = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
      const cases = [
        ['?computer=green', 'computer takes black or white, not green'],
        ['?computer=White', 'computer takes black or white, not White'],
        ['?level=hard', 'level and seed only go with computer'],
        ['?computer=white&computer=black', 'computer given twice'],
        ['?computer=white&level=easy&level=hard', 'level given twice'],
        ['?level=', 'level takes easy, medium or hard, not an empty value'],
        ['?computer=black&seed=', 'seed takes a whole number from 0 to 18446744073709551615, not ' +
          'an empty value'],
        ['?computer=<b>x</b>', 'computer takes black or white, not <b>x</b>'],
      ];
      for (const [address, problem] of cases) {
        const page = await browser.newPage(context);
        const badSeen = watch(page);
        await page.goto(server.url + address);
        await firstFrameOf(page);
        expectEqual(await page.textContent('#notice'), `The address was not understood (${problem}),` +
          ' so two people play here. Open the plain page', address);
        expectEqual(await page.getAttribute('#notice a', 'href'), './', `${address}: the link`);
        expectEqual(await page.textContent('#opponent'),
          'Play against the computer: easymediumhard', `${address}: the choices`);
        await press(page, cell(1, 1));
        await press(page, buttonCentre(BUTTON.endTurn));
        await page.waitForTimeout(600);  // a computer would have pressed by now
        expectEqual(await page.textContent('#status'),
          'Black ended the turn. White to move, own stone next, 2 moves left.', address);
        expectEqual(badSeen.problems, [], `${address}: problems`);
        await page.close();
      }
      await context.close();
    });

    // Phones upright and sideways, tablets, laptops: the frame whole in the window, nothing on top
    // of anything else, nothing wider than the window, every link a finger's height.
    await test('the layout at sizes from 320 × 480 up, on a touch screen', async () => {
      const sizes = [[320, 480], [390, 844], [568, 320], [844, 390], [480, 320], [768, 1024],
        [1024, 768], [1366, 768], [1920, 1080]];
      const failures = [];
      for (const [width, height] of sizes) {
        const phone = await chromium.newContext({
          viewport: { width, height }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
        });
        const page = await browser.newPage(phone);
        await page.goto(`${server.url}?computer=green`);  // the longest text there is
        await firstFrameOf(page);
        const seen = await page.evaluate(() => {
          const box = (element) => {
            const r = element.getBoundingClientRect();
            return { name: element.id || element.textContent.trim(), left: r.left, top: r.top,
              right: r.right, bottom: r.bottom, height: r.height };
          };
          // What shows of the frame: the canvas, or upright the board it is cut down to.
          const frame = document.getElementById('frame');
          const shown = getComputedStyle(frame).display === 'contents' ? 'canvas' : 'frame';
          const panel = document.getElementById('panel');
          return {
            blocks: [shown, 'notice', 'status', 'hint', 'help', 'opponent']
              .concat(getComputedStyle(panel).display === 'none' ? [] : ['panel'])
              .map((id) => box(document.getElementById(id))),
            links: [...document.querySelectorAll('a, button, summary, input')]
              .filter((element) => element.getClientRects().length > 0).map(box),
            pageWidth: document.documentElement.scrollWidth,
          };
        });
        const at = `${width} × ${height}`;
        const [frame] = seen.blocks;
        if (frame.left < 0 || frame.top < 0 || frame.right > width + 0.5 ||
            frame.bottom > height + 0.5) {
          failures.push(`${at}: the frame is not whole in the window: ${JSON.stringify(frame)}`);
        }
        if (frame.height < 150) failures.push(`${at}: the frame is only ${frame.height} px high`);
        if (seen.pageWidth > width) failures.push(`${at}: the page is ${seen.pageWidth} px wide`);
        for (let i = 0; i < seen.blocks.length; i++) {
          for (let j = i + 1; j < seen.blocks.length; j++) {
            const a = seen.blocks[i];
            const b = seen.blocks[j];
            const apart = a.right <= b.left + 0.5 || b.right <= a.left + 0.5 ||
              a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
            if (!apart) failures.push(`${at}: ${a.name} and ${b.name} overlap`);
          }
        }
        for (const link of seen.links) {
          if (link.height < 44) failures.push(`${at}: the link ${link.name} is ${link.height} px`);
        }
        await phone.close();
      }
      expectEqual(failures, [], 'layout');
    });

    // Tab reaches the frame and leaves it again; keys elsewhere stay the page's.
    await test('keys: Tab to the frame and on, the page\'s keys left alone', async () => {
      const context = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
      const page = await browser.newPage(context);
      await page.goto(server.url);
      await firstFrameOf(page);
      const focused = () => page.evaluate(() => document.activeElement.id ||
        document.activeElement.textContent);
      await page.keyboard.press('Tab');
      expectEqual(await focused(), 'canvas', 'the first Tab');
      await page.keyboard.press('Tab');
      expectEqual(await focused(), 'hint', 'the second Tab');
      await page.keyboard.press('Tab');
      expectEqual(await focused(), 'How to play', 'the third Tab');
      await page.evaluate(() => {
        window.quillaneKeys = [];
        window.addEventListener('keydown', (event) => window.quillaneKeys.push(event.defaultPrevented));
      });
      for (const key of ['ArrowDown', 'Space', 'PageDown']) {
        await page.keyboard.press(key);
      }
      expectEqual(await page.evaluate(() => window.quillaneKeys), [false, false, false],
        'keys held back on a link');
      await context.close();
    });

    // A game under way is not thrown away by a link without a word, by mouse or by Enter.
    await test('choosing another opponent during a game asks first', async () => {
      const context = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
      const page = await browser.newPage(context);
      await page.goto(server.url);
      await firstFrameOf(page);
      const dialogs = [];
      let answer = false;
      page.on('dialog', (dialog) => {
        dialogs.push(dialog.message());
        return answer ? dialog.accept() : dialog.dismiss();
      });
      await page.click('text=easy');  // no game yet: straight there
      await page.waitForURL(/level=easy/);
      await firstFrameOf(page);
      expectEqual(dialogs, [], 'asked with no game under way');
      await page.goto(server.url);
      await firstFrameOf(page);
      await press(page, cell(2, 2));
      await page.click('text=hard');
      await page.focus('text=medium');
      await page.keyboard.press('Enter');
      await page.waitForTimeout(300);
      expectEqual(dialogs, ['Leave the game in progress?', 'Leave the game in progress?'], 'asked');
      expectEqual(new URL(page.url()).search, '', 'the page was left');
      answer = true;
      await page.click('text=hard');
      await page.waitForURL(/level=hard/);
      await context.close();
    });

    // --- Every player: the rules learnt in the game, play by ear, phones upright ----------------

    // Chromium's own accessibility tree, as a screen reader gets it: role, name and properties.
    const axTree = async (page) => {
      const cdp = await page.context().newCDPSession(page);
      const { nodes } = await cdp.send('Accessibility.getFullAXTree');
      await cdp.detach();
      return nodes.filter((node) => !node.ignored).map((node) => ({
        role: node.role && node.role.value,
        name: node.name ? String(node.name.value).trim() : '',
        props: Object.fromEntries((node.properties || []).map((p) => [p.name, p.value.value])),
      }));
    };
    const localPage = async (address = '', viewport = { width: 1000, height: 750 },
      from = server) => {
      const context = await chromium.newContext({ viewport });
      await context.addInitScript(liveRegionHooks);
      const page = await browser.newPage(context);
      await page.goto(from.url + address);
      await firstFrameOf(page);
      return page;
    };

    await test('How to play: a panel that opens to the turns, the count and an example', async () => {
      const page = await localPage();
      const disclosure = (tree) => tree.find((node) => node.name === 'How to play');
      let found = disclosure(await axTree(page));
      expectTrue(found, 'no "How to play" in the accessibility tree');
      expectEqual([found.role, found.props.expanded, found.props.focusable],
        ['DisclosureTriangle', false, true], 'the closed panel');
      await page.click('#help summary');
      found = disclosure(await axTree(page));
      expectEqual(found.props.expanded, true, 'opened');
      const text = await page.textContent('#help');
      for (const needed of ['3 red stones', 'Remove 2 tops', 'not required', 'It also works after ' +
        'your own stone', 'Moves left', 'gives 2 more moves', 'Example', 'B reads the whole board']) {
        expectTrue(text.includes(needed), `How to play does not say "${needed}"`);
      }
      // A minute's read at most: a newcomer reads some 200 words a minute.
      const words = text.trim().split(/\s+/).length;
      expectTrue(words <= 220, `How to play is ${words} words`);
      await page.context().close();
    });

    await test('the out-of-moves notice goes when a button gives the turn moves again', async () => {
      const page = await localPage();
      for (const [row, column] of [[0, 0], [1, 1], [2, 2]]) await press(page, cell(row, column));
      let frame = await browser.canvasPixels(page);
      expectTrue(shows(frame, PICTURES.OutOfMoves, LAYOUT.OVERLAY_LEFT, LAYOUT.OVERLAY_TOP),
        'no notice after the third press');
      await press(page, buttonCentre(BUTTON.colour));
      frame = await browser.canvasPixels(page);
      expectTrue(!shows(frame, PICTURES.OutOfMoves, LAYOUT.OVERLAY_LEFT, LAYOUT.OVERLAY_TOP),
        'the notice is still up with two moves to play');
      await press(page, cell(3, 3));
      frame = await browser.canvasPixels(page);
      expectEqual(cellShows(frame, firstFrame, 3, 3), 'black', 'd4, once the notice is gone');
      await page.context().close();
    });

    await test('by ear: the ring says where it is, B reads the board, the moves are listed',
      async () => {
        const page = await localPage();
        await page.keyboard.press('Tab');
        await page.keyboard.press('ArrowDown');
        await liveSays(page, 'said', /^a1: empty\.$/, 'the first key');
        await page.keyboard.press('Enter');
        await liveSays(page, 'status', /^Black placed a stone on a1\./, 'Enter');
        await page.keyboard.press('ArrowLeft');
        await liveSays(page, 'said', /^Black to move button: your own stone, then a red one\.$/,
          'the colour button');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('Enter');
        await page.keyboard.press('ArrowUp');
        await liveSays(page, 'said', /^Black to move button: .*; locked until End turn\.$/,
          'a locked button');
        await page.keyboard.press('b');
        await liveSays(page, 'said', /^Black to move, red stone next, 3 moves left\. Row 1: a1 black; b1 empty;/,
          'B');
        // Pressed again, said again.
        const before = (await liveTexts(page, 'said')).length;
        await page.keyboard.press('b');
        await page.waitForFunction((n) => window.quillaneSaid.filter((l) => l.startsWith('said: '))
          .length > n, before, { timeout: 5000 });
        // The moves so far, latest first, as a list in the tree.
        await page.click('#moves summary');
        const items = await page.$$eval('#log li', (list) => list.map((li) => li.textContent));
        expectEqual(items, [
          'Black chose three red stones. Black to move, red stone next, 3 moves left.',
          'Black placed a stone on a1. Black to move, red stone next, 1 move left.',
        ], 'the moves so far');
        const tree = await axTree(page);
        expectTrue(tree.filter((node) => node.role === 'listitem').length >= 2, 'no list items');
        // What a key answers is a live region of its own, not a move.
        const said = tree.filter((node) => node.role === 'status');
        expectTrue(said.length >= 3 && said.every((node) => node.props.live === 'polite'),
          `live regions: ${JSON.stringify(said)}`);
        await page.context().close();
      });

    await test('by ear: the computer\'s turn said once, a press out of turn answered', async () => {
      const page = await localPage('?computer=white&level=hard&seed=3');
      await press(page, cell(1, 1));
      await press(page, cell(2, 2));
      await press(page, buttonCentre(BUTTON.endTurn));
      // At once, while the computer plays: a press does nothing, and says so.
      await press(page, cell(0, 0));
      await liveSays(page, 'said', /^Not your turn: White is playing\.$/, 'a press out of turn');
      const summary = await liveSays(page, 'status', /^White played: /, 'the computer\'s turn');
      expectTrue(/; ended the turn\. Black to move, own stone next, 2 moves left\.$/.test(summary),
        summary);
      const statuses = await liveTexts(page, 'status');
      const after = statuses.slice(statuses.findIndex((t) => t.startsWith('Black ended the turn')));
      expectEqual(after.length, 2, `what the status line said from Black's End turn on: ${after}`);
      await page.context().close();
    });

    await test('by ear: Enter on the end screen says "New game" and puts the ring on the board',
      async () => {
        const page = await localPage();
        // The ring on End turn, as it is at the end of many a game played by keys.
        await page.focus('#canvas');
        for (const key of ['ArrowDown', 'ArrowLeft', 'ArrowDown', 'ArrowDown', 'ArrowDown']) {
          await page.keyboard.press(key);
        }
        await liveSays(page, 'said', /^End turn button/, 'the ring on End turn');
        for (const column of [0, 1, 2]) {
          await press(page, cell(0, column));
          await press(page, cell(2, column));
          await press(page, buttonCentre(BUTTON.endTurn));
          await press(page, buttonCentre(BUTTON.endTurn));
        }
        await press(page, cell(0, 3));
        await liveSays(page, 'status', /Black wins/, 'the win');
        await page.waitForTimeout(LAYOUT.END_SCREEN_WAIT_MS + 100);
        await page.focus('#canvas');
        await page.keyboard.press('Enter');
        await liveSays(page, 'status', /^New game\. Black to move, own stone next, 2 moves left\. The ring is on a1\.$/,
          'the new game');
        await page.keyboard.press('Enter');
        await liveSays(page, 'status', /^Black placed a stone on a1\./, 'the second Enter');
        await page.context().close();
      });

    // Upright, the board alone at the window's width and the buttons the page's own; sideways,
    // everything in the window. Screenshots of each size are kept for a person to look at.
    await test('phones: the board full width and big buttons upright, nothing cut off sideways',
      async () => {
        const failures = [];
        for (const [width, height] of [[390, 844], [320, 480], [844, 390], [1000, 750]]) {
          const context = await chromium.newContext({ viewport: { width, height },
            deviceScaleFactor: 2, isMobile: width < 900, hasTouch: width < 900 });
          await context.addInitScript(liveRegionHooks);
          const page = await browser.newPage(context);
          await page.goto(server.url);
          await firstFrameOf(page);
          if (process.env.QUILLANE_TEST_OUT) {
            await page.screenshot({ path: path.join(process.env.QUILLANE_TEST_OUT,
              `page-${width}x${height}.png`) });
          }
          const at = `${width} × ${height}`;
          const seen = await page.evaluate(() => [...document.querySelectorAll(
            '#panel button, #words a, #words button, #words summary, #words input')]
            .filter((element) => element.getClientRects().length > 0).map((element) => {
              const r = element.getBoundingClientRect();
              return { name: element.textContent.trim() || element.id, top: r.top, bottom: r.bottom,
                left: r.left, right: r.right, height: r.height,
                font: parseFloat(getComputedStyle(element).fontSize),
                panel: element.closest('#panel') !== null };
            }));
          if (width < height) {
            const board = await page.locator('#frame').boundingBox();
            if (Math.abs(board.width - width) > 1) failures.push(`${at}: the board is ${board.width} wide`);
            const buttons = seen.filter((b) => b.panel);
            if (buttons.length !== 4) failures.push(`${at}: ${buttons.length} buttons under the board`);
            for (const b of buttons) {
              if (b.height < 44) failures.push(`${at}: ${b.name} is ${b.height} px high`);
              if (b.font < 14) failures.push(`${at}: ${b.name}'s words are ${b.font} px`);
              if (b.bottom > height || b.top < board.y + board.height - 1) {
                failures.push(`${at}: ${b.name} is not under the board in the window`);
              }
            }
            // They press the frame's buttons: End turn passes the move, and says so.
            await page.click('#panel button[data-button="3"]');
            await liveSays(page, 'status', /^Black ended the turn\./, `${at}: End turn`);
            expectEqual(await page.textContent('#panel-colour'), 'White to move', `${at}: colour`);
            await page.click('#panel button[data-button="2"]');
            await page.waitForFunction(() => document.querySelector('#panel button[data-button="1"]')
              .getAttribute('aria-disabled') === 'true', null, { timeout: 5000 });
          } else if (height < 500) {
            // Sideways, the words beside the board: none of them below the window's edge.
            for (const b of seen) {
              if (b.top < 0 || b.bottom > height + 0.5 || b.left < 0 || b.right > width + 0.5) {
                failures.push(`${at}: ${b.name} is cut off: ${JSON.stringify(b)}`);
              }
            }
          }
          await context.close();
        }
        expectEqual(failures, [], 'phones');
      });

    await test('focus: the board\'s ring 3 : 1 on the wood and 2 px wide on a small phone, the ' +
      'links\' focus unlike their border', async () => {
      const page = await localPage('', { width: 320, height: 480 });
      await page.focus('#canvas');
      const before = await browser.canvasPixels(page);
      await page.keyboard.press('ArrowDown');
      await liveSays(page, 'said', /^a1: empty\.$/, 'the ring');
      const after = await browser.canvasPixels(page);
      const ratios = [];
      for (let i = 0; i < after.data.length; i += 4) {
        const was = [before.data[i], before.data[i + 1], before.data[i + 2]];
        const now = [after.data[i], after.data[i + 1], after.data[i + 2]];
        if (was.some((v, c) => v !== now[c])) ratios.push(contrast(was, now));
      }
      ratios.sort((a, b) => a - b);
      const median = ratios[Math.floor(ratios.length / 2)];
      console.log(`  the ring: ${ratios.length} pixels, contrast with the wood beneath: lowest ` +
        `${ratios[0].toFixed(2)}, median ${median.toFixed(2)}, 10 % below ` +
        `${ratios[Math.floor(ratios.length / 10)].toFixed(2)}`);
      expectTrue(ratios[Math.floor(ratios.length / 10)] >= 3, 'a tenth of the ring under 3 : 1');
      const board = await page.locator('#frame').boundingBox();
      const cssWidth = (LAYOUT.RING_WIDTH * board.width) / LAYOUT.BOARD_SIZE;
      expectTrue(cssWidth >= 2, `the ring is ${cssWidth} CSS px wide`);
      await page.context().close();

      const links = await localPage();
      await links.focus('text=easy');
      await links.keyboard.press('Shift+Tab');
      await links.keyboard.press('Tab');  // by the keyboard, so :focus-visible holds
      const style = await links.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return { text: document.activeElement.textContent, outline: s.outlineStyle,
          width: parseFloat(s.outlineWidth), colour: s.outlineColor, border: s.borderTopColor,
          borderWidth: parseFloat(s.borderTopWidth) };
      });
      expectEqual(style.text, 'easy', 'focused');
      expectTrue(style.outline === 'solid' && style.width >= 2 * style.borderWidth &&
        style.colour !== style.border, `the link's focus: ${JSON.stringify(style)}`);
      await links.context().close();
    });

    await test('reloading a local game asks first', async () => {
      const page = await localPage();
      const dialogs = [];
      page.on('dialog', (dialog) => {
        dialogs.push(dialog.type());
        return dialog.dismiss();
      });
      await page.reload();  // no game yet: nothing to ask
      await firstFrameOf(page);
      await press(page, cell(1, 1));
      await page.reload().catch(() => {});
      await page.waitForTimeout(300);
      expectEqual(dialogs, ['beforeunload'], 'asked');
      expectEqual(cellShows(await browser.canvasPixels(page), firstFrame, 1, 1), 'black',
        'the game is still there');
      await page.context().close();
    });

    await test('a server named in the address is kept for online play; a code joins', async () => {
      const ws = 'ws://127.0.0.1:1';
      // A server of its own: the online part this fetches is none of local play's business.
      const own = await browser.serve(site);
      const page = await localPage(`?server=${encodeURIComponent(ws)}`, undefined, own);
      expectTrue(await page.isHidden('#notice'), `a notice: ${await page.textContent('#notice')}`);
      expectEqual(await page.getAttribute('text=Play a friend online', 'href'),
        `?host&server=${encodeURIComponent(ws)}`, 'Play a friend online');
      const tree = await axTree(page);
      expectTrue(tree.some((node) => node.role === 'textbox' && node.name === 'Join with a code'),
        'no "Join with a code" box in the tree');
      await page.click('#join button');
      expectEqual(await page.textContent('#join-problem'), 'Type the invite code you were sent first.',
        'an empty code');
      await page.fill('#join-code', ' KFR7-M2QX-9TJD ');
      await page.press('#join-code', 'Enter');
      await page.waitForURL(/join=/);
      expectEqual(new URL(page.url()).search,
        `?join=KFR7-M2QX-9TJD&server=${encodeURIComponent(ws)}`, 'where the code leads');
      // The invite panel is no live region: only the news of its changes is said.
      const online = await page.$eval('#online', (e) => [e.getAttribute('role'),
        e.getAttribute('aria-live')]);
      expectEqual(online, [null, null], 'the online panel');
      await liveSays(page, 'online-news', /could not start: .*no server answers there/,
        'the refusal, said');
      await page.context().close();
      await own.stop();
    });

    await test('with the network cut the service worker serves the page, which plays', async () => {
      await page.setViewportSize({ width: 1000, height: 750 });
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
      await server.stop();
      // Everything so far was local play, the worker's first visit included: none of it needs
      // the online part of the page.
      const online = server.requests.map((request) => request.path)
        .filter((file) => /online\.js|deferred\.wasm/.test(file));
      expectEqual(online, [], 'online play\'s files fetched for local play');
      await context.setOffline(true);
      await page.reload();
      const frame = await firstFrameOf(page);
      expectTrue(sameRegion(frame, firstFrame, 0, 0, 750, 500), 'another first frame offline');
      await press(page, cell(2, 2));
      const frame2 = await browser.canvasPixels(page);
      expectEqual(cellShows(frame2, firstFrame, 2, 2), 'black', 'a press');
      // The page by its file's name, with settings, as the README has it: the same page.
      await page.goto(`${server.url}index.html?computer=white&level=easy`);
      await firstFrameOf(page);
      expectEqual(await page.textContent('#opponent'), 'The computer plays White. Two players',
        'index.html offline');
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

    // A visitor who came once, with the files dated long ago as many servers date them: a new
    // build deployed under the same old dates reaches the second load after it, which says so.
    // However short the first visit after the new build: one that stays until the new build is
    // installed, and one of a second that leaves for another page at once.
    for (const visit of ['a visit that stays', 'a one-second visit']) {
    await test(`a returning visitor gets a new build by the second load, and is told (${visit})`,
      async () => {
      const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillane-update-'));
      const live = path.join(work, 'live');
      const local = { stop: async () => {} };
      try {
        // Build B: build A with another page and script, its worker written as the build does.
        const buildB = path.join(work, 'b');
        fs.cpSync(site, buildB, { recursive: true });
        fs.appendFileSync(path.join(buildB, 'quillane.js'), '\n// build B\n');
        const template = path.join(work, 'index.html.in');
        fs.writeFileSync(template, fs.readFileSync(path.join(ROOT, 'src/web/index.html.in'), 'utf8')
          .replace('<title>Quillane</title>', '<title>Quillane</title><meta name="build" content="B">'));
        const worker = fs.readFileSync(path.join(site, 'sw.js'), 'utf8');
        const listed = [...worker.matchAll(/^ {2}\['([^']+)', '[0-9a-f]{64}'\],$/gm)].map((m) => m[1])
          .filter((f) => f !== './');
        const icons = fs.readdirSync(path.join(site, 'icons')).map((f) => `icons/${f}`)
          .filter((f) => !listed.includes(f));
        const written = spawnSync('cmake', [`-DSITE=${buildB}`, `-DFILES=${listed.join(',')}`,
          `-DOTHERS=${icons.join(',')}`, `-DPAGE=${template}`,
          `-DTEMPLATE=${path.join(ROOT, 'src/web/sw.js.in')}`, '-P',
          path.join(ROOT, 'src/web/sw.cmake')], { encoding: 'utf8' });
        expectEqual(written.status, 0, `writing build B: ${written.stderr}`);
        const versionOf = (folder) => /const CACHE = '([^']+)'/
          .exec(fs.readFileSync(path.join(folder, 'sw.js'), 'utf8'))[1];
        const deploy = (folder, date) => {
          fs.rmSync(live, { recursive: true, force: true });
          fs.cpSync(folder, live, { recursive: true });
          const files = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
            entry.isDirectory() ? files(path.join(dir, entry.name)) : [path.join(dir, entry.name)]);
          for (const file of files(live)) fs.utimesSync(file, date, date);
        };
        deploy(site, new Date('2020-01-01T00:00:00Z'));
        Object.assign(local, await browser.serve(live));
        const context = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
        const page = await browser.newPage(context);
        const cachesNow = () => page.evaluate(() => caches.keys());
        const waitForCaches = async (expected) => {
          for (let waited = 0; JSON.stringify(await cachesNow()) !== JSON.stringify(expected);
            waited += 100) {
            expectTrue(waited < 20000, `caches ${await cachesNow()}, not ${expected}`);
            await page.waitForTimeout(100);
          }
        };
        await page.goto(local.url);
        await firstFrameOf(page);
        await waitForCaches([versionOf(site)]);
        // The cache is there before the worker has finished filling it and taken the page over;
        // a build deployed before then would find no worker of build A to update from.
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null &&
          navigator.serviceWorker.controller.state === 'activated', null, { timeout: 20000 });
        expectTrue(await page.isHidden('#notice'), 'a notice on the first visit');

        deploy(buildB, new Date('2020-06-01T00:00:00Z'));
        await page.goto(local.url);  // the first load after: the old build, the new one installs
        await firstFrameOf(page);
        if (visit === 'a visit that stays') {
          await waitForCaches([versionOf(buildB)]);
        } else {
          await page.waitForTimeout(1000);
          await page.goto('about:blank');
          await page.waitForTimeout(2000);
        }
        await page.goto(local.url);  // the second
        await firstFrameOf(page);
        expectEqual(await page.getAttribute('meta[name=build]', 'content'), 'B', 'the page');
        expectTrue((await page.evaluate(() => fetch('quillane.js').then((r) => r.text())))
          .endsWith('// build B\n'), 'the script is not build B\'s');
        expectEqual(await page.textContent('#notice'), 'Quillane was updated to a new version.',
          'the notice');
        await page.goto(local.url);
        await firstFrameOf(page);
        expectTrue(await page.isHidden('#notice'), 'told again on the next visit');
        await context.close();
      } finally {
        await local.stop();
        fs.rmSync(work, { recursive: true, force: true });
      }
    });
    }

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
          () => /quillane\.data/.test(document.getElementById('status').textContent));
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
