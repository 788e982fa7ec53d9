// What a test does inside the program's page through the driver.

import fs from 'node:fs';
import path from 'node:path';

import { By, Key, WebElement, until } from 'selenium-webdriver';

import { waitFor } from './launcher.mjs';
import { expectNotices, noticeExpected, repaired } from './repairs.mjs';

// Every click of the suite is a learner's: what covers the element for a moment (a notice, a
// celebration, a panel still moving) is closed or waited out, as `clickOn` does. The driver's
// own click stays for closing the covers.
const plainClick = WebElement.prototype.click;
WebElement.prototype.click = function click() {
  return clickOn(this.getDriver(), this);
};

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

// Elements are found by their data-testid.
export const byTestId = (id) => By.css(`[data-testid="${id}"]`);

// React owns the fields: a value is set as the learner's choice would set it (a select's change,
// an input's input event).
export const setValue = (driver, id, value) =>
  driver.executeScript(
    `const el = document.querySelector('[data-testid="${id}"]');
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[0]);
     el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));`,
    value,
  );

export function shown(driver, id, ms = 30000) {
  return driver.wait(until.elementLocated(byTestId(id)), ms, `${id} did not appear`);
}

// Closes what comes over the page unasked, as a learner does: the notices at the foot of the
// window with their close button, and a celebration (a new level, a badge earned, the day's
// challenges done) with its "Nice!"; one celebration can follow another. Answers what it closed,
// each as { kind: 'notice' with its level, or 'celebration', text }. An error notice is what a
// learner would have to read: closing one fails the step unless the test expects it
// (`expectNotices`, or a wait for its text).
export async function closeCovers(driver) {
  const closed = [];
  for (const notice of await driver.findElements(By.css('[data-testid="notice"]'))) {
    // Read as a wait for the notice's text reads it, so an expected text is known again.
    const seen = await Promise.all([notice.getAttribute('class'), notice.getText()]).catch(() => null);
    const close = await notice.findElement(By.css('button')).catch(() => null);
    if (!seen || !close || !(await plainClick.call(close).then(() => true, () => false))) continue;
    const level = seen[0].split(/\s+/).find((c) => c.startsWith('notice-'))?.slice('notice-'.length) ?? null;
    closed.push({ kind: 'notice', level, text: seen[1] });
  }
  for (const nice of await driver.findElements(By.css('[data-testid="celebration-nice"]'))) {
    const text = await driver
      .executeScript("return (arguments[0].closest('.modal') ?? arguments[0]).innerText.trim().replace(/\\s+/g, ' ').slice(0, 200);", nice)
      .catch(() => null);
    if (text !== null && (await plainClick.call(nice).then(() => true, () => false))) closed.push({ kind: 'celebration', text });
  }
  const errors = closed.filter((c) => c.kind === 'notice' && c.level === 'error' && !noticeExpected(c.text));
  if (errors.length) throw new Error(`an error notice was on the page: ${errors.map((c) => JSON.stringify(c.text)).join(', ')}`);
  return closed;
}

export const describeCovers = (closed) => closed.map((c) => `${c.kind === 'notice' ? `${c.level} notice` : 'celebration'} ${JSON.stringify(c.text)}`).join(', ');

// Clicks the element as a learner would. A notice at the foot of the window covers what lies
// under it for a few seconds, and a celebration of XP just earned may come over the whole page
// a moment after the step that earned it (sooner or later on a busy machine): a learner closes
// what covers the button, scrolls it to the middle or waits for the cover to go, and clicks
// again; so does this, for up to `ms`. `target` is a data-testid or an element already found.
export async function clickOn(driver, target, ms = 30000) {
  const id = typeof target === 'string' ? target : 'the element';
  const el = typeof target === 'string' ? await shown(driver, target, ms) : target;
  const until = Date.now() + ms;
  for (;;) {
    try {
      return await plainClick.call(el);
    } catch (e) {
      if (e?.name !== 'ElementClickInterceptedError') throw e;
      if (Date.now() > until) {
        // Says what lies over the button, which the driver's error does not.
        const over = await driver.executeScript(
          `const r = arguments[0].getBoundingClientRect();
           const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
           return top ? top.outerHTML.slice(0, 300) : 'nothing';`,
          el,
        );
        const covered = new Error(`${id} stayed covered for ${ms} ms by ${over}`, { cause: e });
        // Callers that close what covers it themselves (a dialog) still know the error.
        covered.name = e.name;
        throw covered;
      }
      const closed = await closeCovers(driver);
      if (closed.length) repaired('covers', `${id} was covered; closed ${describeCovers(closed)}`);
      // What stays fixed at an edge of the window covers a button scrolled just into view: the
      // learner scrolls it to the middle.
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', el);
      await driver.sleep(200);
    }
  }
}

