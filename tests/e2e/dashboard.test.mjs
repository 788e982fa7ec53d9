// The dashboard's statistics tabs and the practice leaderboard on the real program, against the
// local account service seeded with 25 learners of this week and a league cohort.

import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { startAccountService } from './support/account-service.mjs';
import { artifactsDir, createRoot, programPath, removeRoot, startProgram, waitFor } from './support/launcher.mjs';
import { clickOn, invoke, screenshot, shown, waitForPage, waitForText } from './support/page.mjs';
import { expectPageErrors } from './support/repairs.mjs';
import { accountEnv, startSignedIn } from './support/signin.mjs';

const kMs = 30000;
const DAY = 86_400_000;

// The ISO week of a UTC date ("2026-W01"), written here again so the test does not take the
// program's own rule on trust.
function weekKey(ms) {
  const d = new Date(ms);
  const day = Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate());
  const thursday = day + (3 - ((d.getUTCDay() + 6) % 7)) * DAY;
  const year = new Date(thursday).getUTCFullYear();
  return `${year}-W${String(Math.floor((thursday - Date.UTC(year, 0, 1)) / DAY / 7) + 1).padStart(2, '0')}`;
}

describe('dashboard tabs and leaderboard', { timeout: 240000 }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-e2e-dashboard-'));
  const me = randomUUID();
  const address = 'board.e2e@example.test';
  const now = Date.now();
  const week = weekKey(now);
  const lastWeek = weekKey(now - 7 * DAY);
  // Weekly XP 10 … 250, total XP 1000 falling by 7; the first six share the learner's cohort.
  const others = Array.from({ length: 25 }, (_, i) => ({ id: randomUUID(), i }));
  const seed = {
    users: [{ id: me, email: address }],
    tables: {
      profiles: others.map(({ id, i }) => ({ id, username: `learner${i}`, display_name: `Learner ${i}`, avatar_url: null })),
      user_stats: others.map(({ id, i }) => ({
        uid: id,
        xp: 1000 - i * 7,
        level: 3,
        badge_count: 1,
        best_streak: 4,
        weekly_xp: (i + 1) * 10,
        week_key: week,
        updated_at: new Date(now).toISOString(),
      })),
      league_members: [
        { uid: me, week_key: week, tier: 1, cohort: 3 },
        { uid: me, week_key: lastWeek, tier: 0, cohort: 1, outcome: 'promoted', final_rank: 2 },
        ...others.slice(0, 6).map(({ id }) => ({ uid: id, week_key: week, tier: 1, cohort: 3 })),
        { uid: others[6].id, week_key: week, tier: 1, cohort: 4 },
      ],
    },
  };
  // The service keeps its rows in a file, so that a second service (after the first was
  // stopped) serves the same accounts and rows to the next start of the program.
  const stateFile = path.join(dir, 'account-state.json');
  const root = createRoot();
  let run;
  let driver;
  let later = null;
  let cardId;

  const call = async (name, args = {}) => {
    const r = await invoke(driver, name, args);
    assert.ok(r.ok, `${name}: ${r.error}`);
    return r.value;
  };
  const click = (id) => clickOn(driver, id);
  const rectOf = async (id) => (await shown(driver, id)).getRect();
  const texts = (css) => driver.executeScript(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);

  before(async () => {
    const seedFile = path.join(dir, 'seed.json');
    fs.writeFileSync(seedFile, JSON.stringify(seed));
    run = await startSignedIn({ name: 'dashboard', address, root, serviceArgs: ['--seed', seedFile, '--state', stateFile] });
    driver = run.app.driver;
  });
  after(async () => {
    await run?.stop();
    await later?.app?.stop();
    await later?.service?.stop();
    removeRoot(root);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('word and sentence statistics draw their charts; the header and tabs keep their rects', async () => {
    cardId = (await call('vocab_add_manual_card', { targetWord: 'ephemeral', sentence: 'Fame is ephemeral.', userNote: '', deckId: null, cardTypeId: null, mediaFile: null, mediaKind: null })).cardId;
    await click('nav-dashboard');
    await shown(driver, 'dashboard-ranges');
    const head = await rectOf('dashboard-head');
    const tabs = await rectOf('dashboard-tabs');


    await click('dashboard-tab-vocabulary');
    await waitForText(driver, 'dashboard-vocab-total', '1', kMs);
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="dashboard-vocab-states"] svg.recharts-surface'))).length === 1, {
      ms: kMs,
      what: 'the card-state chart',
    });
    assert.deepEqual(await texts('[data-testid="dashboard-vocab-recent"] li span:first-child'), ['ephemeral']);
    assert.deepEqual(await texts('[data-testid="dashboard-vocab-recent"] li [data-state]'), ['New']);
    // The daily charts' days as English writes them ("Dec 30"), not as they are stored.
    const days = await texts('[data-testid="dashboard-vocab-reviews"] .recharts-xAxis-tick-labels text');
    assert.ok(days.length > 0 && days.every((d) => /^[A-Z][a-z]{2} \d{1,2}$/.test(d)), JSON.stringify(days));
    assert.equal((await driver.findElements(By.css('[data-testid="dashboard-vocab-heatmap"] rect'))).length, 84);
    assert.deepEqual(await rectOf('dashboard-head'), head);
    await screenshot(run.app, 'dashboard-vocabulary.png');

    await click('dashboard-tab-sentences');
    await waitForText(driver, 'dashboard-sentence-empty', /No cards yet/, kMs);
    assert.equal(await (await shown(driver, 'dashboard-sentence-total')).getText(), '0');
    assert.deepEqual(await rectOf('dashboard-head'), head);
    assert.deepEqual(await rectOf('dashboard-tabs'), tabs);
  });

  test('joining shows the week\'s top 20 by weekly XP and the learner\'s rank below them', async () => {
    await click('dashboard-tab-progress');
    await click('leaderboard-join');
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="leaderboard-row"]'))).length === 20, {
      ms: kMs,
      what: '20 rows on the board',
    });
    const xp = await texts('[data-testid="leaderboard-row-xp"]');
    assert.equal(xp[0], '250 XP');
    assert.equal(xp[19], '60 XP');
    // The learner's row was pushed with no practice this week: all 25 learners are above it.
    await waitForText(driver, 'leaderboard-my-rank', 'Your rank: #26', kMs);
    assert.equal(await call('setting_get', { key: 'leaderboard_opt_in' }), 'true');

    await click('leaderboard-period-all');
    await waitFor(async () => (await texts('[data-testid="leaderboard-row-xp"]'))[0] === '1,000 XP', { ms: kMs, what: 'the all-time board' });
    await waitForText(driver, 'leaderboard-my-rank', 'Your rank: #26', kMs);
  });

  test('the league: Silver League, promotion and demotion zones, last week\'s promotion', async () => {
    await click('leaderboard-scope-league');
    await waitForText(driver, 'leaderboard-tier', 'Silver League', kMs);
    await waitForText(driver, 'leaderboard-outcome', '⬆ Promoted to Silver League!', kMs);
    const marks = await driver.executeScript('return [...document.querySelectorAll(\'[data-testid="leaderboard-member"]\')].map((e) => e.dataset.mark);');
    assert.deepEqual(marks, ['promote', 'promote', 'promote', '', '', 'demote', 'demote']);
    const names = await texts('[data-testid="leaderboard-member"] .lb-name');
    assert.deepEqual(names.slice(0, 3), ['Learner 5', 'Learner 4', 'Learner 3']);
    assert.match(names[6], /\(You\)$/);
    const shot = await screenshot(run.app, 'leaderboard.png');
    // Beside the study pictures, where the dashboard's own picture is.
    const study = path.join(process.env.VELLUMORA_E2E_ARTIFACTS || path.join(path.dirname(programPath()), 'e2e-artifacts'), 'study');
    fs.mkdirSync(study, { recursive: true });
    fs.writeFileSync(path.join(study, 'leaderboard.png'), shot);
  });

  test('a review shows on the Overview with its goal, which the learner raises, and in the statistics', async () => {
    await call('vocab_rate_card', { cardId, rating: 'Good' });
    await click('dashboard-tab-overview');
    const goal = (await call('streak_status')).dailyGoal;
    await waitForText(driver, 'dashboard-goal-value', `1 of ${goal}`, kMs);
    await click('dashboard-goal-up');
    await waitForText(driver, 'dashboard-goal-value', `1 of ${goal + 1}`, kMs);
    assert.equal((await call('streak_status')).dailyGoal, goal + 1);
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="dashboard-daily"] .recharts-bar-rectangle'))).length > 0, {
      ms: kMs,
      what: "today's bar in the daily chart",
    });
    // No takes yet: every axis of the learner model says so; the summary the assistant gets opens.
    await waitForText(driver, 'dashboard-axis-pronunciation', /no data yet/, kMs);
    // Nobody's speech is analysed here, so there is no spoken vocabulary diversity either.
    await waitForText(driver, 'dashboard-diversity', /^Vocabulary diversity \(MTLD\) no data yet$/, kMs);
    await click('dashboard-ai-sees');
    assert.match(await (await shown(driver, 'dashboard-ai-sees-text')).getText(), /"listening"/);

    await click('dashboard-tab-vocabulary');
    await waitForText(driver, 'dashboard-vocab-reviewed', '1', kMs);
    await click('dashboard-tab-progress');
    await shown(driver, 'leaderboard-rows');
  });

  test('with the service stopped the board says it is unavailable, and opting out is left pending', async () => {
    await shown(driver, 'leaderboard-rows');
    // The web view tells each request to the stopped service on its console.
    expectPageErrors(/CONSOLE SECURITY ERROR Could not connect to 127\.0\.0\.1/, /CONSOLE JS ERROR Fetch API cannot load http:\/\/127\.0\.0\.1:\d+\/rest\/v1\//);
    await run.service.stop();
    for (const scope of ['league', 'global']) {
      await click(`leaderboard-scope-${scope}`);
      await waitForText(driver, 'leaderboard-error', 'Leaderboard is unavailable right now. Try again later.', kMs);
    }

    await click('nav-settings');
    await click('settings-nav-general');
    assert.equal(await (await shown(driver, 'settings-leaderboard')).isSelected(), true);
    await click('settings-leaderboard');
    await waitFor(async () => (await call('setting_get', { key: 'leaderboard_withdraw_pending' })) === 'true', {
      ms: kMs,
      what: 'the withdrawal left pending',
    });
    assert.equal(await call('setting_get', { key: 'leaderboard_opt_in' }), 'false');
  });

  test('the next start with the service back withdraws the rows; the settings checkbox opts in again', async () => {
    const rowsOf = () => {
      const { tables } = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
      return [...(tables.user_stats ?? []), ...(tables.league_members ?? [])].filter((r) => r.uid === me).length;
    };
    assert.equal(rowsOf(), 3);
    later = {};
    later.service = await startAccountService({ logFile: path.join(artifactsDir('dashboard'), 'account-service-again.log'), args: ['--state', stateFile] });
    assert.equal(await run.app.close(), 0);
    // The first service too: the step before may have failed before it stopped it.
    await run.stop();
    run = null;
    later.app = await startProgram({ name: 'dashboard-again', root, env: accountEnv(later.service) });
    driver = later.app.driver;
    await waitForPage(driver);
    await shown(driver, 'library-frame');
    await waitFor(async () => (await call('setting_get', { key: 'leaderboard_withdraw_pending' })) === 'false', {
      ms: kMs,
      what: 'the pending withdrawal to be done',
    });
    assert.equal(rowsOf(), 0);

    // Opting in again through the settings checkbox publishes one row for the learner.
    await click('nav-settings');
    await click('settings-nav-general');
    assert.equal(await (await shown(driver, 'settings-leaderboard')).isSelected(), false);
    await click('settings-leaderboard');
    await waitFor(async () => (await call('setting_get', { key: 'leaderboard_opt_in' })) === 'true', { ms: kMs, what: 'the opt-in stored' });
    await waitFor(() => rowsOf() === 1, { ms: kMs, what: "the learner's statistics row" });
    const { tables } = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
    assert.equal(tables.user_stats.filter((r) => r.uid === me && r.week_key === week).length, 1);
  });
});
