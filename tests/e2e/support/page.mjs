// What a test does inside the program's page through the driver.

// Resolves once the embedded page has loaded, the shell's bridge is in place and the front end
// has put something on the screen.
export async function waitForPage(driver, ms = 30000) {
  await driver.wait(
    () =>
      driver.executeScript(
        "return document.readyState === 'complete' && !!window.__VELLUMORA__ && " +
          "(document.getElementById('root')?.childElementCount ?? 0) > 0;",
      ),
    ms,
    'the embedded page did not show',
  );
}

// The page's invoke(name, args): {ok: true, value} or {ok: false, error: <rejection text>}.
export function invoke(driver, name, args = {}) {
  return driver.executeScript(
    `return window.__VELLUMORA__.invoke(arguments[0], arguments[1]).then(
       (value) => ({ ok: true, value: value === undefined ? null : value }),
       (e) => ({ ok: false, error: String(e) }));`,
    name,
    args,
  );
}

// Starts keeping the payloads of `event` in the page; `received(driver, event)` reads them.
export async function record(driver, event) {
  await driver.executeScript(
    `const event = arguments[0];
     window.__e2eEvents = window.__e2eEvents || {};
     window.__e2eEvents[event] = [];
     return window.__VELLUMORA__.listen(event, (e) => window.__e2eEvents[event].push(e.payload))
       .then(() => true);`,
    event,
  );
}

export function received(driver, event) {
  return driver.executeScript(
    'return (window.__e2eEvents && window.__e2eEvents[arguments[0]]) || [];',
    event,
  );
}
