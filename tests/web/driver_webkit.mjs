// WebKit: Debian's WebKitGTK through WebKitWebDriver (W3C WebDriver classic over HTTP: no BiDi,
// no console channel). Its MiniBrowser has no headless mode and runs on an Xvfb of its own.
// Console lines are kept in the page by a script the test server puts first in the page
// (engine_page.mjs's pageLogScript) and drained every 100 ms. Touch actions arrive as mouse events
// on this build, so WebKit taps with the mouse.
import { PageLog } from './engine_page.mjs';
import { freePort, startGroup, startXvfb } from './processes.mjs';
import { sleep, until } from './harness.mjs';

const driverBinary = process.env.SKYLATCH_WEBKIT_DRIVER || 'WebKitWebDriver';
const frame = 38;  // the window's title bar: the page gets the window's height less this

export async function open({ pageCache = true } = {}) {
  const xvfb = await startXvfb();
  const port = await freePort();
  const driver = startGroup(driverBinary, [`--port=${port}`], { env: { ...process.env, DISPLAY: xvfb.display } });
  const stopAll = async () => { await driver.stop(); await xvfb.stop(); };
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const r = await fetch(base + path, { method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    const json = await r.json().catch(() => ({}));
    if (!r.ok) throw new Error(`WebDriver ${method} ${path}: ${json.value?.error || r.status} ${json.value?.message || ''}`);
    return json.value;
  };
  try {
    await until('WebKitWebDriver', () => call('GET', '/status').then((s) => s.ready !== false, () => false), 15000);
  } catch (e) {
    await stopAll();
    throw new Error(`${e.message}: ${driver.output()}`);
  }
  const pages = [];
  return {
    name: 'webkit',
    version: '',
    touch: false,
    async newPage() {
      const args = ['--automation'].concat(pageCache ? [] : ['--enable-page-cache=false']);
      const session = await call('POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { args } } } });
      const id = session.sessionId;
      this.version = `${session.capabilities.browserName} ${session.capabilities.browserVersion}`;
      const s = (path) => `/session/${id}${path}`;
      await call('POST', s('/window/rect'), { width: 540, height: 960 + frame });
      const log = new PageLog();
      const run = (script, args = []) => call('POST', s('/execute/sync'), { script, args });
      let open = true;
      let navigating = false;
      let draining = Promise.resolve();
      const drain = async () => {
        const lines = await run('return window.__skylatchLog ? window.__skylatchLog.splice(0) : [];').catch(() => []);
        for (const [type, text] of lines || []) {
          if (type === 'pageerror') log.error(text);
          else log.line(type, text);
        }
      };
      const poller = (async () => {
        while (open) {
          if (!navigating) draining = drain();
          await draining;
          await sleep(100);
        }
      })();
      // A navigation drains what the old document said first; the driver answers nothing else
      // until the new document has loaded.
      const navigate = async (what) => {
        navigating = true;
        try {
          await draining;
          await drain();
          await what();
        } finally {
          navigating = false;
        }
      };
      const page = {
        log,
        session: id,
        goto: (url) => navigate(() => call('POST', s('/url'), { url })),
        reload: () => navigate(() => call('POST', s('/refresh'), {})),
        back: () => navigate(() => call('POST', s('/back'), {})),
        async evaluate(fn, arg) {
          return run(`return (${fn.toString()})(arguments[0]);`, [arg === undefined ? null : arg]);
        },
        async tap(x, y) {
          await call('POST', s('/actions'), { actions: [{ type: 'pointer', id: 'finger', parameters: { pointerType: 'mouse' }, actions: [
            { type: 'pointerMove', duration: 0, x: Math.round(x), y: Math.round(y), origin: 'viewport' },
            { type: 'pointerDown', button: 0 }, { type: 'pause', duration: 50 }, { type: 'pointerUp', button: 0 }] }] });
        },
        async close() {
          if (!open) return;
          await draining;
          open = false;
          await poller;
          await call('DELETE', s('')).catch(() => {});
          pages.splice(pages.indexOf(page), 1);
        },
      };
      pages.push(page);
      return page;
    },
    async close() {
      for (const p of [...pages]) await p.close().catch(() => {});
      await stopAll();
    },
  };
}
