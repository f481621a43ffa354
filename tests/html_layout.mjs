// Measures HTML report pages in headless Chromium, driven by puppeteer-core:
// per page and viewport width, with every <details> open, the document's
// scroll width, the smallest rendered SVG text, the figures that show other
// than one drawing, the tables that scroll inside their box, the body's
// background, and at some widths the violations axe-core finds in the
// light and the dark scheme.
//
//   node tests/html_layout.mjs BROWSER PAGE...
//
// Prints one JSON document on stdout; the calling test judges it. Ends by
// itself after a bounded time.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import puppeteer from 'puppeteer-core';

const kWidths = [360, 400, 768, 1280];
const kAxeWidths = [400, 1280];
const kSchemes = ['light', 'dark'];
const kMostSeconds = 150;

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const watchdog = setTimeout(() => {
  console.error(`html_layout: not done after ${kMostSeconds} s`);
  process.exit(3);
}, kMostSeconds * 1000);

// Runs in the page: the figures of the layout at the current viewport.
function measure() {
  const rgb = (css) => (css.match(/[\d.]+/g) || []).slice(0, 3).map(Number);
  let smallest = null;
  let texts = 0;
  for (const t of document.querySelectorAll('svg text')) {
    if (t.getClientRects().length === 0 || !t.textContent.trim()) continue;
    const m = t.getScreenCTM();
    const size = parseFloat(getComputedStyle(t).fontSize) * Math.sqrt(Math.abs(m.a * m.d - m.b * m.c));
    texts += 1;
    if (!smallest || size < smallest.size) smallest = { size, text: t.textContent };
  }
  // Elements that reach past the right edge of the viewport.
  const wide = [];
  for (const e of document.body.querySelectorAll('*')) {
    const r = e.getBoundingClientRect();
    if (r.right > window.innerWidth + 0.5 && e.getClientRects().length && !e.closest('.tafel')) {
      wide.push(`${e.tagName.toLowerCase()}${e.id ? '#' + e.id : ''} ${Math.round(r.right)}`);
      if (wide.length >= 5) break;
    }
  }
  // Every chart shows one drawing: the one of its width class.
  const drawings = [];
  for (const f of document.querySelectorAll('figure')) {
    const shown = [...f.querySelectorAll(':scope > svg')].filter((s) => s.getClientRects().length);
    if (shown.length !== 1) drawings.push(`${f.id || 'figure'} ${shown.length}`);
  }
  // Tables wider than their scrolling box, by id.
  const scrolling = [];
  for (const box of document.querySelectorAll('.tafel')) {
    const table = box.querySelector('table');
    if (box.getClientRects().length && box.scrollWidth > box.clientWidth + 0.5)
      scrolling.push(table && table.id ? table.id : 'tafel');
  }
  return {
    viewport: window.innerWidth,
    drawings,
    scrolling,
    scrollWidth: document.documentElement.scrollWidth,
    wide,
    texts,
    smallestText: smallest,
    background: rgb(getComputedStyle(document.body).backgroundColor),
  };
}

async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')),
    }));
  });
}

async function main() {
  const [executablePath, ...pages] = process.argv.slice(2);
  if (!executablePath || pages.length === 0) {
    console.error('usage: node html_layout.mjs BROWSER PAGE...');
    process.exit(2);
  }
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--hide-scrollbars'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, headless: 'shell', args,
                                           protocolTimeout: kMostSeconds * 1000 });
  const out = [];
  try {
    const page = await browser.newPage();
    for (const file of pages) {
      const runs = [];
      for (const width of kWidths) {
        for (const scheme of kSchemes) {
          await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
          await page.setViewport({ width, height: 900 });
          await page.goto('file://' + file, { waitUntil: 'load' });
          await page.evaluate(() => {
            for (const d of document.querySelectorAll('details')) d.open = true;
          });
          const run = { width, scheme, ...(await page.evaluate(measure)) };
          if (kAxeWidths.includes(width)) run.axe = await axeViolations(page);
          runs.push(run);
        }
      }
      out.push({ file, runs });
    }
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify({ pages: out }, null, 1) + '\n');
}

main().then(
  () => clearTimeout(watchdog),
  (error) => {
    console.error('html_layout:', error && error.stack ? error.stack : error);
    process.exit(1);
  });
