// Every text that counts reads right at one: where a number agrees with a noun or participle,
// the row has its form for one (or its text for exactly one) and the page asks for it with the
// count; a count text without a form is listed below with why it needs none. Every count text is
// drawn at 0, 1, 2 and 21 in each language through `plural`, as the page draws it.
import ts from 'typescript';
import { beforeAll, describe, expect, it } from 'vitest';
import { localeOf } from './format';
import { UI_LANGS } from './languages';
import { MESSAGES, type MessageRow } from './messages';
import { plural, t } from './t';

const modules = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx', '!../main.tsx']);
const sources = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx', '!../**/*.d.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

// Placeholders that never hold a number of things: names, texts, codes, times, levels.
const NOT_COUNTS = new Set([
  'action', 'ai', 'any', 'band', 'brain', 'category', 'cause', 'column', 'connector', 'day', 'end', 'entity', 'err', 'error', 'ext', 'format', 'from', 'group',
  'id', 'key', 'label', 'lang', 'level', 'licence', 'model', 'msg', 'name', 'note', 'option', 'p', 'package', 'path', 'phase', 'place', 'prev',
  'provider', 'q', 'query', 'rating', 'self', 'sentence', 'source', 'start', 'tag', 'target', 'template', 'text', 'tier', 'time', 'times', 'word',
  'title', 'to', 'tool', 'version', 'weekday', 'when',
]);

// Count texts that read right at one in English and Italian as they stand, by why.
const COUNT_FREE: Record<string, readonly string[]> = {
  // The number agrees with no word: a share, a score, a size, a time, an amount of XP, a rate.
  amounts: [
    'reward_lucky', 'reward_challenge', 'reward_goal_jackpot', 'reward_pr_shadow', 'reward_pr_xp', 'update_downloading', 'update_downloading_unknown',
    'celebration_daily_bonus', 'qm_import_staged', 'settings_model_ram', 'settings_skill_up', 'settings_skill_down', 'settings_models_disk',
    'wizard_downloading', 'tp_score', 'tp_pitch', 'tp_timing', 'tp_dictation_accuracy', 'is_xp', 'tp_chip_scores', 'vsf_accuracy', 'vsf_composite',
    'vsf_assessment', 'vsf_comparison', 'vss_range', 'dash_total_xp', 'dash_ch_earn_xp', 'lib_resume', 'pl_hud_speed', 'pl_hud_volume',
    'voc_word_count', 'voc_coverage_pct', 'voc_status_days', 'cd_dictation_accuracy', 'whisper_download', 'whisper_downloading', 'clip_err_long',
    'clip_saved', 'wf_stats_gaps', 'wf_grid_ms', 'pl_hud_cue_start', 'pl_hud_cue_end', 'wf_issue_short', 'wf_issue_long', 'wf_issue_fast',
    'wf_issue_overlap', 'wf_issue_confidence', 'wf_fps', 'lb_your_rank', 'lb_xp', 'fb_recurring_row',
  ],
  // A position or a part of a whole: a level, a step, a page, a marker, "3 of 10", "3 / 10".
  positions: [
    'celebration_level', 'ob_progress', 'settings_index_progress', 'settings_memory_count', 'vc_dup_of', 'vs_page', 'dash_badge_progress',
    'dash_ch_done', 'dash_goal_of', 'lib_mem_progress', 'tr_progress', 'va_examples_progress', 'ex_batch', 'ex_stopped', 'sel_prep_running',
    'sel_prosody_progress', 'wf_marker', 'wf_marker_added', 'fb_analysing', 'settings_index_missing',
  ],
  // The number stands apart (after a colon, in brackets, after a verb or "×") in both languages.
  apart: [
    'settings_tool_asked', 'settings_tool_ran', 'settings_tool_unanswered', 'settings_health_rebuilt', 'settings_health_rebuilt_failed',
    'settings_memory_delete', 'settings_models_more', 'vc_dup_open', 'vc_f_clear_all', 'vs_today_learning', 'vs_today_review', 'vs_selected',
    'dash_day_count', 'lib_selected', 'lib_adding', 'lib_added', 'lib_added_skipped', 'lib_nothing_added', 'lib_bulk_deleted', 'lib_bulk_mixed',
    'lib_mem_indexed', 'lib_mem_skipped', 'lib_mem_errors', 'ex_add_selected', 'as_memory_used',
  ],
  // English written with "(s)", which the system writes so, and Italian setting the number apart.
  withS: [
    'sp_import_confirm_body', 'sp_import_done', 'sp_import_realigned', 'sp_selection_bar', 'tr_fill', 'tr_all', 'tr_untranslated',
    'ms_paste_past_end', 'en_lines', 'wf_auto_fix_done', 'lib_delete_label_body',
  ],
  // Counts that are never one: a merge of two or more, a list longer than its preview, a cap.
  neverOne: ['vc_dup_merged', 'sc_ref_show_all', 'lb_follow_cap'],
  // Placeholders that hold the count texts of their own rows, or a list of words.
  filled: ['lib_impact_media_only', 'lib_impact_all_data', 'vc_words'],
};

