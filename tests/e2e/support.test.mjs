// The suite's own support tells what it repaired and what the page reported: a click that has to
// close an error notice fails unless the test expects it, each repair is counted, and the
// errors the page reports (through the back end's log, as an unhandled rejection or on the
// console) are found in the program's output and fail the test unless expected.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { resendLostAnswers, waitFor } from './support/launcher.mjs';
import { differingBlocks } from './support/display.mjs';
import { overflowing } from './support/overflow.mjs';
import { clickOn, invoke, shown } from './support/page.mjs';
import { expectNotices, expectPageErrors, pageErrorsIn, readPageErrors, repairCounts, repairLine, repairsPastOne } from './support/repairs.mjs';
import { startSignedIn } from './support/signin.mjs';

const kMs = 30000;

describe('the suite support', { timeout: 300000 }, () => {
  test('the repairs line names every kind, and a kind past one is named', () => {
    const none = { covers: 0, rereads: 0, reloads: 0, represses: 0, reedits: 0 };
    assert.equal(repairLine(none), 'e2e repairs: covers=0 rereads=0 reloads=0 represses=0 reedits=0');
    assert.deepEqual(repairsPastOne({ ...none, covers: 1, reloads: 2, reedits: 3 }), ['reloads', 'reedits']);
    assert.deepEqual(repairsPastOne({ ...none, represses: 1 }), []);
  });

  test('a command whose answer the driver lost is sent once more; lost twice, or another error, it fails', async () => {
    const lost = () => Object.assign(new Error('Could not parse script result'), { name: 'WebDriverError' });
    const told = [];
    const driverAnswering = (...answers) => {
      const sent = [];
      const driver = {
        async execute(command) {
          sent.push(command.getName());
          const next = answers.shift();
          if (next instanceof Error) throw next;
          return next;
        },
      };
      return { driver: resendLostAnswers(driver, (name) => told.push(name)), sent };
    };
    const command = { getName: () => 'executeScript' };

    const once = driverAnswering(lost(), 42);
    assert.equal(await once.driver.execute(command), 42);
    assert.deepEqual(once.sent, ['executeScript', 'executeScript']);

    const twice = driverAnswering(lost(), lost(), 42);
    await assert.rejects(twice.driver.execute(command), /Could not parse script result/);
    assert.equal(twice.sent.length, 2);

    const other = driverAnswering(Object.assign(new Error('no such element'), { name: 'NoSuchElementError' }), 42);
    await assert.rejects(other.driver.execute(command), /no such element/);
    assert.equal(other.sent.length, 1);
    assert.deepEqual(told, ['executeScript', 'executeScript']);
  });

  test('pictures compared as the eye sees them: smoothing of text is no change, a line left behind is', () => {
    const area = { x: 0, y: 0, width: 32, height: 32 };
    const picture = (at) => ({ width: 32, height: 32, pixel: (i, j) => at(i, j) });
    const page = picture((i, j) => ((i + j) % 5 === 0 ? 0x202020 : 0xf7f7fb));
    // Text edges drawn a few levels lighter or darker.
    const smoothed = picture((i, j) => ((i + j) % 5 === 0 ? 0x262626 : (i * j) % 7 === 0 ? 0xf0f0f4 : 0xf7f7fb));
    const line = picture((i, j) => (j === 9 ? 0x000000 : page.pixel(i, j)));
    const box = picture((i, j) => (i < 20 && j < 20 ? 0x000000 : page.pixel(i, j)));
    assert.equal(differingBlocks(page, page, area), 0);
    assert.equal(differingBlocks(page, smoothed, area), 0);
    assert.equal(differingBlocks(page, line, area), 4);
    assert.ok(differingBlocks(page, box, area) >= 9);
  });

  test('page errors are read from the program output', () => {
    assert.deepEqual(
      pageErrorsIn([
        '[2026-12-29][13:00:00][webview][ERROR] Unhandled rejection: Error: planted',
        '[2026-12-29][13:00:00][webview][INFO] not an error',
        '[2026-12-29][13:00:00][shell][ERROR] the back end, not the page',
        'app://localhost/assets/index.js:12:40: CONSOLE JS ERROR TypeError: x is undefined',
        'CONSOLE ERROR search_global failed: boom',
        'CONSOLE WARN only a warning',
        'CONSOLE LOG ERROR is only a word here',
      ]),
      [
        'Unhandled rejection: Error: planted',
        'app://localhost/assets/index.js:12:40: CONSOLE JS ERROR TypeError: x is undefined',
        'CONSOLE ERROR search_global failed: boom',
      ],
    );
  });

  describe('on the real program', () => {
    let run;
    let driver;
    before(async () => {
      run = await startSignedIn({ name: 'support' });
      driver = run.app.driver;
    });
    after(() => run?.stop());

    // An error notice at the foot of the window, over the settings entry; its button closes it.
    const plantNotice = (text) =>
      driver.executeScript(
        `const over = document.querySelector('[data-testid="nav-settings"]').getBoundingClientRect();
         const n = document.createElement('div');
         n.className = 'notice notice-error';
         n.dataset.testid = 'notice';
         n.style.cssText = 'position:fixed;z-index:99999;background:#400;color:#fff;left:' + (over.left - 20) + 'px;top:' + (over.top - 20) + 'px;width:' + (over.width + 200) + 'px;height:' + (over.height + 40) + 'px';
         n.innerHTML = '<span class="notice-text"></span><button type="button">✕</button>';
         n.querySelector('span').textContent = arguments[0];
         n.querySelector('button').onclick = () => n.remove();
         document.body.appendChild(n);`,
        text,
      );

    test('a click that has to close an error notice fails, unless the test expects the notice', async () => {
      await shown(driver, 'nav-settings');
      await plantNotice('Planted failure: the disk is full');
      await assert.rejects(clickOn(driver, 'nav-settings'), /an error notice was on the page: "Planted failure: the disk is full/);
      assert.equal(repairCounts().covers, 0);

      await plantNotice('Planted failure: expected this time');
      expectNotices(/^Planted failure: expected/);
      await clickOn(driver, 'nav-settings');
      await shown(driver, 'settings-window');
      assert.equal(repairCounts().covers, 1);
      await driver.actions().sendKeys(Key.ESCAPE).perform();
    });

    test('the fit check finds each kind of label that does not fit, and passes its near miss', async () => {
      // [what, the planted part's HTML, what the check answers for it, the check's options]
      const cases = [
        ['a label on one line wider than its button', '<button style="width:60px;white-space:nowrap">Impostazioni del contenuto</button>', ['out of its box']],
        ['the same label in a button that grows', '<button style="white-space:nowrap">Impostazioni del contenuto</button>', []],
        ['a label wrapped onto more lines than its box is tall', '<div style="width:80px;height:18px">Trova parole ed espressioni</div>', ['out of its box']],
        ['the same label in a box that grows', '<div style="width:80px">Trova parole ed espressioni</div>', []],
        ['a label cut with an ellipsis', '<div style="width:60px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap">Sposta nel mazzo</div>', ['cut']],
        ['a title ending in an ellipsis, whole in its tooltip', '<div title="Il congiuntivo nelle conversazioni" style="width:60px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap">Il congiuntivo nelle conversazioni</div>', []],
        ['the same with a tooltip that is not its text', '<div title="Il congiuntivo" style="width:60px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap">Il congiuntivo nelle conversazioni</div>', ['cut']],
        ['the same title centred past its box', '<div style="margin-left:150px;width:100px;display:flex;flex-direction:column;align-items:center;overflow:hidden"><span title="Il congiuntivo nelle conversazioni" style="overflow:hidden;text-overflow:ellipsis;white-space:nowrap">Il congiuntivo nelle conversazioni</span></div>', ['cut', 'past its container']],
        ['a list box narrower than its chosen option', '<select style="width:60px"><option>Sposta nel mazzo…</option></select>', ['cut']],
        ['a list box as wide as it needs', '<select><option>Sposta nel mazzo…</option></select>', []],
        ['a field narrower than its placeholder', '<input style="width:60px" placeholder="Cerca nella libreria…">', ['cut']],
        ['a field wide enough for its placeholder', '<input style="width:300px" placeholder="Cerca nella libreria…">', []],
        ['a box wider than the one it is laid out in', '<div style="width:100px"><div style="width:200px">Riepilogo</div></div>', ['past its container']],
        ['the same box in one that scrolls sideways', '<div style="width:100px;overflow-x:auto"><div style="width:200px">Riepilogo</div></div>', []],
        ['text for screen readers alone', '<span style="position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0);white-space:nowrap">Impostazioni del contenuto</span>', []],
        ['a button drawn over another', '<button style="display:block;margin-bottom:-14px">Riprova</button><button style="display:block">Di nuovo</button>', ['on another control']],
        ['a button against one of a group kept apart from it', '<div class="a"><button>Riprova</button></div><div class="b" style="display:flex"><button>Di nuovo</button><button>Bene</button></div>', ['on another control'], { apart: ['.a', '.b'] }],
        ['the same with room between them', '<div class="a"><button>Riprova</button></div><div class="b" style="display:flex;margin-top:8px"><button>Di nuovo</button><button>Bene</button></div>', [], { apart: ['.a', '.b'] }],
        ['the same groups, not asked to keep apart', '<div class="a"><button>Riprova</button></div><div class="b" style="display:flex"><button>Di nuovo</button><button>Bene</button></div>', []],
        ['a pop-over drawn over a button', '<div style="position:relative"><button>Riprova</button><div style="position:absolute;left:0;top:0"><button>Chiudi</button></div></div>', []],
        ['a button scrolled out of sight where another is drawn', '<div style="height:30px;overflow-y:auto"><div style="height:40px"></div><button style="display:block">Indietro</button></div><button style="display:block">Di nuovo</button>', []],
        ['a list that scrolls down only, with a word wider than it', '<div class="down" style="width:100px;height:40px;overflow-y:auto">Donaudampfschifffahrtsgesellschaft</div>', ['scrolls sideways'], { scrollsDown: '.down' }],
        ['the same list, its long word wrapped', '<div class="down" style="width:100px;height:40px;overflow-y:auto;overflow-wrap:anywhere">Donaudampfschifffahrtsgesellschaft</div>', [], { scrollsDown: '.down' }],
      ];
      await driver.executeScript(
        `const box = document.createElement('div');
         box.style.cssText = 'position:fixed;left:0;top:0;z-index:99999;width:400px;background:#fff;font:14px sans-serif';
         box.dataset.testid = 'fit-cases';
         box.innerHTML = arguments[0].map((html, i) => '<div data-testid="fit-case-' + i + '">' + html + '</div>').join('');
         document.body.appendChild(box);`,
        cases.map(([, html]) => html),
      );
      try {
        for (const [i, [what, , want, options = {}]] of cases.entries()) {
          const found = await overflowing(driver, { within: `[data-testid="fit-case-${i}"]`, ...options });
          assert.deepEqual(found.map((o) => o.why), want, `${what}: ${JSON.stringify(found)}`);
        }
      } finally {
        await driver.executeScript('document.querySelector(\'[data-testid="fit-cases"]\').remove();');
      }
    });

    test('what the page reports is found, and only what is declared is expected', async () => {
      expectPageErrors('planted and expected');
      assert.ok((await invoke(driver, 'log_frontend_error', { message: 'planted and expected' })).ok);
      assert.ok((await invoke(driver, 'log_frontend_error', { message: 'planted, not expected' })).ok);
      await driver.executeScript("setTimeout(() => Promise.reject(new Error('planted rejection')), 0); console.error('planted console error');");
      const seen = [];
      // The rejection comes twice: the page's own report and the web view's console line.
      const wanted = [
        'planted and expected',
        'planted, not expected',
        'Unhandled rejection: Error: planted rejection',
        'CONSOLE JS ERROR Unhandled Promise Rejection: Error: planted rejection',
        'CONSOLE ERROR planted console error',
      ];
      await waitFor(
        () => {
          seen.push(...readPageErrors());
          return wanted.every((w) => seen.some((e) => e.text.includes(w)));
        },
        { ms: kMs, what: 'the planted errors in the program output' },
      ).catch((e) => assert.fail(`${e.message}; seen: ${JSON.stringify(seen)}`));
      const expected = (w) => seen.filter((e) => e.text.includes(w)).every((e) => e.expected);
      assert.equal(expected('planted and expected'), true);
      for (const w of wanted.slice(1)) assert.equal(expected(w), false, w);
    });
  });
});
