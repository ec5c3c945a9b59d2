// The page side of the browser backend (an Emscripten JS library): the settings file kept in
// IndexedDB, audio that starts on the first real gesture and stops while the page is hidden,
// vibration, and what the page shows (the first frame, a fatal error).

mergeInto(LibraryManager.library, {
  $SkylatchWeb__deps: ['$AL', '$FS', '$ENV'],
  $SkylatchWeb__postset: 'SkylatchWeb.prepareFiles();',
  $SkylatchWeb: {
    // The store on IndexedDB: one database of file entries keyed by path, in the layout of
    // Emscripten's IDBFS (so a store saved by an earlier build still loads), of which only the
    // settings file is ever read or written. Everything else in /data (the analytics file, the
    // store's temporaries) lives in the page's memory for the visit.
    storeName: '/data',
    storeObjects: 'FILE_DATA',
    storeVersion: 21,
    settingsPath: '/data/settings.json',
    // An open that gets no answer in this time (a connection held by a frozen page, a broken
    // browser profile) is given up: the game starts on defaults.
    storeWaitMs: 4000,
    store: null,             // the open connection; closed while the page is away (pagehide)
    writing: null,           // the write transaction under way
    writeGivenUp: false,     // aborted by pagehide, to be written again on pageshow
    storePersistent: false,  // writes go to IndexedDB
    storeNoticeShown: false,
    away: false,
    saving: false,
    saveAgain: false,
    audioHidden: false,
    audioWaitsForTap: false,
    canvasSize: null,      // [width, height] as the canvas's observer last reported it
    canvasObserver: null,

    // /data holds the settings store and the analytics file; the stored settings file is read
    // into it before main runs. Where that fails the game runs on defaults kept in memory and the
    // page says that nothing is saved.
    prepareFiles: function() {
      addOnPreRun(function() {
        ENV['SKYLATCH_ASSETS'] = '/assets';
        FS.mkdir('/data');
        addRunDependency('skylatch-store');
        SkylatchWeb.loadStore(function() { removeRunDependency('skylatch-store'); });
      });
      // A page going into the back/forward cache is frozen there, and a write it has under way
      // never finishes: every later page of the game then waits for the store forever. So such a
      // page starts no write, gives up the one under way (it is written again when the page comes
      // back) and closes its connection. A page that is unloaded saves one last time.
      addEventListener('pagehide', function(e) { SkylatchWeb.leave(e.persisted); });
      addEventListener('pageshow', function(e) { if (e.persisted) SkylatchWeb.comeBack(); });
      // A page the browser freezes in the background (Chromium's page lifecycle) is treated alike.
      document.addEventListener('freeze', function() { SkylatchWeb.leave(true); });
      document.addEventListener('resume', function() { SkylatchWeb.comeBack(); });
      Module['skylatchCommand'] = function(text) { SkylatchWeb.commands.push(String(text)); };
      // True once every store write so far has reached IndexedDB (or none will).
      Module['skylatchStoreSaved'] = function() { return !SkylatchWeb.saving && !SkylatchWeb.saveAgain; };
    },

    // The page goes into the back/forward cache (`cached`) or is unloaded.
    leave: function(cached) {
      SkylatchWeb.away = true;
      if (cached) {
        SkylatchWeb.audioWaitsForTap = true;
        if (SkylatchWeb.writing) {
          SkylatchWeb.writeGivenUp = true;
          try { SkylatchWeb.writing.abort(); } catch (ignored) {}
        }
      } else {
        SkylatchWeb.save();
      }
      SkylatchWeb.closeStore();
    },

    // Back from the back/forward cache (or thawed): the store is opened again, and what was given
    // up at pagehide or written since is saved.
    comeBack: function() {
      if (!SkylatchWeb.away) return;
      SkylatchWeb.away = false;
      if (!SkylatchWeb.storePersistent) return;
      SkylatchWeb.openStore(function(error, db) {
        if (error) {
          SkylatchWeb.storeFailed('IndexedDB cannot be opened again (' + error + ')');
        } else if (SkylatchWeb.away || SkylatchWeb.store) {
          db.close();
        } else {
          SkylatchWeb.store = db;
          if (SkylatchWeb.writeGivenUp || SkylatchWeb.saveAgain) {
            SkylatchWeb.writeGivenUp = false;
            SkylatchWeb.saveAgain = false;
            SkylatchWeb.save();
          }
        }
      });
    },

    // Opens the store; `done(error, db)` is called once, with an error if there is no answer in
    // storeWaitMs (a late connection is closed).
    openStore: function(done) {
      var answered = false;
      var finish = function(error, db) {
        if (answered) {
          if (db) db.close();
          return;
        }
        answered = true;
        clearTimeout(timer);
        done(error, db);
      };
      var timer = setTimeout(function() { finish(new Error('no answer from IndexedDB in ' + SkylatchWeb.storeWaitMs / 1000 + ' s')); }, SkylatchWeb.storeWaitMs);
      var request;
      try {
        request = indexedDB.open(SkylatchWeb.storeName, SkylatchWeb.storeVersion);
        SkylatchWeb.listenToOpen(request, finish);
      } catch (e) {
        finish(e);
      }
    },

    listenToOpen: function(request, finish) {
      request.onupgradeneeded = function() {
        var db = request.result;
        var objects = db.objectStoreNames.contains(SkylatchWeb.storeObjects)
          ? request.transaction.objectStore(SkylatchWeb.storeObjects)
          : db.createObjectStore(SkylatchWeb.storeObjects);
        if (!objects.indexNames.contains('timestamp')) objects.createIndex('timestamp', 'timestamp', { unique: false });
      };
      request.onsuccess = function() {
        var db = request.result;
        // A newer page asking to upgrade or delete the store gets it.
        db.onversionchange = function() {
          db.close();
          if (SkylatchWeb.store === db) SkylatchWeb.store = null;
        };
        finish(null, db);
      };
      request.onerror = function(e) {
        e.preventDefault();
        finish(request.error || new Error('IndexedDB refused the open'));
      };
    },

    closeStore: function() {
      if (SkylatchWeb.store) SkylatchWeb.store.close();  // a write under way still completes
      SkylatchWeb.store = null;
    },

    // An entry as the store writes it: a regular file's bytes with a valid time.
    isSettingsEntry: function(entry) {
      return !!entry && typeof entry === 'object' && typeof entry.mode === 'number' && FS.isFile(entry.mode) &&
        entry.contents instanceof Uint8Array && entry.timestamp instanceof Date && !isNaN(entry.timestamp.getTime());
    },

    // Reads the stored settings file into /data, within storeWaitMs in all. An entry that is not
    // what the store writes (a folder, a device, no bytes, a bad time) is set aside under a key
    // of its own, never read again, and this visit runs on defaults.
    loadStore: function(done) {
      var finished = false;
      var finish = function(problem) {
        if (finished) return;
        finished = true;
        clearTimeout(timer);
        if (problem) SkylatchWeb.storeFailed(problem);
        else SkylatchWeb.storePersistent = true;
        done();
      };
      var timer = setTimeout(function() { finish('IndexedDB did not answer in ' + SkylatchWeb.storeWaitMs / 1000 + ' s'); }, SkylatchWeb.storeWaitMs);
      SkylatchWeb.openStore(function(error, db) {
        if (error) {
          finish('IndexedDB cannot be opened (' + error + ')');
          return;
        }
        if (finished) {
          db.close();
          return;
        }
        SkylatchWeb.store = db;
        try {
          var tx = db.transaction(SkylatchWeb.storeObjects, 'readwrite');
          var objects = tx.objectStore(SkylatchWeb.storeObjects);
          var read = objects.get(SkylatchWeb.settingsPath);
          var problem = null;
          read.onsuccess = function() {
            var entry = read.result;
            if (entry === undefined) return;  // nothing saved yet
            if (SkylatchWeb.isSettingsEntry(entry)) {
              FS.writeFile(SkylatchWeb.settingsPath, entry.contents);
              return;
            }
            var aside = SkylatchWeb.settingsPath + '.aside-' + Date.now();
            problem = 'the stored ' + SkylatchWeb.settingsPath + ' is not a settings file; it is kept aside as ' + aside;
            objects.put(entry, aside);
            objects.delete(SkylatchWeb.settingsPath);
          };
          tx.oncomplete = function() { finish(problem); };
          tx.onabort = function() { finish('reading the store failed (' + (tx.error || 'aborted') + ')'); };
        } catch (e) {
          finish('reading the store failed (' + e + ')');
        }
      });
    },

    // Called once per visit at most: the game goes on with its values in memory.
    storeFailed: function(problem) {
      SkylatchWeb.storePersistent = false;
      SkylatchWeb.closeStore();
      err('warning: storage: ' + problem + '; progress will not be saved');
      if (SkylatchWeb.storeNoticeShown) return;
      SkylatchWeb.storeNoticeShown = true;
      if (Module['onStorageUnavailable']) Module['onStorageUnavailable']();
    },

    // Writes the settings file to IndexedDB; a write during a save is folded into one more after
    // it. A write that fails (quota, a refused transaction) ends saving for the visit.
    save: function() {
      if (!SkylatchWeb.storePersistent) return;
      if (SkylatchWeb.saving || SkylatchWeb.writeGivenUp) {
        SkylatchWeb.saveAgain = true;
        return;
      }
      var contents;
      try {
        contents = FS.readFile(SkylatchWeb.settingsPath);
      } catch (e) {
        return;  // nothing written yet
      }
      SkylatchWeb.saving = true;
      var finish = function(problem) {
        SkylatchWeb.saving = false;
        SkylatchWeb.writing = null;
        if (SkylatchWeb.writeGivenUp) return;  // pageshow writes it again
        if (problem) {
          SkylatchWeb.saveAgain = false;
          SkylatchWeb.storeFailed(problem);
          return;
        }
        if (SkylatchWeb.away) SkylatchWeb.closeStore();
        if (SkylatchWeb.saveAgain) {
          SkylatchWeb.saveAgain = false;
          SkylatchWeb.save();
        }
      };
      var write = function(db) {
        try {
          var tx = db.transaction(SkylatchWeb.storeObjects, 'readwrite');
          tx.objectStore(SkylatchWeb.storeObjects).put({ timestamp: new Date(), mode: 33206, contents: contents }, SkylatchWeb.settingsPath);
          SkylatchWeb.writing = tx;
          tx.oncomplete = function() { finish(null); };
          tx.onabort = function() { finish('saving to IndexedDB failed (' + (tx.error || 'aborted') + ')'); };
        } catch (e) {
          finish('saving to IndexedDB failed (' + e + ')');
        }
      };
      if (SkylatchWeb.store) {
        write(SkylatchWeb.store);
        return;
      }
      SkylatchWeb.openStore(function(error, db) {
        if (error) {
          finish('IndexedDB cannot be opened (' + error + ')');
          return;
        }
        SkylatchWeb.store = db;
        write(db);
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
    // Gecko restores a cached page's audio running, a moment after pageshow, and on a busy machine
    // it can finish that restore after the page's suspend, leaving the sound running with no
    // further state change: until the tap, a running context is suspended and looked at again
    // once that has settled.
    function hold(ctx) {
      if (ctx.state !== 'running' || !SkylatchWeb.audioWaitsForTap) return;
      var again = function() { setTimeout(function() { hold(ctx); }, 100); };
      ctx.suspend().then(again, again);
    }
    // Each change of the sound's state is one line on the console (not the trace's console.log).
    SkylatchWeb.audioContexts().forEach(function(ctx) {
      ctx.addEventListener('statechange', function() {
        console.info('skylatch: audio ' + ctx.state);
        hold(ctx);
      });
    });
    function unlock() {
      if (SkylatchWeb.audioHidden) return;
      SkylatchWeb.audioWaitsForTap = false;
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
    // Back from the back/forward cache, the sound waits for the next gesture again.
    addEventListener('pagehide', function(e) {
      if (e.persisted) events.forEach(function(name) { addEventListener(name, unlock, true); });
    });
    addEventListener('pageshow', function(e) {
      if (e.persisted) SkylatchWeb.audioContexts().forEach(hold);
    });
  },

  skylatch_web_audio_suspend__deps: ['$SkylatchWeb'],
  skylatch_web_audio_suspend: function(suspended) {
    SkylatchWeb.audioHidden = !!suspended;
    SkylatchWeb.audioContexts().forEach(function(ctx) {
      if (suspended && ctx.state === 'running') ctx.suspend();
      else if (!suspended && !SkylatchWeb.audioWaitsForTap && ctx.state === 'suspended' && navigator.userActivation && navigator.userActivation.hasBeenActive) ctx.resume();
    });
  },

  // HapticKind: 0 selection, 1 success, 2 medium impact.
  skylatch_web_vibrate: function(kind) {
    if (typeof navigator === 'undefined' || !navigator.vibrate) return;
    var patterns = [[8], [15, 60, 25], [22]];
    try { navigator.vibrate(patterns[kind] || [10]); } catch (e) {}
  },

  skylatch_web_sync_store__deps: ['$SkylatchWeb'],
  skylatch_web_sync_store: function() { SkylatchWeb.save(); },

  skylatch_web_take_command__deps: ['$SkylatchWeb', 'malloc'],
  skylatch_web_take_command: function() {
    if (!SkylatchWeb.commands.length) return 0;
    var text = SkylatchWeb.commands.shift();
    var size = lengthBytesUTF8(text) + 1;
    var p = _malloc(size);
    stringToUTF8(text, p, size);
    return p;
  },

  // The canvas's CSS size in pixels, which the game reads every frame. A ResizeObserver keeps it:
  // asking the element for its box each frame made the browser find the canvas by selector and
  // bring the page's layout up to date, about 6% of a frame's work on a throttled phone. The
  // observer reports a change after the frame in which the layout changed, so that frame is still
  // drawn at the size the events it took were converted with. Without an observer, or until its
  // first report, the box is asked for.
  skylatch_web_canvas_css_size__deps: ['$SkylatchWeb'],
  skylatch_web_canvas_css_size: function(width, height) {
    var size = SkylatchWeb.canvasSize;
    if (!size) {
      var canvas = Module['canvas'] || document.querySelector('#canvas');
      if (typeof ResizeObserver !== 'undefined' && !SkylatchWeb.canvasObserver) {
        SkylatchWeb.canvasObserver = new ResizeObserver(function(entries) {
          var box = entries[entries.length - 1].contentRect;
          SkylatchWeb.canvasSize = [box.width, box.height];
        });
        SkylatchWeb.canvasObserver.observe(canvas);
      }
      var rect = canvas.getBoundingClientRect();
      size = [rect.width, rect.height];
    }
    HEAPF64[width >> 3] = size[0];
    HEAPF64[height >> 3] = size[1];
  },

  skylatch_web_first_frame: function() {
    if (Module['onFirstFrame']) Module['onFirstFrame']();
  },

  skylatch_web_fatal: function(message) {
    if (Module['onFatal']) Module['onFatal'](UTF8ToString(message));
  },
});
