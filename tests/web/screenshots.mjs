// Plays the first level in headless chromium as a 390x844 phone at pixel ratio 3 and writes a
// screenshot of each phase to docs/screenshots/web-*.png: the start screen, the flight while a
// finger steers, the landing, the attack and the completed level. Buttons and steering are real
// touch events; each turret is tapped through the console's tap step, which puts the pointer down
// where the turret projects on the screen. Not a test: scripts/make-screenshots calls it.
import { buttonCentre, launchChromium, sleep, startDrag, until } from './harness.mjs';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from './serve.mjs';

const root = join(import.meta.dirname, '../..');
const site = process.env.SKYLATCH_WEB_SITE || join(root, 'build/web');
const out = join(root, 'docs/screenshots');
if (!existsSync(join(site, 'index.html'))) throw new Error(`no build at ${site}: run scripts/build-web`);
mkdirSync(out, { recursive: true });

const { server, url } = await startServer(site);
const browser = await launchChromium();
const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
const page = await context.newPage();
const trace = [];
page.on('console', (m) => { if (m.text().startsWith('{')) trace.push(JSON.parse(m.text())); });
page.on('pageerror', (e) => { throw e; });

const seen = (type, fields) => trace.some((e) => e.type === type && Object.entries(fields).every(([k, v]) => e[k] === v));
const shot = async (name) => {
  await page.screenshot({ path: join(out, `web-${name}.png`) });
  console.log(`docs/screenshots/web-${name}.png`);
};
const command = (steps) => page.evaluate((s) => window.Module.skylatchCommand(JSON.stringify({ steps: s })), steps);

const buttonAt = (path) => buttonCentre(page, trace, path);


await page.goto(`${url}?trace=1&resolution=full`);
await until('the first frame', () => trace.some((e) => e.frame >= 1), 60000);
await sleep(1500);
await shot('start');

const start = await buttonAt('StartScreen/StartButton');
await page.touchscreen.tap(start.x, start.y);
await until('the flight', () => seen('analytics', { event: 'level_started' }), 10000);
await sleep(3000);
const release = await startDrag(page, { x: 195, y: 700 }, { x: 235, y: 640 }, 1500, { steps: 10, stepMs: 20 });
await shot('flight');
await release();

await until('the landing', () => seen('timescale', { scale: 0.05 }), 120000);
await sleep(700);
await shot('landing');

await until('the attack button', () => seen('active', { object: 'HandAnchor/Hand', active: true }), 120000);
await sleep(500);
const attack = await buttonAt('HandAnchor/Hand/AttackButton');
await page.touchscreen.tap(attack.x, attack.y);
await until('the attack view', () => seen('active', { object: 'TapToPlay', active: true }), 10000);
await sleep(600);
await shot('attack');

for (const mount of ['TurretMount0', 'TurretMount1', 'TurretMount2']) {
  const turret = `Levels/Level0/${mount}/Turret`;
  await command([{ frame: 1, tap: { object: turret } }]);
  await until(`${turret} down`, () => seen('active', { object: turret, active: false }), 15000);
}
await until('the completed level', () => seen('active', { object: 'Confetti1', active: true }), 120000);
await sleep(1200);
await shot('complete');

await browser.close();
server.close();
