// The page side of the browser backend (an Emscripten JS library): the store's folder on
// IndexedDB, audio that starts on the first real gesture and stops while the page is hidden,
// vibration, and what the page shows (the first frame, a fatal error).

mergeInto(LibraryManager.library, {
  $SkylatchWeb__deps: ['$AL', '$FS', '$IDBFS', '$ENV'],
  $SkylatchWeb__postset: 'SkylatchWeb.prepareFiles();',
  $SkylatchWeb: {
    storePersistent: false,
    syncing: false,
    syncAgain: false,
    audioHidden: false,

    // The page's package holds the assets under /assets. /data holds the settings store and the
    // analytics file: its IndexedDB copy is read before main runs; where IndexedDB cannot be
    // opened (private mode, storage blocked) the game runs with defaults in memory and the page
    // says that nothing is saved.
    prepareFiles: function() {
      addOnPreRun(function() {
        ENV['SKYLATCH_ASSETS'] = '/assets';
        FS.mkdir('/data');
        try {
          FS.mount(IDBFS, {}, '/data');
        } catch (e) {
          SkylatchWeb.storeFailed(e);
          return;
        }
        addRunDependency('skylatch-store');
        FS.syncfs(true, function(error) {
          if (error) SkylatchWeb.storeFailed(error);
          else SkylatchWeb.storePersistent = true;
          removeRunDependency('skylatch-store');
        });
      });
      addEventListener('pagehide', function() { SkylatchWeb.sync(); });
      Module['skylatchCommand'] = function(text) { SkylatchWeb.commands.push(String(text)); };
      // True once every store write so far has reached IndexedDB (or there is no IndexedDB).
      Module['skylatchStoreSaved'] = function() { return !SkylatchWeb.syncing && !SkylatchWeb.syncAgain; };
    },

    storeFailed: function(error) {
      SkylatchWeb.storePersistent = false;
      err('warning: storage: IndexedDB cannot be opened (' + error + '); progress will not be saved');
      if (Module['onStorageUnavailable']) Module['onStorageUnavailable']();
    },

    // Writes the store to IndexedDB; a write during a sync is folded into one more sync after it.
    sync: function() {
      if (!SkylatchWeb.storePersistent) return;
      if (SkylatchWeb.syncing) {
        SkylatchWeb.syncAgain = true;
        return;
      }
      SkylatchWeb.syncing = true;
      FS.syncfs(false, function(error) {
        SkylatchWeb.syncing = false;
        if (error) err('warning: storage: saving to IndexedDB failed: ' + error);
        if (SkylatchWeb.syncAgain) {
          SkylatchWeb.syncAgain = false;
          SkylatchWeb.sync();
        }
      });
    },

    commands: [],

    audioContexts: function() {
      var list = [];
      for (var id in AL.contexts) if (AL.contexts[id] && AL.contexts[id].audioCtx) list.push(AL.contexts[id].audioCtx);
      return list;
    },
  },

  skylatch_web_audio_unlock_on_gestures__deps: ['$SkylatchWeb'],
  skylatch_web_audio_unlock_on_gestures: function() {
    // touchstart grants no user activation, so resuming there fails silently: these do.
    var events = ['touchend', 'pointerup', 'mousedown', 'keydown'];
    // Each change of the sound's state is one line on the console (not the trace's console.log).
    SkylatchWeb.audioContexts().forEach(function(ctx) {
      ctx.addEventListener('statechange', function() { console.info('skylatch: audio ' + ctx.state); });
    });
    function unlock() {
      if (SkylatchWeb.audioHidden) return;
      var contexts = SkylatchWeb.audioContexts();
      var waiting = false;
      contexts.forEach(function(ctx) {
        if (ctx.state === 'suspended') {
          waiting = true;
          ctx.resume();
        }
      });
      if (!waiting && contexts.length) events.forEach(function(e) { removeEventListener(e, unlock, true); });
    }
    events.forEach(function(e) { addEventListener(e, unlock, true); });
  },

  skylatch_web_audio_suspend__deps: ['$SkylatchWeb'],
  skylatch_web_audio_suspend: function(suspended) {
    SkylatchWeb.audioHidden = !!suspended;
    SkylatchWeb.audioContexts().forEach(function(ctx) {
      if (suspended && ctx.state === 'running') ctx.suspend();
      else if (!suspended && ctx.state === 'suspended' && navigator.userActivation && navigator.userActivation.hasBeenActive) ctx.resume();
    });
  },

  // HapticKind: 0 selection, 1 success, 2 medium impact.
  skylatch_web_vibrate: function(kind) {
    if (typeof navigator === 'undefined' || !navigator.vibrate) return;
    var patterns = [[8], [15, 60, 25], [22]];
    try { navigator.vibrate(patterns[kind] || [10]); } catch (e) {}
  },

  skylatch_web_sync_store__deps: ['$SkylatchWeb'],
  skylatch_web_sync_store: function() { SkylatchWeb.sync(); },

  skylatch_web_take_command__deps: ['$SkylatchWeb', 'malloc'],
  skylatch_web_take_command: function() {
    if (!SkylatchWeb.commands.length) return 0;
    var text = SkylatchWeb.commands.shift();
    var size = lengthBytesUTF8(text) + 1;
    var p = _malloc(size);
    stringToUTF8(text, p, size);
    return p;
  },

  skylatch_web_first_frame: function() {
    if (Module['onFirstFrame']) Module['onFirstFrame']();
  },

  skylatch_web_fatal: function(message) {
    if (Module['onFatal']) Module['onFatal'](UTF8ToString(message));
  },
});
