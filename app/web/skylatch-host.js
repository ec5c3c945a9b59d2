// What a host page may do with the game, and what the phone's life cycle asks of it.
//
// In the page: window.skylatch.pause(), .resume(), .setMuted(bool), and its events (an
// EventTarget: addEventListener('level_complete', (e) => e.detail.level)): ready, level_started,
// level_complete, paused, resumed. From a parent page that embeds the game in an iframe:
// postMessage({skylatch: 'pause' | 'resume' | 'setMuted', muted}) to the frame, accepted only from
// this page's own origin or the origin named by ?host=; the events come back to the parent as
// {skylatch: 'event', name, level}.
//
// The host's pause is the hidden page's pause (no frames, no sound, a person's game paused);
// its resume ends the pause as the menu's Resume does, after the countdown. Muting silences the
// sound behind the game and leaves the player's stored sound switch alone.
//
// A screen wake lock is held while a level is played and let go when it pauses, the page is hidden
// or the level ends (where the browser has no wake lock, nothing happens).
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const target = new EventTarget();
  const state = { ready: false, paused: false, muted: false, inLevel: false, hostPaused: false };

  /// The origins whose messages are taken: this page's, and the one ?host= names (a full origin).
  const allowed = new Set([location.origin]);
  let parentOrigin = location.origin;
  if (params.has('host')) {
    try {
      const origin = new URL(params.get('host')).origin;
      if (origin !== 'null') allowed.add(origin), (parentOrigin = origin);
    } catch (e) {
      console.warn('skylatch: "host" is not an origin; only this site may send commands');
    }
  }

  const game = () => (window.Module && Module.calledRun ? Module : null);

  function applyToGame() {
    const m = game();
    if (!m) return;
    if (m._skylatch_web_host_pause) m._skylatch_web_host_pause(state.hostPaused ? 1 : 0);
    if (m.skylatchSetMuted) m.skylatchSetMuted(state.muted);
  }

  // The wake lock: held in a level that runs, released otherwise.
  let lock = null;
  async function updateWakeLock() {
    const want = state.inLevel && !state.paused && document.visibilityState === 'visible';
    if (!navigator.wakeLock) return;
    try {
      if (want && !lock) {
        lock = await navigator.wakeLock.request('screen');
        lock.addEventListener('release', () => { lock = null; });
        if (!(state.inLevel && !state.paused)) updateWakeLock();
      } else if (!want && lock) {
        const held = lock;
        lock = null;
        await held.release();
      }
    } catch (e) {
      lock = null;  // refused (no gesture yet, a battery saver): the screen may dim
    }
  }
  document.addEventListener('visibilitychange', updateWakeLock);

  /// One event of the game (from the game, or the host's own pause): dispatched in the page and
  /// posted to an embedding parent. Pause events come once per change.
  function event(name, level) {
    if (name === 'paused' || name === 'resumed') {
      const paused = name === 'paused';
      if (state.paused === paused) return;
      state.paused = paused;
    }
    if (name === 'ready') {
      state.ready = true;
      applyToGame();
    }
    if (name === 'level_started') state.inLevel = true;
    if (name === 'level_complete') state.inLevel = false;
    updateWakeLock();
    const detail = { name, level };
    target.dispatchEvent(new CustomEvent(name, { detail }));
    if (window.parent !== window) window.parent.postMessage({ skylatch: 'event', name, level }, parentOrigin);
  }

  const api = {
    pause() {
      state.hostPaused = true;
      applyToGame();
      if (state.ready) event('paused', 0);
    },
    resume() {
      state.hostPaused = false;
      applyToGame();
      if (state.ready) event('resumed', 0);
    },
    setMuted(muted) {
      state.muted = !!muted;
      applyToGame();
    },
    get paused() { return state.paused; },
    get muted() { return state.muted; },
    get wakeLockHeld() { return !!lock; },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };

  window.addEventListener('message', (e) => {
    if (!allowed.has(e.origin) || !e.data || typeof e.data.skylatch !== 'string') return;
    const command = e.data.skylatch;
    if (command === 'pause') api.pause();
    else if (command === 'resume') api.resume();
    else if (command === 'setMuted') api.setMuted(e.data.muted);
  });

  window.skylatch = api;
  window.skylatchPageHost = { event };
})();
