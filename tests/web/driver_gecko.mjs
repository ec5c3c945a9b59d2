// Gecko: Debian's firefox-esr through puppeteer-core over WebDriver BiDi. Its headless mode has
// no WebGL, so it runs in a window on an Xvfb of its own, with a pulseaudio null sink (without a
// sound server its audio never starts); taps are real touch events.
import puppeteer from 'puppeteer-core';
import { existsSync } from 'node:fs';
import { PageLog, backFromPage, reloadFromPage } from './engine_page.mjs';
import { startPulse, startXvfb } from './processes.mjs';

const firefox = process.env.SKYLATCH_FIREFOX || ['/usr/bin/firefox-esr', '/usr/bin/firefox'].find(existsSync);

export async function open() {
  if (!firefox) throw new Error('no firefox-esr (scripts/setup installs it; or set SKYLATCH_FIREFOX)');
  const xvfb = await startXvfb();
  const pulse = await startPulse().catch(async (e) => { await xvfb.stop(); throw e; });
  let browser;
  try {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: firefox,
      headless: false,
      env: { ...process.env, DISPLAY: xvfb.display, PULSE_SERVER: pulse.server, MOZ_CRASHREPORTER_DISABLE: '1' },
      extraPrefsFirefox: {
        'media.autoplay.default': 5,  // blocked until a gesture, as on a phone
        'app.update.enabled': false,
        'browser.shell.checkDefaultBrowser': false,
      },
    });
  } catch (e) {
    await pulse.stop();
    await xvfb.stop();
    throw e;
  }
  const version = await browser.version();
  return {
    name: 'gecko',
    version,
    touch: true,
    async newPage() {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width: 540, height: 960, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
      const log = new PageLog();
      page.on('console', (m) => log.line(m.type(), m.text()));
      page.on('pageerror', (e) => log.error(e.message));
      return {
        log,
        raw: page,
        goto: (url) => page.goto(url),
        reload: () => reloadFromPage((fn) => page.evaluate(fn)),
        back: () => backFromPage((fn) => page.evaluate(fn)),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        tap: (x, y) => page.touchscreen.tap(x, y),
        close: () => context.close(),
      };
    },
    async close() {
      await browser.close().catch(() => {});
      await pulse.stop();
      await xvfb.stop();
    },
  };
}