// Starts watching, in the page, for an element with data-testid `id` to appear: a status shown
// for a moment can come and go between two looks of a slow driver. Answers a function that waits
// until it has appeared since the watch began.
export async function watchAppearing(driver, id) {
  const key = `__e2eAppeared_${id.replace(/\W/g, '_')}`;
  await driver.executeScript(
    `const key = arguments[0], selector = arguments[1];
     window[key] = false;
     const watch = new MutationObserver(() => {
       if (!document.querySelector(selector)) return;
       window[key] = true;
       watch.disconnect();
     });
     watch.observe(document.body, { childList: true, subtree: true });`,
    key,
    `[data-testid="${id}"]`,
  );
  return (ms = 30000) =>
    waitFor(() => driver.executeScript('return window[arguments[0]] === true;', key), { ms, what: `${id} to appear` });
}

// Closes, with Escape as the learner would, each of the windows or panels named by data-testid in
// `ids` that a step which failed half-way left open; each is a repair.
export async function closeLeftOpen(driver, ids) {
  for (const id of ids) {
    if (await absent(driver, id)) continue;
    repaired('covers', `${id} left open by the step before, closed with Escape`);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(() => absent(driver, id), { ms: 30000, what: `${id} to close` });
  }
}

export async function absent(driver, id) {
  // The driver can lose an element it is reading while the page re-renders; ask again.
  for (let attempt = 0; ; attempt++) {
    try {
      return (await driver.findElements(byTestId(id))).length === 0;
    } catch (e) {
      if (e?.name !== 'StaleElementReferenceError' || attempt >= 4) throw e;
    }
  }
}

// Waits until the element's text is `text` (or matches it, for a RegExp).
export async function waitForText(driver, id, text, ms = 30000) {
  let last = null;
  const ok = (t) => (text instanceof RegExp ? text.test(t) : t === text);
  await driver
    .wait(async () => {
      const found = await driver.findElements(byTestId(id));
      last = found.length ? await found[0].getText() : null;
      return last !== null && ok(last);
    }, ms)
    .catch(() => {
      throw new Error(`${id} shows ${JSON.stringify(last)}, not ${String(text)}`);
    });
  // A notice the step waited for is one it expects.
  if (id === 'notice') expectNotices(last);
}

// The element that has the keyboard focus: its data-testid, else a short description.
export const focusedElement = (driver) =>
  driver.executeScript(
    `const a = document.activeElement;
     return !a ? null : a.dataset?.testid ?? (a === document.body ? 'the page itself' : a.outerHTML.slice(0, 120));`,
  );

// Waits until the element with data-testid `id` has the keyboard focus.
export async function waitForFocus(driver, id, ms = 30000) {
  let last = null;
  await driver.wait(async () => (last = await focusedElement(driver)) === id, ms).catch(() => {
    throw new Error(`the focus is on ${last}, not on ${id}`);
  });
}

// Saves the web view's picture as `name` in the test's artifacts folder and answers its bytes.
export async function screenshot(app, name) {
  // The picture is the last frame the web view drew: let it draw what the page holds now.
  await app.driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
  const bytes = Buffer.from(await app.driver.takeScreenshot(), 'base64');
  fs.writeFileSync(path.join(app.artifacts, name), bytes);
  return bytes;
}

export function localStorageItem(driver, key) {
  return driver.executeScript('return window.localStorage.getItem(arguments[0]);', key);
}

// Starts keeping the commands named in `names` that the page sends from now on, with their
// arguments, as they leave the page; `sentCommands(driver, name)` reads them in order. The bridge
// itself is frozen, so the hook sits on the message channel's send.
export async function recordCommands(driver, names) {
  await driver.executeScript(
    `window.__e2eSentNames = arguments[0];
     window.__e2eSent = window.__e2eSent || [];
     if (!window.__e2eSentHooked) {
       const channel = window.webkit.messageHandlers.vellumora;
       const proto = Object.getPrototypeOf(channel);
       const post = proto.postMessage;
       proto.postMessage = function (text) {
         try {
           const m = JSON.parse(text);
           if (window.__e2eSentNames.includes(m.cmd)) window.__e2eSent.push(m);
         } catch {}
         return post.call(this, text);
       };
       window.__e2eSentHooked = true;
     }`,
    names,
  );
}

export const sentCommands = (driver, name) =>
  driver.executeScript('return (window.__e2eSent || []).filter((m) => m.cmd === arguments[0]).map((m) => m.args);', name);
