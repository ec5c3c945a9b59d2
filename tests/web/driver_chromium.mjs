// Chromium: Debian's chromium through playwright-core (harness.mjs launches it), headless on
// SwiftShader; taps are real touch events.
import { launchChromium } from './harness.mjs';
import { PageLog, backFromPage } from './engine_page.mjs';

export async function open({ backForwardCache = true } = {}) {
  const browser = await launchChromium({ backForwardCache });
  return {
    name: 'chromium',
    version: browser.version(),
    touch: true,
    async newPage() {
      const context = await browser.newContext({ viewport: { width: 540, height: 960 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
      const page = await context.newPage();
      const log = new PageLog();
      page.on('console', (m) => log.line(m.type(), m.text()));
      page.on('pageerror', (e) => log.error(e.message));
      return {
        log,
        raw: page,
        goto: (url) => page.goto(url),
        reload: () => page.reload(),
        back: () => backFromPage((fn) => page.evaluate(fn)),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        tap: (x, y) => page.touchscreen.tap(x, y),
        close: () => context.close(),
      };
    },
    close: () => browser.close(),
  };
}
