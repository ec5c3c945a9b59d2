// The three browser engines phones use, each behind the same small driver (engine_page.mjs says
// what a driver gives): Chromium (playwright-core), Gecko (puppeteer-core over WebDriver BiDi) and
// WebKit (WebKitWebDriver).
export const engineNames = ['chromium', 'gecko', 'webkit'];

export async function openEngine(name, options) {
  const drivers = {
    chromium: () => import('./driver_chromium.mjs'),
    gecko: () => import('./driver_gecko.mjs'),
    webkit: () => import('./driver_webkit.mjs'),
  };
  if (!drivers[name]) throw new Error(`no engine "${name}" (one of ${engineNames.join(', ')})`);
  return (await drivers[name]()).open(options);
}
