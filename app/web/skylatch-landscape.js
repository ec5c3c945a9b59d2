// Landscape on a phone. The game is portrait: a phone held sideways would show it as a narrow
// column with every control too small for a thumb. While a touch phone (a coarse pointer) is held
// sideways with its short side under 500 CSS pixels, this covers the game with a drawing of a
// phone turned upright and pauses the game; turned back, the drawing goes and the pause menu
// waits for the player's Resume. A wide desktop window (a fine pointer) keeps the portrait column.
// Kept apart from skylatch-page.js: it only reads the window's shape and calls the game's pause.
(function () {
  'use strict';
  var coarse = window.matchMedia ? window.matchMedia('(pointer: coarse)') : null;
  var prompt = null;
  var timer = 0;

  function sideways() {
    var w = window.innerWidth, h = window.innerHeight;
    return !!(coarse && coarse.matches) && w > h && Math.min(w, h) < 500;
  }

  function build() {
    var style = document.createElement('style');
    style.textContent =
      '#turn-phone { position: fixed; inset: 0; z-index: 10; display: flex; flex-direction: column;' +
      ' align-items: center; justify-content: center; text-align: center; color: #fff;' +
      ' font-family: "DejaVu Sans", sans-serif; background: linear-gradient(#3d6fa8, #25466e);' +
      ' touch-action: none; }' +
      '#turn-phone[hidden] { display: none; }' +
      '#turn-phone svg { width: 128px; height: 128px; margin-bottom: 14px; }' +
      '#turn-phone b { font-size: 22px; margin-bottom: 6px; }' +
      '#turn-phone span { font-size: 16px; opacity: 0.9; }';
    document.head.appendChild(style);
    prompt = document.createElement('div');
    prompt.id = 'turn-phone';
    prompt.setAttribute('role', 'alert');
    prompt.hidden = true;
    // A phone lying on its side, an arrow turning it, and the phone upright.
    prompt.innerHTML =
      '<svg viewBox="0 0 128 128" aria-hidden="true" fill="none" stroke="#fff" stroke-width="5"' +
      ' stroke-linecap="round" stroke-linejoin="round">' +
      '<rect x="6" y="80" width="62" height="34" rx="7" opacity="0.45"/>' +
      '<rect x="80" y="10" width="38" height="70" rx="7"/>' +
      '<line x1="93" y1="70" x2="105" y2="70"/>' +
      '<path d="M 22 68 C 22 38 42 22 66 22"/>' +
      '<path d="M 56 12 L 67 22 L 56 32"/>' +
      '</svg>' +
      '<b>Turn your phone upright</b><span>Sky Latch plays in portrait. The game is paused.</span>';
    document.body.appendChild(prompt);
  }

  // The game may start (or a frame come) while the phone is sideways: ask again while it is.
  function pauseGame() {
    var game = window.Module;
    if (game && typeof game._skylatch_web_pause_for_player === 'function') game._skylatch_web_pause_for_player();
  }

  function update() {
    if (!prompt) build();
    var show = sideways();
    if (show === !prompt.hidden) return;
    prompt.hidden = !show;
    clearInterval(timer);
    if (!show) return;
    pauseGame();
    timer = setInterval(pauseGame, 250);
  }

  window.addEventListener('resize', update);
  window.addEventListener('orientationchange', update);
  if (coarse && coarse.addEventListener) coarse.addEventListener('change', update);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', update);
  else update();
})();
