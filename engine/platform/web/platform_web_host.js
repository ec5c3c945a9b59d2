// The page side of what the game tells its page and what the page's host asks of it (an
// Emscripten JS library beside platform_web.js): game events, the WebGL context's loss and
// return, the host's mute, and the store written before the page reloads itself.

mergeInto(LibraryManager.library, {
  $SkylatchHost__deps: ['$SkylatchWeb', '$AL'],
  $SkylatchHost__postset: 'SkylatchHost.prepare();',
  $SkylatchHost: {
    muted: false,

    prepare: function() {
      // Mutes every sound at Web Audio's end, behind the game: the player's sound switch and the
      // store stay as they are.
      Module['skylatchSetMuted'] = function(muted) {
        SkylatchHost.muted = !!muted;
        SkylatchHost.applyMute();
      };
      Module['skylatchFlushStore'] = function() { SkylatchWeb.save(); };
    },

    applyMute: function() {
      for (var id in AL.contexts) {
        var ctx = AL.contexts[id];
        if (ctx && ctx.gain) ctx.gain.gain.value = SkylatchHost.muted ? 0 : 1;
      }
    },
  },

  skylatch_web_game_event__deps: ['$SkylatchHost'],
  skylatch_web_game_event: function(name, level) {
    SkylatchHost.applyMute();  // a context made since the host muted
    if (Module['onGameEvent']) Module['onGameEvent'](UTF8ToString(name), level);
  },

  skylatch_web_context_changed__deps: ['$SkylatchHost'],
  skylatch_web_context_changed: function(lost) {
    if (Module['onContextChanged']) Module['onContextChanged'](!!lost);
  },
});
