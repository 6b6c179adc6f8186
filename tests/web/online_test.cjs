// Online play in the page, in headless Chromium, through a real nats-server and referee on free
// loopback ports (tests/online/local-server): two pages play a whole game, with both boards
// compared after every turn; a reloaded page and a page offline for a while carry on; a wrong
// code, a taken seat and an unreachable server each show their reason; a stranger's game sent to
// a page's reply subject is not taken; a lost connection is said and presses meanwhile do nothing;
// a draw offered and accepted, and a watcher page joining mid-game that sees the whole game; a
// game's record saved, opened and replayed frame for frame; a page and a desktop window play each
// other, resign and ask for rematches both ways when a desktop build and a display are given.
// Usage: node online_test.cjs PAGE_DIR [DESKTOP_GAME]   (QUILLANE_REFEREE names the referee)
'use strict';

const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const browser = require('./browser.cjs');
const { LAYOUT, cell } = browser;

const ROOT = path.resolve(__dirname, '../..');
const site = path.resolve(process.argv[2] || path.join(ROOT, 'build/web'));
const LOCAL_SERVER = path.join(ROOT, 'tests/online/local-server');
const desktopGame = process.argv[3] ? path.resolve(process.argv[3]) : '';
const { PNG } = require('pngjs');

const END_TURN = {
  x: LAYOUT.BUTTON_LEFT + LAYOUT.BUTTON_WIDTH / 2,
  y: LAYOUT.END_TURN_TOP + LAYOUT.BUTTON_HEIGHT / 2,
};

function expectTrue(condition, what) {
  if (!condition) {
    throw new Error(what);
  }
}

const { test, results } = browser.testRunner();