const listed = new Map(Object.entries(COUNT_FREE).flatMap(([why, keys]) => keys.map((k) => [k, why] as const)));
const placeholders = (text: string) => (text.match(/\{([A-Za-z0-9_]+)\}/g) ?? []).map((p) => p.slice(1, -1));
const counts = (row: MessageRow) => placeholders(row.en).filter((p) => !NOT_COUNTS.has(p));
const hasForms = (row: MessageRow) => row.one !== undefined || row.exactly1 !== undefined;
const isCountText = (row: MessageRow) => hasForms(row) || counts(row).length > 0;
const hasOne = (lang: string) => new Intl.PluralRules(localeOf(lang)).resolvedOptions().pluralCategories.includes('one');

// The calls in one module's source that ask a translator for a text with a form for one without
// the count that picks it: `t` takes none (`plural` does), the page's translators take it third.
const TRANSLATORS = new Set(['t', 'tr', 'tt', 'say', 'trNow']);

function countless(fileName: string, source: string): string[] {
  const sf = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, true, fileName.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: string[] = [];
  const visit = (node: ts.Node): void => {
    if (ts.isCallExpression(node)) {
      const callee = node.expression;
      const name = ts.isIdentifier(callee) ? callee.text : ts.isPropertyAccessExpression(callee) ? callee.name.text : '';
      const at = name === 't' ? 1 : 0;
      const key = node.arguments[at];
      if (TRANSLATORS.has(name) && key && ts.isStringLiteral(key) && MESSAGES[key.text] && hasForms(MESSAGES[key.text]) && (name === 't' || node.arguments.length < 3))
        found.push(`${key.text} at line ${sf.getLineAndCharacterOfPosition(node.getStart(sf)).line + 1}`);
    }
    ts.forEachChild(node, visit);
  };
  visit(sf);
  return found;
}

// Loading every module takes a while on a busy machine.
beforeAll(async () => {
  for (const load of Object.values(modules)) await load();
}, 60000);

describe('count texts', () => {
  it('read right at one in English and Italian: each has its form for one, or is listed with why it needs none', () => {
    const rows = Object.entries(MESSAGES).filter(([, row]) => isCountText(row));
    expect(rows.length).toBeGreaterThan(100);
    const unread = rows.filter(([key, row]) => !hasForms(row) && !listed.has(key)).map(([key, row]) => `${key}: ${row.en} | ${row.it}`);
    expect(unread, 'give the row its form for one, or list it').toEqual([]);
    // The list holds only count texts that exist and have no form of their own.
    const stale = [...listed.keys()].filter((key) => !MESSAGES[key] || !isCountText(MESSAGES[key]) || hasForms(MESSAGES[key]));
    expect(stale).toEqual([]);
  });

  it('are drawn at 0, 1, 2 and 21 in each language with every placeholder filled, the forms for one at 1 alone', () => {
    const faults: string[] = [];
    for (const [key, row] of Object.entries(MESSAGES).filter(([, r]) => isCountText(r))) {
      for (const lang of UI_LANGS) {
        for (const n of [0, 1, 2, 21]) {
          const vars = Object.fromEntries(placeholders(row.en).map((p) => [p, NOT_COUNTS.has(p) ? `<${p}>` : n]));
          const shown = plural(lang, key, n, vars);
          const one = n === 1 ? (row.exactly1?.[lang] ?? (hasOne(lang) ? row.one?.[lang] : undefined)) : undefined;
          const want = one === undefined ? t(lang, key, vars) : placeholders(one).reduce((s, p) => s.replace(`{${p}}`, String(vars[p])), one);
          if (/\{[A-Za-z0-9_]+\}/.test(shown)) faults.push(`${key} ${lang} ${n}: "${shown}" leaves a placeholder`);
          else if (shown !== want) faults.push(`${key} ${lang} ${n}: "${shown}", not "${want}"`);
        }
      }
    }
    expect(faults).toEqual([]);
  });

  it('are asked for with their count wherever the page names them', () => {
    const cases: [string, string, number][] = [
      ['without the count', "tr('wf_delete_many', { count })", 1],
      ['through `t`', "t(lang, 'wf_delete_many', { count })", 1],
      ['a translator of a helper', "deps.tr('vs_waiting', { n })", 1],
      // Near misses: the count given, the plural helpers, a text that counts nothing.
      ['with the count', "tr('wf_delete_many', { count }, count)", 0],
      ['the helpers', "plural(lang, 'wf_delete_many', n, { count: n }); counted('vs_waiting', n, { n })", 0],
      ['a text without forms', "tr('cancel'); t(lang, 'cancel')", 0],
    ];
    for (const [what, source, n] of cases) expect(countless('case.tsx', source).length, what).toBe(n);
    const offenders = Object.entries(sources).flatMap(([file, source]) => countless(file, source).map((at) => `${file.replace(/^\.\.\//, '')}: ${at}`));
    expect(offenders, 'pass the count').toEqual([]);
  });
});
