// Shared by the browser tests and tools/measure-web: Debian's Chromium, a server, frame hooks.
'use strict';

const { spawn } = require('child_process');
const { chromium } = require('playwright-core');
const { PNG } = require('pngjs');

const WIDTH = 750;
const HEIGHT = 500;

// Headless Chromium as this machine runs it cleanly: no sandbox as root, no GPU, and none of the
// background connections a closed network refuses.
async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-quic'],
  });
}

// Serves a folder on 127.0.0.1 at a free port with Python's static server, as `tools/build-web
// --serve` does, dating each file by its modification time. Resolves to { url, stop, requests }:
// requests lists each request served, { path, status }, as the server logs it.
function serve(folder) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1',
      '--directory', folder, '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const port = /port (\d+)/.exec(said);
      if (port) {
        server.stdout.removeAllListeners('data');
        server.stdout.resume();
        resolve({
          url: `http://127.0.0.1:${port[1]}/`,
          requests,
          stop: () => new Promise((done) => {
            if (server.exitCode !== null || server.signalCode !== null) {
              done();
              return;
            }
            server.once('exit', () => done());
            server.kill('SIGTERM');
          }),
        });
      }
    });
    // One line per request: 127.0.0.1 - - [date] "GET /path HTTP/1.1" 200 -
    const requests = [];
    let log = '';
    server.stderr.on('data', (chunk) => {
      log += chunk;
      const lines = log.split('\n');
      log = lines.pop();
      for (const line of lines) {
        const request = /"GET (\S+) [^"]*" (\d+)/.exec(line);
        if (request) requests.push({ path: request[1], status: Number(request[2]) });
      }
    });
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`the static server ended (${code}): ${said}`)));
  });
}

// Runs in the page before its own scripts: counts the frames SDL hands to the canvas (each
// present is one putImageData) with the time of the first, and every timer, animation frame or
// message the page asks for, which is how a loop that polls would show itself.
function hooks() {
  window.quillaneTest = { frames: 0, firstFrameAt: null, wakeups: 0 };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    const result = put.apply(this, args);
    window.quillaneTest.frames += 1;
    if (window.quillaneTest.firstFrameAt === null) {
      window.quillaneTest.firstFrameAt = performance.now();
    }
    return result;
  };
  for (const name of ['requestAnimationFrame', 'setTimeout', 'setInterval', 'postMessage']) {
    const original = window[name];
    window[name] = function (...args) {
      window.quillaneTest.wakeups += 1;
      return original.apply(this, args);
    };
  }
}

async function newPage(context) {
  await context.addInitScript(hooks);
  return context.newPage();
}

async function frames(page) {
  return page.evaluate(() => window.quillaneTest.frames);
}

async function waitForFrames(page, count, timeout = 20000) {
  await page.waitForFunction((n) => window.quillaneTest.frames >= n, count, { timeout });
}

// The canvas's own 750 × 500 pixels (not the scaled picture on the screen), as a decoded PNG.
async function canvasPixels(page) {
  const url = await page.evaluate(() => document.getElementById('canvas').toDataURL('image/png'));
  return PNG.sync.read(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}

// Where game pixel (x, y) is on the page, at whatever size the canvas is shown.
async function pagePoint(page, x, y) {
  const box = await page.locator('#canvas').boundingBox();
  return {
    x: box.x + ((x + 0.5) * box.width) / WIDTH,
    y: box.y + ((y + 0.5) * box.height) / HEIGHT,
  };
}

// Window pixels from the table written from the game's own layout (tests/layout.env):
// NAME=n or NAME=(n n ...).
function readLayout() {
  const fs = require('fs');
  const path = require('path');
  return Object.fromEntries(
    fs.readFileSync(path.resolve(__dirname, '../layout.env'), 'utf8')
      .split('\n')
      .filter((line) => /^[A-Z_]+=[(\d]/.test(line))
      .map((line) => {
        const [name, value] = line.split('=');
        const numbers = value.replace(/[()]/g, '').trim().split(/\s+/).map(Number);
        return [name, value.startsWith('(') ? numbers : numbers[0]];
      }),
  );
}
const LAYOUT = readLayout();
// The centre of a board cell, in window pixels.
const cell = (row, column) => ({ x: LAYOUT.CELL_X[column], y: LAYOUT.CELL_Y[row] });

// Runs each test in turn, saying "ok" or "FAILED" with the reason; `results` holds whether each
// passed.
function testRunner() {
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
  return { test, results };
}

module.exports = {
  WIDTH, HEIGHT, LAYOUT, cell, launch, serve, newPage, frames, waitForFrames, canvasPixels,
  pagePoint, testRunner,
};
