// What every engine's driver gives a test (tests/web/engines.mjs opens them):
//
//   const engine = await openEngine('chromium' | 'gecko' | 'webkit');
//   engine.name, engine.version, engine.touch (true: taps are touch events; false: mouse clicks)
//   const page = await engine.newPage();      // a 540x960 page in a fresh profile
//   await page.goto(url); await page.reload(); await page.back();
//   await page.evaluate(fn, arg)              // fn(arg) in the page, its value back
//   await page.tap(x, y)                      // a trusted tap (touch or mouse) in CSS pixels
//   page.log                                  // what the page said, as it arrives (PageLog)
//   await page.close(); await engine.close(); // close() leaves nothing running
//
// Evaluating in the page counts as a user gesture in Playwright and puppeteer: a test of the
// gesture rule reads the page only through its log until its tap.

/// What a page says, sorted as the game says it: trace events (one JSON line per console.log),
/// the sound's state changes, other console lines, page errors, and each document's start.
export class PageLog {
  constructor() {
    this.trace = [];
    this.audio = [];
    this.console = [];
    this.errors = [];
  }

  line(type, text) {
    if (type === 'log' && text.startsWith('{')) {
      try {
        this.trace.push(JSON.parse(text));
        return;
      } catch {}
    }
    if (text.startsWith('skylatch: audio ')) this.audio.push(text.slice('skylatch: audio '.length));
    else this.console.push(`${type}: ${text}`);
  }

  error(message) { this.errors.push(message); }
}

/// Collects console lines and errors into a page array (window.__skylatchLog) from the first
/// script on, for engines whose driver has no console channel; the driver drains it.
export const pageLogScript = `(function () {
  if (window.__skylatchLog) return;
  var log = window.__skylatchLog = [];
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (type) {
    var real = console[type];
    console[type] = function () {
      try { log.push([type, Array.prototype.map.call(arguments, String).join(' ')]); } catch (e) {}
      return real.apply(console, arguments);
    };
  });
  addEventListener('error', function (e) { log.push(['pageerror', String(e.message || e)]); });
  addEventListener('unhandledrejection', function (e) { log.push(['pageerror', String(e.reason)]); });
})();`;

/// Goes back in the page's history without waiting for a load event: a page restored from the
/// back/forward cache fires none, and Playwright's and puppeteer's goBack wait for one. The test
/// waits for what it expects of the page that comes back.
export async function backFromPage(evaluate) {
  await evaluate(() => { setTimeout(() => history.back(), 0); });
  await new Promise((r) => setTimeout(r, 500));
}

/// Reloads from the page, for the same reason (a page restored from the cache confuses puppeteer's
/// navigation tracking); the test waits for the new document's frames.
export async function reloadFromPage(evaluate) {
  await evaluate(() => { setTimeout(() => location.reload(), 0); });
  await new Promise((r) => setTimeout(r, 500));
}
