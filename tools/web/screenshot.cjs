// Takes the README's screenshot of the web page on a phone: a game under way, played by taps; or
// the same at another size. Usage: node tools/web/screenshot.cjs PAGE_DIR OUTPUT.png [WxH]
// (tools/build-web first; the size defaults to a phone held upright, 390x844)
'use strict';

const browser = require('../../tests/web/browser.cjs');

const [site, output, size = '390x844'] = process.argv.slice(2, 5);
const [width, height] = size.split('x').map(Number);
const cell = (row, column) => ({ x: 312 + 124 * column, y: 62 + 124 * row });
const END_TURN = { x: 125, y: 450 };

async function main() {
  const server = await browser.serve(site);
  const chromium = await browser.launch();
  try {
    // A phone of today's common size, held upright, unless another size is asked for.
    const context = await chromium.newContext({
      viewport: { width, height }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
    });
    const page = await browser.newPage(context);
    await page.goto(server.url);
    await browser.waitForFrames(page, 1);
    const taps = [cell(1, 1), cell(1, 2), END_TURN, cell(2, 1), cell(1, 1), END_TURN, cell(2, 2)];
    for (const point of taps) {
      const before = await browser.frames(page);
      const at = await browser.pagePoint(page, point.x, point.y);
      await page.touchscreen.tap(at.x, at.y);
      await browser.waitForFrames(page, before + 1);
    }
    await page.screenshot({ path: output });
    console.log(`wrote ${output}`);
  } finally {
    await chromium.close();
    await server.stop();
  }
}

main().catch((error) => {
  console.error(error.stack || error);
  process.exit(1);
});