function localServer(...args) {
  const run = spawnSync(LOCAL_SERVER, args, { encoding: 'utf8', timeout: 30000 });
  if (run.status !== 0) {
    throw new Error(`local-server ${args.join(' ')}: ${run.stderr}`);
  }
  return run.stdout.trim();
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The canvas as a data URL: equal pictures, equal text.
async function board(page) {
  return page.evaluate(() => document.getElementById('canvas').toDataURL('image/png'));
}

// Waits (bounded) until the pages show one board, other than `before` when given (a press is shown
// on the presser's page too only once the record has it). That board.
async function sameBoards(pages, what, before = null) {
  let seen = [];
  for (let i = 0; i < 100; i++) {
    seen = await Promise.all(pages.map(board));
    if (seen.every((b) => b === seen[0]) && seen[0] !== before) {
      return seen[0];
    }
    await sleep(50);
  }
  if (process.env.QUILLANE_TEST_OUT) {
    seen.forEach((url, i) => fs.writeFileSync(path.join(process.env.QUILLANE_TEST_OUT, `${i}.png`),
      Buffer.from(url.slice(url.indexOf(',') + 1), 'base64')));
  }
  throw new Error(`${what}: ${seen[0] === before ? 'the board did not change' : 'the boards differ'}`);
}

// Presses `point` on `page` and waits until both pages show the board it makes.
async function pressShown(page, point, pages, what) {
  const before = await sameBoards(pages, `${what}, before`);
  await press(page, point);
  return sameBoards(pages, what, before);
}

// Presses game pixel `point` on the page.
async function press(page, point) {
  const at = await browser.pagePoint(page, point.x, point.y);
  await page.mouse.click(at.x, at.y);
}

async function inviteCode(page) {
  await page.waitForSelector('#invite-code', { timeout: 15000 });
  return (await page.textContent('#invite-code')).trim();
}

async function onlineWords(page) {
  return (await page.textContent('#online')) || '';
}

// Waits (bounded) for the page's online line to say `pattern`.
async function says(page, pattern, what) {
  let words = '';
  for (let i = 0; i < 150; i++) {
    words = await onlineWords(page);
    if (pattern.test(words)) {
      return words;
    }
    await sleep(100);
  }
  throw new Error(`${what}: the page says "${words}"`);
}

// --- The desktop window beside a page ------------------------------------------------------------

// What a frame shows, by its pixels: each cell's top stone (by the colour at its centre) and whose
// move the colour button says. The page's pictures are compressed otherwise than the desktop's, so
// frames of the two are compared by what they show, not pixel by pixel.
function shownState(png) {
  const at = (x, y) => {
    const i = (png.width * y + x) * 4;
    return [png.data[i], png.data[i + 1], png.data[i + 2]];
  };
  const cells = [];
  for (let row = 0; row < 4; row++) {
    for (let column = 0; column < 4; column++) {
      const [r, g, b] = at(LAYOUT.CELL_X[column], LAYOUT.CELL_Y[row]);
      cells.push(r < 80 && g < 80 && b < 80 ? 'B' : r > 200 && g > 200 && b > 200 ? 'W'
        : r > 150 && g < 90 && b < 90 ? 'R' : '.');
    }
  }
  let light = 0;
  for (let x = LAYOUT.BUTTON_LEFT + 5; x < LAYOUT.BUTTON_LEFT + LAYOUT.BUTTON_WIDTH - 5; x += 5) {
    const [r, g, b] = at(x, LAYOUT.COLOUR_TOP + LAYOUT.BUTTON_HEIGHT - 6);
    light += r + g + b > 450 ? 1 : 0;
  }
  return `${cells.join('')} ${light > 10 ? 'White' : 'Black'} to move`;
}

async function pageState(page) {
  const url = await board(page);
  return shownState(PNG.sync.read(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64')));
}

// A desktop game in a display of its own (Xvfb), pressed with xdotool and seen with xwd.
async function startDesktop(work, args) {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1000x600x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const display = await new Promise((resolve, reject) => {
    xvfb.stdout.once('data', (chunk) => resolve(`:${String(chunk).trim()}`));
    xvfb.once('exit', () => reject(new Error('Xvfb did not start')));
  });
  const env = { ...process.env, DISPLAY: display, XDG_STATE_HOME: path.join(work, 'state') };
  const game = spawn(desktopGame, args, { env, cwd: ROOT, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  game.on('error', (error) => { err += String(error); });
  game.stdout.on('data', (chunk) => { out += chunk; });
  game.stderr.on('data', (chunk) => { err += chunk; });
  const xdotool = (...words) => spawnSync('xdotool', words, { env, encoding: 'utf8', timeout: 10000 });
  let window = '';
  for (let i = 0; i < 100 && !window; i++) {
    window = xdotool('search', '--onlyvisible', '--pid', String(game.pid)).stdout.trim().split('\n')[0];
    if (!window) {
      expectTrue(game.exitCode === null, `the desktop game ended: ${err}`);
      await sleep(100);
    }
  }
  expectTrue(window, 'no desktop window');
  xdotool('windowmove', window, '0', '0');
  return {
    output: () => out,
    errors: () => err,
    press: async (point) => {
      xdotool('mousemove', '--window', window, String(point.x), String(point.y), 'click', '1');
    },
    keys: (...names) => {
      xdotool('windowfocus', '--sync', window);
      xdotool('key', '--delay', '50', ...names);
    },
    // The colour at a point of the window, as [r, g, b].
    pixel: (x, y) => {
      const shot = spawnSync('sh', ['-c', `xwd -silent -id ${window} | convert xwd:- png:-`],
        { env, maxBuffer: 1 << 24, timeout: 10000 });
      if (shot.status !== 0 || shot.stdout.length === 0) {
        return [-1, -1, -1];
      }
      const png = PNG.sync.read(shot.stdout);
      const i = (png.width * y + x) * 4;
      return [png.data[i], png.data[i + 1], png.data[i + 2]];
    },
    state: () => {
      const shot = spawnSync('sh', ['-c', `xwd -silent -id ${window} | convert xwd:- png:-`],
        { env, maxBuffer: 1 << 24, timeout: 10000 });
      return shot.status === 0 && shot.stdout.length > 0 ? shownState(PNG.sync.read(shot.stdout))
        : 'no screenshot';
    },
    stop: () => {
      game.kill('SIGTERM');
      xvfb.kill('SIGTERM');
    },
  };
}

// Waits (bounded) until the desktop and the page show the same, other than `before`. That state.
async function sameStates(desktop, page, what, before = null) {
  let mine = '';
  let theirs = '';
  for (let i = 0; i < 100; i++) {
    [mine, theirs] = [desktop.state(), await pageState(page)];
    if (mine === theirs && mine !== before) {
      return mine;
    }
    await sleep(50);
  }
  throw new Error(`${what}: the desktop shows ${mine}, the page ${theirs}`);
}

// A game Black wins on its fourth stone: each turn one stone and End turn, Black along row 0 and
// White along row 1.
const TURNS = [
  [cell(0, 0)], [cell(1, 0)], [cell(0, 1)], [cell(1, 1)], [cell(0, 2)], [cell(1, 2)],
];
const WINNING = cell(0, 3);

// Where the winner's picture shows its stone: black or white there on the end screen, the board's
// wood otherwise.
const PICTURE_STONE = { x: 500, y: 180 };
function stoneAt([r, g, b]) {
  return r < 80 && g < 80 && b < 80 ? 'black' : r > 200 && g > 200 && b > 200 ? 'white' : 'none';
}

// Clicks the online panel's button for an act (RemotePlayer's keys: r, d, a, n, m), once it is
// offered.
async function act(page, key) {
  const button = page.locator(`#online-keys button[data-key="${key}"]`);
  await button.waitFor({ timeout: 15000 });
  await button.click();
}

async function statusSays(page, pattern, what) {
  try {
    await page.waitForFunction((source) => new RegExp(source).test(
      document.getElementById('status').textContent), pattern.source, { timeout: 15000 });
  } catch (error) {
    throw new Error(`${what}: the status line says "${await page.textContent('#status')}"`);
  }
}

async function main() {
  for (const file of ['index.html', 'quillane.js', 'quillane.wasm', 'online.js']) {
    if (!fs.existsSync(path.join(site, file))) {
      throw new Error(`no ${file} in ${site}: build it first`);
    }
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillane-online-page-'));
  const serverDir = path.join(work, 'server');
  localServer('start', serverDir);
  const ws = `ws://127.0.0.1:${fs.readFileSync(path.join(serverDir, 'ws-port'), 'utf8').trim()}`;
  const site_server = await browser.serve(site);
  const chromium = await browser.launch();
  const withServer = (query) => `${site_server.url}?${query}&server=${encodeURIComponent(ws)}`;
  try {
    const hostContext = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
    const guestContext = await chromium.newContext({ viewport: { width: 1000, height: 750 } });
    const host = await browser.newPage(hostContext);
    const guest = await browser.newPage(guestContext);
    const problems = [];
    for (const page of [host, guest]) {
      page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    }
    let code = '';

    await test('a page hosts a game and shows its link, its code and a copy button', async () => {
      await host.goto(`${site_server.url}?host&server=${encodeURIComponent(ws)}`);
      code = await inviteCode(host);
      expectTrue(/^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$/.test(code),
        `code ${code}`);
      const link = await host.getAttribute('#invite-link', 'href');
      expectTrue(link.includes(`?join=${code}`), `link ${link}`);
      expectTrue(await host.isVisible('#copy-link'), 'no copy button');
      // A reload now takes the same seat back rather than making another game.
      expectTrue(host.url().includes(`join=${code}`), `address ${host.url()}`);
      await says(host, /waiting for White/, 'before the guest joins');
      // The panel is no live region, read out whole at each change: its news is, in a few words.
      expectTrue(JSON.stringify(await host.$eval('#online', (e) => [e.getAttribute('role'),
        e.getAttribute('aria-live')])) === '[null,null]', 'the invite panel is a live region');
      await host.waitForFunction(() => /^You play Black\. Waiting for White: send them the link\.$/
        .test(document.getElementById('online-news').textContent), null, { timeout: 10000 });
    });

    await test('two pages play a whole game, the boards the same after every turn', async () => {
      await guest.goto(withServer(`join=${code}`));
      expectTrue((await inviteCode(guest)) === code, 'the guest shows another code');
      await says(guest, /You play White/, 'the guest\'s seat');
      // Both have joined: the host has no one left to send the link to, and is told who came.
      await host.waitForFunction(() => document.getElementById('send') === null &&
        document.getElementById('online-news').textContent === 'White has joined. You play Black.',
      null, { timeout: 15000 });
      expectTrue(!(await guest.$('#send')), 'the guest is asked to send the link');
      const both = [host, guest];
      let shown = await sameBoards(both, 'at the start');
      for (let turn = 0; turn < TURNS.length; turn++) {
        const [mover, other] = turn % 2 === 0 ? [host, guest] : [guest, host];
        // Out of turn, a press does nothing.
        await press(other, cell(3, 3));
        await sleep(200);
        expectTrue((await sameBoards(both, `turn ${turn + 1}, out of turn`)) === shown,
          `turn ${turn + 1}: a press out of turn changed the board`);
        for (const point of TURNS[turn]) {
          await pressShown(mover, point, both, `turn ${turn + 1}, the stone on both pages`);
        }
        shown = await pressShown(mover, END_TURN, both, `after turn ${turn + 1}`);
      }
      await pressShown(host, WINNING, both, 'the end screen');
      // Each page says what the end means to it.
      await statusSays(host, /^You win: Black made a line of four\.$/, 'the winner');
      await statusSays(guest, /^You lose: Black made a line of four\.$/, 'the loser');
      // The end screen stays on a press (a rematch may follow), and the page keeps the server it
      // was played on for the next online game.
      await sleep(LAYOUT.END_SCREEN_WAIT_MS + 100);
      await press(host, cell(2, 2));
      await sleep(300);
      await statusSays(host, /^You win: Black made a line of four\.$/, 'the winner after a press');
      expectTrue((await host.getAttribute('text=Play a friend online', 'href')) ===
        `?host&server=${encodeURIComponent(ws)}`, 'Play a friend online forgets the server');
      expectTrue(problems.length === 0, problems.join('; '));
    });

    await test('a finished game, a wrong code, a taken seat, no server and no online code each say ' +
      'why',
      async () => {
        const cases = [
          // The game just played is over.
          [withServer(`join=${code}`), /game is over/],
          [withServer('join=KFR7-M2QX-9TJD'), /no such game/],
          [withServer('join=KFR7-M2QX'), /not an invite code/],
          [`${site_server.url}?join=KFR7-M2QX-9TJD&server=${encodeURIComponent('ws://127.0.0.1:9')}`,
            /cannot reach the server at ws:\/\/127\.0\.0\.1:9: no server answers there/],
          // A web server, not a game server.
          [`${site_server.url}?join=KFR7-M2QX-9TJD&server=${encodeURIComponent(
            site_server.url.replace('http', 'ws'))}`, /: no server answers there/],
        ];
        const context = await chromium.newContext();
        const page = await context.newPage();
        for (const [url, reason] of cases) {
          await page.goto(url);
          const words = await says(page, reason, url);
          expectTrue(/Play here on this device instead/.test(words), `no way back: ${words}`);
        }
        // A third page with a game of two already.
        const a = await (await chromium.newContext()).newPage();
        await a.goto(withServer('host'));
        const full = await inviteCode(a);
        // The guest types the code into the page's box.
        const b = await (await chromium.newContext()).newPage();
        await b.goto(`${site_server.url}?server=${encodeURIComponent(ws)}`);
        await b.fill('#join-code', full);
        await b.press('#join-code', 'Enter');
        await says(b, /You play White/, 'the guest');
        await page.goto(withServer(`join=${full}`));
        await says(page, /seat already taken/, 'a third player');
        // The host's own page, sent by a link to the same game on a server named otherwise: its
        // seat is kept for the server it was taken on, and not handed to another.
        await a.goto(`${site_server.url}?join=${full}&server=${encodeURIComponent(
          ws.replace('127.0.0.1', 'localhost'))}`);
        await says(a, /seat already taken/, 'the host\'s seat under another server\'s name');
        // The way back is a local game.
        await page.click('text=Play here on this device instead');
        await page.waitForFunction(() => /Black/.test(
          document.getElementById('status').textContent), null, { timeout: 10000 });
        // The online part of the program does not arrive (the network went between the page and
        // it): the page says so, and a local game starts, which plays.
        const cut = await (await chromium.newContext()).newPage();
        await cut.route(/deferred\.wasm$/, (route) => route.abort());
        await cut.goto(withServer('host'));
        const words = await says(cut, /online part of the game did not arrive/, 'no online code');
        expectTrue(/Play here on this device instead/.test(words), `no way back: ${words}`);
        await cut.waitForFunction(() => /Black/.test(
          document.getElementById('status').textContent), null, { timeout: 10000 });
        const before = await board(cut);
        await press(cut, cell(2, 2));
        await cut.waitForFunction((was) => document.getElementById('canvas').toDataURL('image/png')
          !== was, before, { timeout: 10000 });
        // Another build's online part (the worker served this page from an earlier visit): it
        // is not joined to this program, and the page asks for a reload.
        const stale = await (await chromium.newContext()).newPage();
        await stale.route(/deferred\.wasm$/, async (route) => {
          const bytes = Buffer.from(fs.readFileSync(path.join(site, 'quillane.deferred.wasm')));
          bytes[bytes.length - 1] ^= 1;
          await route.fulfill({ status: 200, contentType: 'application/wasm', body: bytes });
        });
        await stale.goto(withServer('host'));
        await says(stale, /older than the server's; reload it/, 'another build\'s online part');
        for (const p of [a, b, page, cut, stale]) {
          await p.context().close();
        }
      });

    // One browser, two tabs: a seat played in one is not played again in the other, which takes
    // the other seat; a tab reloaded or opened again takes its seat back.
    await test('a second tab of one browser takes the other seat, never the same one twice',
      async () => {
        const context = await chromium.newContext();
        const first = await context.newPage();
        await first.goto(withServer('host'));
        const game = await inviteCode(first);
        const second = await context.newPage();
        await second.goto(withServer(`join=${game}`));
        await says(second, /You play White/, 'the second tab');
        await says(first, /Invite code/, 'the first tab');
        expectTrue(/You play Black/.test(await onlineWords(first)), 'the first tab\'s seat');
        await first.reload();
        await says(first, /You play Black/, 'the first tab reloaded');
        await second.close();
        const third = await context.newPage();
        await third.goto(withServer(`join=${game}`));
        await says(third, /You play White/, 'a tab opened again');
        await context.close();
      });

    await test('a reloaded page and a page offline for 5 s carry on, nothing lost or doubled',
      async () => {
        const a = await browser.newPage(await chromium.newContext());
        await a.goto(withServer('host'));
        const game = await inviteCode(a);
        const bContext = await chromium.newContext();
        let b = await browser.newPage(bContext);
        await b.goto(withServer(`join=${game}`));
        await says(b, /You play White/, 'the guest');
        await pressShown(a, cell(0, 0), [a, b], 'the first stone');
        // Reloaded mid-turn (Black's, and then its own): the same seat, the same board, and the
        // turn goes on.
        await b.reload();
        await says(b, /You play White/, 'the guest after its reload');
        await sameBoards([a, b], 'after the reload');
        await pressShown(a, END_TURN, [a, b], 'Black\'s turn ended');
        await pressShown(b, cell(1, 0), [a, b], 'White\'s stone');
        await b.reload();
        await says(b, /You play White/, 'the guest after its second reload');
        const reloaded = await sameBoards([a, b], 'after the second reload');
        // Off the network for 5 s: its press meanwhile goes once it is back, and only once.
        await bContext.setOffline(true);
        await press(b, END_TURN);
        await sleep(5000);
        await bContext.setOffline(false);
        await sameBoards([a, b], 'White\'s turn ended after the outage', reloaded);
        await pressShown(a, cell(0, 1), [a, b], 'Black\'s stone after the outage');
        await pressShown(a, END_TURN, [a, b], 'Black\'s turn after the outage');
        await pressShown(b, cell(1, 1), [a, b], 'White\'s stone after the outage');
        await a.context().close();
        await bContext.close();
      });

    await test('a page takes only the answers to its own requests, not a stranger\'s game sent ' +
      'to its reply subject', async () => {
      // A stranger's page, with the game's own online client, hears every reply in the players'
      // account.
      const stranger = await browser.newPage(await chromium.newContext());
      await stranger.goto(site_server.url);
      await stranger.evaluate(async (server) => {
        const net = await import('./online.js');
        window.heard = [];
        const decoder = new TextDecoder();
        await net.open(server, {
          quillaneArrive: (subject, data) => window.heard.push([subject, decoder.decode(data)]),
          quillaneConnected: () => {},
          quillaneTick: () => {},
        });
        await net.listen(['_INBOX.>'], 60000);
        window.net = net;
      }, ws);
      // The victim hosts a game: its first reading of the record is heard, reply subject and all.
      const victim = await browser.newPage(await chromium.newContext());
      await victim.goto(withServer('host'));
      await inviteCode(victim);
      await says(victim, /waiting for White/, 'the victim waiting');
      const empty = await board(victim);
      let inbox = '';
      for (let i = 0; i < 100 && !inbox; i++) {
        inbox = await stranger.evaluate(() => {
          const found = window.heard.find(([subject, data]) =>
            /\.h1$/.test(subject) && data.includes('"presses":[]'));
          return found ? found[0].replace(/h1$/, '') : '';
        });
        await sleep(50);
      }
      expectTrue(inbox, 'the stranger heard no reply');
      // The finished game of the first test, sent to the victim's reply subjects by the referee.
      const finished = require('crypto').createHash('sha256')
        .update(`quillane-game:${code.replace(/-/g, '')}`).digest('hex').slice(0, 32);
      await stranger.evaluate(([id, prefix]) => {
        for (const suffix of ['h1', 'h2', 'p1']) {
          window.net.publish(`quillane.history.${id}`, '{"v":1,"from":1}', prefix + suffix);
        }
      }, [finished, inbox]);
      await sleep(1500);
      expectTrue((await board(victim)) === empty, 'the victim\'s page shows a board it never played');
      const status = await victim.textContent('#status');
      expectTrue(!/wins/i.test(status), `the victim's page says "${status}"`);
      await stranger.context().close();
      await victim.context().close();
    });

    await test('with the connection lost the page says so, a press does nothing, and the board is ' +
      'the record\'s once it is back', async () => {
      const a = await browser.newPage(await chromium.newContext());
      await a.goto(withServer('host'));
      const game = await inviteCode(a);
      const b = await browser.newPage(await chromium.newContext());
      await b.goto(withServer(`join=${game}`));
      await says(b, /You play White/, 'the guest');
      const before = await pressShown(a, cell(0, 0), [a, b], 'the first stone');
      localServer('kill-server', serverDir);
      await says(a, /reconnecting/, 'the host with the server gone');
      for (let i = 0; i < 3; i++) {
        await press(a, cell(3, 0));
      }
      await a.waitForFunction(() => /Not sent: no connection/.test(
        document.getElementById('status').textContent), null, { timeout: 5000 });
      localServer('start-server', serverDir);
      for (const page of [a, b]) {
        await page.waitForFunction(() => !/reconnecting/.test(
          document.getElementById('online').textContent), null, { timeout: 15000 });
      }
      await sleep(1000);
      expectTrue((await sameBoards([a, b], 'after the outage')) === before,
        'a press made without a connection was applied');
      await pressShown(a, cell(3, 0), [a, b], 'a press once the connection is back');
      await a.context().close();
      await b.context().close();
    });

    await test('two pages agree a draw, and a watcher page joining mid-game sees the whole game',
      async () => {
        const a = await browser.newPage(await chromium.newContext());
        await a.goto(withServer('host'));
        const game = await inviteCode(a);
        const b = await browser.newPage(await chromium.newContext());
        await b.goto(withServer(`join=${game}`));
        await says(b, /You play White/, 'the guest');
        const start = await sameBoards([a, b], 'at the start');
        const shown = [start];
        shown.push(await pressShown(a, cell(0, 0), [a, b], 'Black\'s stone'));
        shown.push(await pressShown(a, END_TURN, [a, b], 'Black\'s turn ended'));
        shown.push(await pressShown(b, cell(1, 1), [a, b], 'White\'s stone'));
        // The watcher comes by the players' watch link, which gives it no seat.
        await a.waitForSelector('#watch-link:not([hidden])', { timeout: 10000 });
        const link = await a.getAttribute('#watch-link', 'href');
        expectTrue(!link.includes(game.replace(/-/g, '')) && !link.includes(game),
          `the watch link holds the invite code: ${link}`);
        const w = await browser.newPage(await chromium.newContext());
        expectTrue(link.includes(`server=${encodeURIComponent(ws)}`), `the watch link ${link}`);
        await w.goto(link);
        await says(w, /Watching the game/, 'the watcher');
        await sameBoards([a, b, w], 'the watcher at the latest press');
        // Stepped back to the start and forward again, each step a frame the players showed.
        await w.click('#steps button[data-key="s"]');
        await w.waitForFunction((want) => document.getElementById('canvas').toDataURL('image/png')
          === want, start, { timeout: 10000 });
        for (let k = 1; k < shown.length; k++) {
          await w.click('#steps button[data-key="right"]');
          await w.waitForFunction((want) => document.getElementById('canvas')
            .toDataURL('image/png') === want, shown[k], { timeout: 10000 });
        }
        // A press by the other seat's page does nothing on the watcher's.
        await press(w, cell(2, 2));
        await sleep(300);
        expectTrue((await board(w)) === shown[shown.length - 1], 'a watcher\'s press changed its board');
        // White offers a draw, Black accepts: both say so, and so does the watcher.
        await act(b, 'd');
        await act(a, 'a');
        await statusSays(a, /^Draw agreed\.$/, 'the host');
        await statusSays(b, /^Draw agreed\.$/, 'the guest');
        await statusSays(w, /draw agreed/, 'the watcher');
        // The end screen stays on a press.
        await press(a, cell(3, 3));
        await sleep(300);
        await statusSays(a, /^Draw agreed\.$/, 'the host after a press on its end screen');
        expectTrue(problems.length === 0, problems.join('; '));
        for (const p of [a, b, w]) {
          await p.context().close();
        }
      });

    await test('a game\'s record is saved, opened and replayed frame for frame', async () => {
      const page = await browser.newPage(await chromium.newContext({ acceptDownloads: true }));
      await page.goto(site_server.url);
      await page.waitForFunction(() => /Black/.test(document.getElementById('status').textContent),
        null, { timeout: 15000 });
      const shown = [await board(page)];
      const presses = [cell(0, 0), cell(3, 3), END_TURN, cell(1, 1), END_TURN, cell(0, 1)];
      for (const point of presses) {
        const before = shown[shown.length - 1];
        await press(page, point);
        await page.waitForFunction((was) => document.getElementById('canvas').toDataURL('image/png')
          !== was, before, { timeout: 10000 });
        shown.push(await board(page));
      }
      // The record's buttons are in a panel that opens.
      await page.click('#records summary');
      const [download] = await Promise.all([page.waitForEvent('download'),
        page.click('#save-record')]);
      const text = fs.readFileSync(await download.path(), 'utf8');
      expectTrue(/^quillane record 1\ndate: .*\nblack: player\nwhite: player\nresult: not finished\n\n/
        .test(text), `the record: ${text}`);
      expectTrue(text.endsWith('\na1\nd4\nend\nb2\nend\nb1\n'), `the record: ${text}`);
      const file = path.join(work, 'saved.txt');
      fs.writeFileSync(file, text);
      await page.setInputFiles('#record-file', file);
      await page.waitForURL(/\?replay$/, { timeout: 10000 });
      await page.waitForSelector('#steps:not([hidden])', { timeout: 15000 });
      for (let k = 0; k < shown.length; k++) {
        await page.waitForFunction((want) => document.getElementById('canvas')
          .toDataURL('image/png') === want, shown[k], { timeout: 10000 });
        await page.click('#steps button[data-key="right"]');
      }
      await page.click('#steps button[data-key="s"]');
      await page.waitForFunction((want) => document.getElementById('canvas')
        .toDataURL('image/png') === want, shown[0], { timeout: 10000 });
      // A record cut short (its last line has no line end) replays what it has and says where
      // it stops.
      fs.writeFileSync(file, text.slice(0, -1));
      await page.goto(site_server.url);
      await page.setInputFiles('#record-file', file);
      await page.waitForURL(/\?replay$/, { timeout: 10000 });
      await says(page, /as far as it can be read: line 12 is cut short/, 'the cut record');
      await page.click('#steps button[data-key="e"]');
      await page.waitForFunction((want) => document.getElementById('canvas')
        .toDataURL('image/png') === want, shown[shown.length - 2], { timeout: 10000 });
      await page.context().close();
    });

    await test('a page and a desktop window play a whole game, both showing the same after every ' +
      'press', async () => {
      if (!desktopGame) {
        console.log('  (no desktop game given: skipped)');
        return;
      }
      const desktop = await startDesktop(work, ['--host', '--server',
        `nats://127.0.0.1:${fs.readFileSync(path.join(serverDir, 'port'), 'utf8').trim()}`]);
      try {
        let game = '';
        for (let i = 0; i < 100 && !game; i++) {
          game = (/invite (\S+)/.exec(desktop.output()) || [])[1] || '';
          await sleep(100);
        }
        expectTrue(game, `the desktop printed no code: ${desktop.errors()}`);
        const page = await browser.newPage(await chromium.newContext());
        await page.goto(withServer(`join=${game}`));
        await says(page, /You play White/, 'the page joining the desktop\'s game');
        let shown = await sameStates(desktop, page, 'at the start');
        for (let turn = 0; turn < TURNS.length; turn++) {
          const mover = turn % 2 === 0 ? desktop.press : (point) => press(page, point);
          for (const point of [...TURNS[turn], END_TURN]) {
            await mover(point);
            shown = await sameStates(desktop, page, `turn ${turn + 1}`, shown);
          }
        }
        await desktop.press(WINNING);
        await statusSays(page, /^You lose: Black made a line of four\.$/, 'the page');
        await sameStates(desktop, page, 'the winning stone', shown);
        await page.context().close();
      } finally {
        desktop.stop();
      }
    });

    await test('a desktop window joins a page\'s game by its code', async () => {
      if (!desktopGame) {
        console.log('  (no desktop game given: skipped)');
        return;
      }
      const page = await browser.newPage(await chromium.newContext());
      await page.goto(withServer('host'));
      const game = await inviteCode(page);
      const desktop = await startDesktop(work, ['--join', game, '--server',
        `nats://127.0.0.1:${fs.readFileSync(path.join(serverDir, 'port'), 'utf8').trim()}`]);
      try {
        let shown = await sameStates(desktop, page, 'at the start');
        const turns = [[page, cell(2, 2)], [desktop, cell(3, 1)]];
        for (const [mover, point] of turns) {
          for (const p of [point, END_TURN]) {
            await (mover === page ? press(page, p) : desktop.press(p));
            shown = await sameStates(desktop, page, 'a turn each', shown);
          }
        }
        expectTrue(desktop.errors() === '', `the desktop said: ${desktop.errors()}`);
        await page.context().close();
      } finally {
        desktop.stop();
      }
    });
    await test('a page resigns to a desktop window, and rematches go both ways', async () => {
      if (!desktopGame) {
        console.log('  (no desktop game given: skipped)');
        return;
      }
      const page = await browser.newPage(await chromium.newContext());
      page.on('dialog', (dialog) => dialog.accept());
      await page.goto(withServer('host'));
      const game = await inviteCode(page);
      const desktop = await startDesktop(work, ['--join', game, '--server',
        `nats://127.0.0.1:${fs.readFileSync(path.join(serverDir, 'port'), 'utf8').trim()}`]);
      try {
        let shown = await sameStates(desktop, page, 'at the start');
        await press(page, cell(0, 0));
        shown = await sameStates(desktop, page, 'Black\'s stone', shown);
        // The page (Black) resigns: White wins on both sides.
        await act(page, 'r');
        await statusSays(page, /^You lose: Black resigned\.$/, 'the page');
        for (let i = 0; i < 100 && stoneAt(desktop.pixel(PICTURE_STONE.x, PICTURE_STONE.y)) !==
          'white'; i++) {
          await sleep(50);
        }
        expectTrue(stoneAt(desktop.pixel(PICTURE_STONE.x, PICTURE_STONE.y)) === 'white',
          'the desktop shows no White win');
        // The page asks for a rematch, the desktop agrees: the page plays White now.
        await act(page, 'm');
        await sleep(300);
        desktop.keys('m');
        await says(page, /You play White/, 'the page in the rematch');
        shown = await sameStates(desktop, page, 'the rematch\'s first board');
        expectTrue(shown === '................ Black to move', `the rematch begins ${shown}`);
        await desktop.press(cell(2, 2));
        shown = await sameStates(desktop, page, 'the desktop\'s stone in the rematch', shown);
        // The desktop resigns (R, then Y); it asks for a rematch, the page agrees.
        desktop.keys('r', 'y');
        await statusSays(page, /^You win: Black resigned\.$/, 'the page');
        desktop.keys('m');
        await act(page, 'm');
        await says(page, /You play Black/, 'the page in the second rematch');
        shown = await sameStates(desktop, page, 'the second rematch\'s first board');
        await press(page, cell(3, 0));
        shown = await sameStates(desktop, page, 'the page\'s stone in the second rematch', shown);
        expectTrue(desktop.errors() === '', `the desktop said: ${desktop.errors()}`);
        await page.context().close();
      } finally {
        desktop.stop();
      }
    });
  } finally {
    await chromium.close();
    await site_server.stop();
    localServer('stop', serverDir);
    fs.rmSync(work, { recursive: true, force: true });
  }
  const failed = results.filter((ok) => !ok).length;
  console.log(`${results.length - failed} of ${results.length} passed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
