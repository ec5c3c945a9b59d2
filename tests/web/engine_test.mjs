// The scenario (scenario.mjs) in one browser engine, named by SKYLATCH_ENGINE (chromium, gecko or
// webkit); CTest runs it once per engine, each a test of its own.
//
// Environment: SKYLATCH_WEB_SITE (the built page, build/web), SKYLATCH_BINARY (the native game,
// for comparing traces), SKYLATCH_ENGINE.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { openEngine } from './engines.mjs';
import { pageLogScript } from './engine_page.mjs';
import { nativeAutopilotTrace, playScenario } from './scenario.mjs';
import { startServer } from './serve.mjs';

const name = process.env.SKYLATCH_ENGINE;
const site = process.env.SKYLATCH_WEB_SITE;
const nativeBinary = process.env.SKYLATCH_BINARY;

test(`the game in ${name}`, async (t) => {
  assert.ok(site && existsSync(join(site, 'index.html')), `SKYLATCH_WEB_SITE must name the built page, got ${site}`);
  assert.ok(nativeBinary && existsSync(nativeBinary), `SKYLATCH_BINARY must name the native game, got ${nativeBinary}`);
  const expected = nativeAutopilotTrace(nativeBinary);
  const { server, url } = await startServer(site, 0, name === 'webkit' ? { headScript: pageLogScript } : {});
  const engine = await openEngine(name);
  const started = Date.now();
  try {
    await playScenario(t, engine, url, expected);
    t.diagnostic(`${name}: ${engine.version}, scenario ${((Date.now() - started) / 1000).toFixed(1)} s`);
  } finally {
    await engine.close();
    server.close();
  }
});
