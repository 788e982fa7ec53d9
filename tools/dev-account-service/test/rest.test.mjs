import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { start_service, sign_in, make_client } from './harness.mjs';

const WEEK = '2025-W14';

// 25 other learners this week (weekly XP 10 to 250, total XP 1000 falling by 7), two from last
// week with more weekly XP than anyone, and a league cohort.
function fixture() {
  const others = Array.from({ length: 25 }, (_, i) => ({ id: randomUUID(), i }));
  const old = [randomUUID(), randomUUID()];
  return {
    others,
    old,
    seed: {
      tables: {
        profiles: [...others.map(({ id, i }) => ({ id, username: `learner${i}`, display_name: `Learner ${i}`, avatar_url: null })),
          ...old.map((id, i) => ({ id, username: `old${i}`, display_name: `Old ${i}` }))],
        user_stats: [
          ...others.map(({ id, i }) => ({ uid: id, xp: 1000 - i * 7, level: 3, weekly_xp: (i + 1) * 10, week_key: WEEK, updated_at: '2025-04-01T10:00:00Z' })),
          ...old.map((id) => ({ uid: id, xp: 5, level: 1, weekly_xp: 9999, week_key: '2025-W13', updated_at: '2025-03-25T10:00:00Z' })),
        ],
        league_members: others.slice(0, 4).map(({ id }, i) => ({ uid: id, week_key: WEEK, tier: 2, cohort: 7, final_rank: null, outcome: i === 0 ? 'promoted' : null })),
      },
    },
  };
}

