// The page around the game: checks for WebGL 2, downloads the game with a progress bar, turns
// the query into the game's options, and shows what goes wrong (no WebGL 2, a failed download, a
// game that stops) instead of a blank canvas.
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
'use strict';

(function () {
  const files = { script: 'skylatch.js', wasm: 'skylatch.wasm', data: 'skylatch.data' };
  const el = (id) => document.getElementById(id);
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

  function hasWebGL2() {
    try {
      return !!document.createElement('canvas').getContext('webgl2');
    } catch (e) {
      return false;
    }
  }

  // Downloads every file of the game at once, reporting the bytes as they arrive against the
  // sizes known so far.
  function download(urls, onProgress) {
    let loaded = 0;
    let total = 0;
    return Promise.all(urls.map(async (url) => {
      const r = await fetch(url, { cache: 'no-cache' });
      if (!r.ok) throw new Error(`${url}: ${r.status} ${r.statusText}`);
      total += Number(r.headers.get('Content-Length')) || 0;
      if (!r.body || !r.body.getReader) return r.arrayBuffer();
      const reader = r.body.getReader();
      const parts = [];
      let length = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(value);
        length += value.length;
        loaded += value.length;
        onProgress(loaded, total);
      }
      const bytes = new Uint8Array(length);
      let at = 0;
      for (const p of parts) {
        bytes.set(p, at);
        at += p.length;
      }
      return bytes.buffer;
    }));
  }

  function progress(loaded, total) {
    const fraction = total > 0 ? Math.min(1, loaded / total) : 0;
    el('progress').style.width = `${Math.round(fraction * 100)}%`;
    el('status').textContent = total > 0
      ? `Loading… ${(loaded / 1048576).toFixed(1)} of ${(total / 1048576).toFixed(1)} MB`
      : 'Loading…';
  }

  function firstFrame() {
    started = true;
    window.skylatchFirstFrameMs = performance.now();
    el('progress').style.width = '100%';
    const loading = el('loading');
    loading.classList.add('gone');
    setTimeout(() => { loading.hidden = true; }, 400);
  }

  async function start() {
    if (!hasWebGL2()) {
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
    let wasm, data, replayBytes;
    try {
      [wasm, data, replayBytes] = await download([files.wasm, files.data].concat(replay ? [replay] : []), progress);
    } catch (e) {
      showProblem('The game could not be downloaded',
        'Check the connection and try again. (' + e.message + ')', true);
      return;
    }
    el('status').textContent = 'Starting…';
    window.Module = {
      arguments: args,
      canvas: el('canvas'),
      wasmBinary: wasm,
      getPreloadedPackage: (name) => (name.endsWith(files.data) ? data : null),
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
        if (params.get('frametimes') === '1') ENV.SKYLATCH_FRAME_TIMES = '1';
        if (params.get('resolution') === 'full') ENV.SKYLATCH_FULL_RESOLUTION = '1';
        if (replayBytes) FS.writeFile(replayPath, new Uint8Array(replayBytes));
      }],
      onFirstFrame: firstFrame,
      onFatal: (message) => showProblem('The game stopped', message, true),
      onStorageUnavailable: () => showNotice('Progress will not be saved: this browser window keeps no storage.'),
      onAbort: (what) => showProblem('The game stopped', String(what), true),
    };
    const script = document.createElement('script');
    script.src = files.script;
    script.onerror = () => showProblem('The game could not be downloaded', 'Check the connection and try again.', true);
    document.body.append(script);
  }

  el('retry').addEventListener('click', () => location.reload());
  window.addEventListener('error', (e) => showProblem('The game stopped', String(e.message || e), true));
  window.addEventListener('unhandledrejection', (e) => showProblem('The game stopped', String(e.reason), true));
  start();
})();
