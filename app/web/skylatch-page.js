// The page around the game: checks for WebGL 2, downloads the game with a progress bar, turns
// the query into the game's options, and shows what goes wrong (no WebGL 2, a failed download, a
// game that stops) instead of a blank canvas. Also: the service worker that keeps the game
// offline, the WebGL context's loss and return, the screen wake lock during a level, and the API
// of a host page that embeds the game (window.skylatch and postMessage).
//
// Query parameters, for testing and replays:
//   trace=1               the event trace, one JSON line per console.log call
//   autopilot=1, levels=N the autopilot plays N levels
//   seed=N                the seed of the game's random numbers
//   frametimes=1          frame-time statistics on the console when the run ends
//   resolution=full       draw at the full pixel ratio even where frames come slower
//                         (screenshots on a software rasterizer)
//   record=1              record the play (with the trace on the console); when a level ends,
//                         a link offers the recording as a download
//   replay=URL            play back a recording from this site, on its own settings
//   host=ORIGIN           an embedding page of that origin may send commands (postMessage)
'use strict';

(function () {
  const files = { script: 'skylatch.js', wasm: 'skylatch.wasm', data: 'skylatch.data' };
  const el = (id) => document.getElementById(id);
  const host = window.skylatchPageHost || { event() {} };  // skylatch-host.js
  const params = new URLSearchParams(location.search);
  let started = false;
  let failed = false;
  // The recording is written to the page's memory as the game goes; a replay is read from there.
  const recordPath = '/skylatch.rec';
  const replayPath = '/replay.rec';
  const recording = params.get('record') === '1';

  function showProblem(title, text, retry) {
    if (failed) return;
    failed = true;
    el('loading').hidden = true;
    const box = el('problem-text');
    box.textContent = '';
    const head = document.createElement('b');
    head.textContent = title;
    box.append(head, document.createTextNode(text));
    el('retry').hidden = !retry;
    el('problem').hidden = false;
  }

  function showNotice(text) {
    const n = el('notice');
    n.textContent = text;
    n.hidden = false;
    setTimeout(() => n.classList.add('gone'), 6000);
    setTimeout(() => { n.hidden = true; }, 6700);
  }

  // The game's command line. Each value is checked here, so a query can only set a number.
  function gameArguments() {
    const args = ['play'];
    const number = (name) => {
      const v = params.get(name);
      if (!/^[0-9]{1,9}$/.test(v)) throw new Error(`"${name}" takes a whole number, got "${v}"`);
      return v;
    };
    // A recording offers itself when the trace says a level is complete.
    if (params.get('trace') === '1' || recording) args.push('--trace', '-');
    if (recording) args.push('--record', recordPath);
    if (params.has('replay')) args.push('--script', replayPath, '--settings', '/replay/settings.json');
    if (params.get('autopilot') === '1') args.push('--autopilot');
    if (params.has('levels')) args.push('--levels', number('levels'));
    if (params.has('seed')) args.push('--seed', number('seed'));
    return args;
  }

  // The recording so far, as a download link in the notice.
  function offerRecording() {
    const url = URL.createObjectURL(new Blob([FS.readFile(recordPath)], { type: 'application/x-ndjson' }));
    const link = document.createElement('a');
    link.id = 'recording';
    link.href = url;
    link.download = `skylatch-${new Date().toISOString().replace(/[:.]/g, '-')}.rec`;
    link.textContent = 'Download the recording of this play';
    const n = el('notice');
    n.textContent = '';
    n.append(link);
    n.classList.remove('gone');
    n.hidden = false;
  }

  // A replay's recording: a URL of this site only.
  function replayUrl() {
    const url = new URL(params.get('replay'), location.href);
    if (url.origin !== location.origin) throw new Error('"replay" takes a recording of this site');
    return url.href;
  }

  /// Makes the game's WebGL 2 context on the page's canvas, at the size the game gives it, while
  /// the game downloads: the game's own request then gets this context (a browser makes one per
  /// canvas), so its start does not wait for it. The attributes are the game's
  /// (engine/platform/web/platform_web.cpp), the size its backing store (CSS pixels times the
  /// pixel ratio, at most 2). False where there is no WebGL 2.
  function prepareCanvas() {
    try {
      const canvas = el('canvas');
      const box = canvas.getBoundingClientRect();
      const ratio = Math.min(window.devicePixelRatio || 1, 2);
      canvas.width = Math.max(1, Math.round(box.width * ratio));
      canvas.height = Math.max(1, Math.round(box.height * ratio));
      return !!canvas.getContext('webgl2', { alpha: false, depth: true, stencil: false, antialias: false, premultipliedAlpha: false });
    } catch (e) {
      return false;
    }
  }

  // The build's list (index.html, written by the build): its id, and each game file's decoded size.
  const build = window.skylatchBuild || { id: 'dev', sizes: {} };
  const buildQuery = `?build=${encodeURIComponent(build.id)}`;

  // Counts the decoded bytes of every download against the decoded total the build wrote, so the
  // bar means the same whatever the server compresses.
  const downloads = {
    loaded: 0,
    total: Object.values(build.sizes).reduce((a, b) => a + b, 0),
    phase: 'download',
    streams: 3,  // the game's files still arriving
  };

  /// A file's response, checked, with its body counted as it streams.
  async function counted(url) {
    // The build's id in the URL keeps caches from mixing builds; the page's preload is taken.
    const r = await fetch(url);
    if (!r.ok) throw new Error(`${url.replace(/\?.*/, '')}: ${r.status} ${r.statusText}`);
    if (!r.body || !window.TransformStream) return r;
    const counter = new TransformStream({
      transform(chunk, controller) {
        downloads.loaded += chunk.byteLength;
        showProgress();
        controller.enqueue(chunk);
      },
      // Once every byte is in, what is left is the wasm's compile.
      flush() {
        if (--downloads.streams === 0 && downloads.phase === 'download') setPhase('compile');
      },
    });
    return new Response(r.body.pipeThrough(counter), { headers: r.headers });
  }

  /// The wasm, compiled while it streams in (before the game's script, which brings its imports,
  /// has arrived); where the browser cannot stream, from its bytes.
  async function compileWasm() {
    const response = await counted(files.wasm + buildQuery);
    if (WebAssembly.compileStreaming && (response.headers.get('Content-Type') || '').startsWith('application/wasm')) {
      return WebAssembly.compileStreaming(response);
    }
    return WebAssembly.compile(await response.arrayBuffer());
  }

  /// The game's script as a URL to run once the package is in (the package's loader asks for it
  /// at once when the script runs).
  async function scriptUrl() {
    const text = await (await counted(files.script + buildQuery)).text();
    return URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
  }

  function showProgress() {
    const { loaded, total, phase } = downloads;
    const fraction = total > 0 ? Math.min(1, loaded / total) : 0;
    el('progress').style.width = `${Math.round(fraction * (phase === 'download' ? 90 : phase === 'compile' ? 95 : 100))}%`;
    el('status').textContent = phase === 'download'
      ? (total > 0 ? `Downloading… ${(loaded / 1048576).toFixed(1)} of ${(total / 1048576).toFixed(1)} MB` : 'Downloading…')
      : phase === 'compile' ? 'Preparing the game…' : 'Starting…';
  }

  /// When each phase began (ms since navigation), for measurements.
  window.skylatchPhases = {};

  function setPhase(phase) {
    window.skylatchPhases[phase] = performance.now();
    downloads.phase = phase;
    showProgress();
  }

  function firstFrame() {
    started = true;
    window.skylatchFirstFrameMs = performance.now();
    el('progress').style.width = '100%';
    const loading = el('loading');
    loading.classList.add('gone');
    setTimeout(() => { loading.hidden = true; }, 400);
    host.event('ready', 0);
    keepOffline();
  }

  // Offline: once the game runs (never competing with its first download), the service worker
  // keeps this build for the next visit. Where the browser has none, every visit downloads.
  function keepOffline() {
    if (!('serviceWorker' in navigator) || params.get('offline') === '0') return;
    navigator.serviceWorker.register('service-worker.js', { updateViaCache: 'none' })
      .catch((e) => console.info('skylatch: no offline copy (' + e.message + ')'));
  }

  // The WebGL context lost: the game has paused and its sound stopped; a notice says so. If the
  // context does not come back within a few seconds, the page offers to reload, after the store
  // has been written out.
  let contextTimer = 0;
  function contextChanged(lost) {
    const box = el('context');
    clearTimeout(contextTimer);
    box.hidden = !lost;
    el('context-reload').hidden = true;
    el('context-text').textContent = 'The screen was lost for a moment. Getting it back…';
    console.info(`skylatch: graphics ${lost ? 'lost' : 'restored'}`);
    if (!lost) return;
    contextTimer = setTimeout(() => {
      el('context-text').textContent = 'The screen did not come back. Reload the game: your progress is kept.';
      el('context-reload').hidden = false;
    }, 5000);
  }

  function reloadKeepingProgress() {
    if (window.Module && Module.skylatchFlushStore) Module.skylatchFlushStore();
    const saved = () => !window.Module || !Module.skylatchStoreSaved || Module.skylatchStoreSaved();
    const started = performance.now();
    const wait = () => (saved() || performance.now() - started > 3000 ? location.reload() : setTimeout(wait, 50));
    wait();
  }

  async function start() {
    if (!prepareCanvas()) {
      showProblem('This browser cannot show the game',
        'Sky Latch draws with WebGL 2, which this browser does not offer or has turned off. ' +
        'Try a current Chrome, Firefox, Safari or Edge, with hardware acceleration on.', false);
      return;
    }
    let args;
    let replay = null;
    try {
      args = gameArguments();
      if (params.has('replay')) replay = replayUrl();
    } catch (e) {
      showProblem('This link is not right', e.message, false);
      return;
    }
    // Every file is requested at once; the wasm compiles while it arrives.
    const compiled = compileWasm();
    const script = scriptUrl();
    const data = counted(files.data + buildQuery).then((r) => r.arrayBuffer());
    const replayBytes = replay ? fetch(replay).then((r) => {
      if (!r.ok) throw new Error(`${replay}: ${r.status} ${r.statusText}`);
      return r.arrayBuffer();
    }) : Promise.resolve(null);
    const downloadFailed = (e) => showProblem('The game could not be downloaded',
      'Check the connection and try again. (' + e.message + ')', true);
    // The game's start is the wasm's instance; until then its script waits for it.
    compiled.then(() => {
      window.skylatchPhases.compiled = performance.now();
      if (!failed) setPhase('start');
    }, downloadFailed);
    let fetched;
    try {
      fetched = await Promise.all([script, data, replayBytes]);
    } catch (e) {
      downloadFailed(e);
      return;
    }
    // The script runs as soon as it and the package are in (the wasm is the largest and comes
    // last): its parse and the package's unpacking are then done by the time the wasm is.
    const [src, dataBytes, replayData] = fetched;
    window.Module = {
      arguments: args,
      canvas: el('canvas'),
      instantiateWasm: (imports, done) => {
        compiled.then((module) => WebAssembly.instantiate(module, imports))
          .then((instance) => done(instance))
          .catch((e) => showProblem('The game could not start', String(e), true));
        return {};
      },
      getPreloadedPackage: (name) => (name.endsWith(files.data) ? dataBytes : null),
      print: (line) => {
        console.log(line);
        // After the frame that wrote the line, whose input is then in the recording.
        if (recording && line.includes('"event":"level_complete"')) setTimeout(offerRecording, 0);
      },
      printErr: (line) => {
        console.error(line);
        // Before the first frame, the game's own error line says why it could not start.
        if (!started && /^skylatch (play|run): /.test(line)) showProblem('The game could not start', line.replace(/^skylatch \w+: /, ''), true);
      },
      preRun: [() => {
        window.skylatchPhases.main = performance.now();
        if (params.get('frametimes') === '1') ENV.SKYLATCH_FRAME_TIMES = '1';
        if (params.get('resolution') === 'full') ENV.SKYLATCH_FULL_RESOLUTION = '1';
        if (replayData) FS.writeFile(replayPath, new Uint8Array(replayData));
      }],
      onFirstFrame: firstFrame,
      onGameEvent: (name, level) => host.event(name, level),
      onContextChanged: contextChanged,
      onFatal: (message) => showProblem('The game stopped', message, true),
      onStorageUnavailable: () => showNotice('Progress will not be saved: this browser window keeps no storage.'),
      onAbort: (what) => showProblem('The game stopped', String(what), true),
    };
    const element = document.createElement('script');
    element.src = src;
    element.onerror = () => showProblem('The game could not start', 'Its script did not run.', true);
    document.body.append(element);
  }

  el('retry').addEventListener('click', () => location.reload());
  el('context-reload').addEventListener('click', reloadKeepingProgress);
  window.addEventListener('error', (e) => showProblem('The game stopped', String(e.message || e), true));
  window.addEventListener('unhandledrejection', (e) => showProblem('The game stopped', String(e.reason), true));
  start();
})();