describe('rows', () => {
  let service;
  let dir;
  let data;
  let me;
  before(async () => {
    data = fixture();
    dir = mkdtempSync(join(tmpdir(), 'dev-account-'));
    const seed = join(dir, 'seed.json');
    writeFileSync(seed, JSON.stringify(data.seed));
    service = await start_service(['--seed', seed]);
    me = await sign_in(service, 'board@example.test');
  });
  after(async () => {
    await service.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test('user_stats: the learner upserts a row and reads the top 20 of the week with profiles', async () => {
    const db = me.client;
    const uid = me.user.id;
    const row = { uid, xp: 900, level: 4, badge_count: 2, best_streak: 6, weekly_xp: 120, week_key: WEEK, updated_at: new Date().toISOString() };
    assert.equal((await db.from('user_stats').upsert(row, { onConflict: 'uid' })).error, null);
    // A second push merges into the same row.
    assert.equal((await db.from('user_stats').upsert({ ...row, weekly_xp: 205 }, { onConflict: 'uid' })).error, null);

    const top = await db
      .from('user_stats')
      .select('uid,xp,level,weekly_xp,week_key,profiles(username,display_name,avatar_url)')
      .eq('week_key', WEEK)
      .order('weekly_xp', { ascending: false })
      .limit(20);
    assert.equal(top.error, null);
    assert.equal(top.data.length, 20);
    assert.deepEqual(top.data.slice(0, 7).map((r) => r.weekly_xp), [250, 240, 230, 220, 210, 205, 200]);
    assert.ok(top.data.every((r) => r.week_key === WEEK));
    const mine = top.data.filter((r) => r.uid === uid);
    assert.equal(mine.length, 1);
    assert.deepEqual(mine[0].profiles, { username: 'board', display_name: 'board', avatar_url: null });
    assert.deepEqual(top.data[0].profiles, { username: 'learner24', display_name: 'Learner 24', avatar_url: null });

    const above = await db.from('user_stats').select('uid', { count: 'exact', head: true }).eq('week_key', WEEK).gt('weekly_xp', 205);
    assert.equal(above.error, null);
    assert.equal(above.count, 5);
    const all_time_above = await db.from('user_stats').select('uid', { count: 'exact', head: true }).gt('xp', 900);
    assert.equal(all_time_above.count, 15);

    const friends = [data.others[3].id, data.others[10].id, uid];
    const board = await db.from('user_stats').select('uid,xp').in('uid', friends).order('xp', { ascending: false }).limit(20);
    assert.deepEqual(board.data.map((r) => r.uid), [data.others[3].id, data.others[10].id, uid]);

    // Only the columns sent are changed.
    assert.equal((await db.from('user_stats').upsert({ uid, xp: 950 }, { onConflict: 'uid' })).error, null);
    const after_partial = await db.from('user_stats').select('*').eq('uid', uid).single();
    assert.equal(after_partial.data.xp, 950);
    assert.equal(after_partial.data.weekly_xp, 205);
    assert.equal(after_partial.data.badge_count, 2);
  });

  test('writes are limited to the learner\'s own rows', async () => {
    const db = me.client;
    const stranger = data.others[0].id;
    const forged = await db.from('user_stats').upsert({ uid: stranger, xp: 1 }, { onConflict: 'uid' });
    assert.equal(forged.status, 403);
    assert.equal(forged.error.code, '42501');
    const invented = await db.from('follows').insert({ follower_id: randomUUID(), followee_id: me.user.id });
    assert.equal(invented.status, 403);

    const removed = await db.from('user_stats').delete().eq('uid', stranger).select();
    assert.deepEqual(removed.data, []);
    assert.equal((await db.from('user_stats').select('uid').eq('uid', stranger)).data.length, 1);

    const anon = make_client(service).client;
    const anonymous = await anon.from('user_stats').insert({ uid: stranger, xp: 1 });
    assert.equal(anonymous.status, 401);

    const everything = await db.from('league_members').delete().neq('tier', -1).select();
    assert.deepEqual(everything.data, [], 'a filter that matches others\' rows removes none of them');
    const unfiltered = await service.fetch('/rest/v1/league_members', {
      method: 'DELETE',
      headers: { Authorization: `Bearer ${me.session.access_token}` },
    });
    assert.equal(unfiltered.status, 400);
  });

  test('league_members: the learner\'s week, the cohort with profiles and statistics, and withdrawal', async () => {
    const db = me.client;
    const uid = me.user.id;
    const none = await db.from('league_members').select('tier,cohort,outcome').eq('uid', uid).eq('week_key', WEEK).maybeSingle();
    assert.equal(none.error, null);
    assert.equal(none.data, null);

    assert.equal((await db.from('league_members').insert({ uid, week_key: WEEK, tier: 2, cohort: 7 })).error, null);
    const mine = await db.from('league_members').select('tier,cohort,outcome').eq('uid', uid).eq('week_key', WEEK).maybeSingle();
    assert.deepEqual(mine.data, { tier: 2, cohort: 7, outcome: null });

    const cohort = await db
      .from('league_members')
      .select('uid,outcome,profiles(display_name),user_stats(weekly_xp)')
      .eq('week_key', WEEK)
      .eq('tier', 2)
      .eq('cohort', 7);
    assert.equal(cohort.error, null);
    assert.equal(cohort.data.length, 5);
    const first = cohort.data.find((r) => r.uid === data.others[0].id);
    assert.deepEqual(first, { uid: data.others[0].id, outcome: 'promoted', profiles: { display_name: 'Learner 0' }, user_stats: { weekly_xp: 10 } });

    assert.equal((await db.from('league_members').delete().eq('uid', uid)).error, null);
    assert.equal((await db.from('league_members').select('uid').eq('tier', 2)).data.length, 4);
  });

  test('follows: at most 150 followees, and profiles embedded through the named column', async () => {
    const db = me.client;
    const uid = me.user.id;
    const followees = Array.from({ length: 160 }, () => ({ follower_id: uid, followee_id: randomUUID() }));
    followees[0].followee_id = data.others[5].id;
    assert.equal((await db.from('follows').insert(followees)).error, null);
    const read = await db.from('follows').select('followee_id').eq('follower_id', uid).limit(150);
    assert.equal(read.data.length, 150);

    const named = await db.from('follows').select('followee_id,profiles!follows_followee_id_fkey(username)').eq('followee_id', data.others[5].id);
    assert.deepEqual(named.data, [{ followee_id: data.others[5].id, profiles: { username: 'learner5' } }]);
    const ambiguous = await db.from('follows').select('followee_id,profiles(username)').limit(1);
    assert.equal(ambiguous.status, 300);
    assert.equal(ambiguous.error.code, 'PGRST201');
  });

  test('requests the hosted service would refuse are refused', async () => {
    const db = me.client;
    const uid = me.user.id;
    const cases = [
      ['an unknown table', db.from('user_stat').select('*'), 404, 'PGRST205'],
      ['an unknown filter column', db.from('user_stats').select('uid').eq('weekly', 1), 400, '42703'],
      ['an unknown select column', db.from('user_stats').select('uid,exp'), 400, '42703'],
      ['an unknown inserted column', db.from('user_stats').upsert({ uid, experience: 3 }, { onConflict: 'uid' }), 400, 'PGRST204'],
      ['a fraction in a whole-number column', db.from('user_stats').upsert({ uid, xp: 12.5 }, { onConflict: 'uid' }), 400, '22P02'],
      ['a text in a whole-number filter', db.from('user_stats').select('uid').gt('xp', 'lots'), 400, '22P02'],
      ['a tier out of range', db.from('league_members').insert({ uid, week_key: 'W-x', tier: 7, cohort: 1 }), 400, '23514'],
      ['an upsert on a column that is not a key', db.from('user_stats').upsert({ uid, xp: 3 }, { onConflict: 'xp' }), 400, '42P10'],
      ['a duplicate insert', db.from('profiles').insert({ id: uid, username: 'again' }), 409, '23505'],
      ['one row asked for, several found', db.from('user_stats').select('uid').eq('week_key', WEEK).single(), 406, 'PGRST116'],
      ['an unsupported operator', db.from('user_stats').select('uid').contains('week_key', ['x']), 400, 'PGRST100'],
    ];
    for (const [what, request, status, code] of cases) {
      const res = await request;
      assert.equal(res.status, status, what);
      assert.equal(res.error?.code, code, what);
    }
  });

  test('subtitles: upload without overwrite, insert the row and read its id, remove the file', async () => {
    const db = me.client;
    const uid = me.user.id;
    const path = `${uid}/${randomUUID()}.json`;
    const file = JSON.stringify({ subtitles: [{ start: 0, end: 1.5, text: 'hola' }] });
    const bucket = db.storage.from('subtitles');

    const up = await bucket.upload(path, new Blob([file], { type: 'application/json' }), { contentType: 'application/json', upsert: false });
    assert.equal(up.error, null);
    assert.equal(up.data.path, path);
    const again = await bucket.upload(path, new Blob(['{}'], { type: 'application/json' }), { contentType: 'application/json', upsert: false });
    assert.equal(again.error.statusCode, '409');
    const foreign = await bucket.upload(`${data.others[0].id}/x.json`, new Blob(['{}'], { type: 'application/json' }), { contentType: 'application/json' });
    assert.equal(foreign.error.statusCode, '403');
    const climbing = await bucket.upload(`${uid}/../${data.others[0].id}/x.json`, '{}', { contentType: 'application/json' });
    assert.notEqual(climbing.error, null);

    const got = await bucket.download(path);
    assert.equal(got.error, null);
    assert.equal(await got.data.text(), file);
    assert.equal(got.data.type, 'application/json');

    const row = await db
      .from('subtitles')
      .insert({
        owner_id: uid,
        title: 'Episode 1',
        description: null,
        source_title: null,
        source_url: null,
        language: 'es',
        format: 'json',
        visibility: 'unlisted',
        storage_path: path,
        cue_count: 1,
        duration_sec: 2,
        study_note: null,
        copyright_attested_at: new Date().toISOString(),
      })
      .select('id')
      .single();
    assert.equal(row.error, null);
    assert.match(row.data.id, /^[0-9a-f-]{36}$/);
    const stored = await db.from('subtitles').select('storage_path,owner_id').eq('id', row.data.id).single();
    assert.deepEqual(stored.data, { storage_path: path, owner_id: uid });

    const removed = await bucket.remove([path]);
    assert.equal(removed.error, null);
    assert.deepEqual(removed.data.map((o) => o.name), [path]);
    assert.notEqual((await bucket.download(path)).error, null);
  });
});

describe('seeded accounts', () => {
  test('a seeded address signs in with its fixed id, so seed rows can name the learner', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'dev-account-'));
    const id = randomUUID();
    const seed = join(dir, 'seed.json');
    writeFileSync(
      seed,
      JSON.stringify({
        users: [{ id, email: 'Placed@Example.test' }],
        tables: { league_members: [{ uid: id, week_key: WEEK, tier: 1, cohort: 3 }] },
      }),
    );
    const service = await start_service(['--seed', seed]);
    try {
      const me = await sign_in(service, 'placed@example.test');
      assert.equal(me.user.id, id);
      const mine = await me.client.from('league_members').select('tier,cohort').eq('uid', id).maybeSingle();
      assert.deepEqual(mine.data, { tier: 1, cohort: 3 });
      const profile = await me.client.from('profiles').select('username').eq('id', id).single();
      assert.equal(profile.data.username, 'placed');
    } finally {
      await service.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a seed user without a uuid id is refused at start', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'dev-account-'));
    const seed = join(dir, 'seed.json');
    writeFileSync(seed, JSON.stringify({ users: [{ id: 'me', email: 'a@example.test' }] }));
    try {
      await assert.rejects(start_service(['--seed', seed]), /a seed user needs an id \(uuid\) and an email/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
