// A count reads right in every language at every number: the form comes from the language's own
// plural rules through `plural`, and no view picks one by the English rule (a choice on "is it
// 1?" between two texts).
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import type { UiLang } from './languages';
import { plural } from './t';
import '../settings/messages';
import '../views/player/waveform/messages';
import '../views/study/messages';
import '../views/player/vocabulary/messages';

describe('plural forms', () => {
  // Each language's text at 0, 1, 2 and 21 (the count in the row's placeholder); "#" stands for
  // the number, the second text is the one shown at 1. 21 is one in languages whose rule looks at
  // the last digit, none of these. A text for exactly one shows at 1 in every language.
  const cases: [string, string, UiLang, string[]][] = [
    ['streak_goal_reached', 'n', 'en', ['Daily goal reached! 🔥 #-day streak']],
    ['streak_goal_reached', 'n', 'ko', ['일일 목표 달성! 🔥 #일 연속 학습']],
    ['streak_goal_reached', 'n', 'zh', ['已达成每日目标！🔥 连续学习 # 天']],
    ['streak_goal_reached', 'n', 'ja', ['1日の目標を達成しました！🔥 #日連続学習']],
    ['streak_goal_reached', 'n', 'it', ['Obiettivo giornaliero raggiunto! 🔥 Serie di # giorni', 'Obiettivo giornaliero raggiunto! 🔥 Serie di # giorno']],
    ['settings_index_failed', 'count', 'en', ['# videos could not be indexed.', '# video could not be indexed.']],
    ['settings_index_failed', 'count', 'ko', ['동영상 #개의 색인을 만들지 못했어요.']],
    ['settings_index_failed', 'count', 'zh', ['# 个视频无法建立索引。']],
    ['settings_index_failed', 'count', 'ja', ['#本の動画のインデックスを作成できませんでした。']],
    ['settings_index_failed', 'count', 'it', ['Impossibile indicizzare # video.']],
    ['vs_waiting', 'n', 'en', ['Waiting for # cards in a learning step to come back…', 'Waiting for # card in a learning step to come back…']],
    ['vs_waiting', 'n', 'it', ['In attesa che tornino # schede in fase di apprendimento…', 'In attesa che torni # scheda in fase di apprendimento…']],
    ['vs_waiting', 'n', 'ko', ['학습 단계에 있는 카드 #장이 다시 나오기를 기다리는 중…']],
    ['ex_count_requests', 'n', 'it', ["circa # richieste all'IA", "circa # richiesta all'IA"]],
    ['wf_delete_many', 'count', 'en', ['Delete # subtitles?', 'Delete this subtitle?']],
    ['wf_delete_many', 'count', 'ko', ['자막 #개를 삭제할까요?', '이 자막을 삭제할까요?']],
    ['wf_delete_many', 'count', 'zh', ['要删除 # 条字幕吗？', '要删除这条字幕吗？']],
    ['wf_delete_many', 'count', 'ja', ['#件の字幕を削除しますか？', 'この字幕を削除しますか？']],
    ['wf_delete_many', 'count', 'it', ['Eliminare # battute?', 'Eliminare questa battuta?']],
    ['settings_memory_removed', 'n', 'ja', ['記憶 #件を削除しました', '記憶を削除しました']],
  ];
  it.each(cases)('%s ({%s}) in %s', (key, count, lang, [many, one = many]) => {
    const shown = [0, 1, 2, 21].map((n) => plural(lang, key, n, { [count]: n }));
    expect(shown).toEqual([0, 1, 2, 21].map((n) => (n === 1 ? one : many).replace('#', String(n))));
  });
});

// The choices in one module's source that pick a text by whether a count is 1: a condition
// comparing with 1 (or 2 from below) whose two sides are catalogue texts, either two calls of
// the translator or two keys handed to one. A singular that names the one thing (it passes a
// value the counted text has not, the item's name) is a text of its own, not a plural form.
const TRANSLATORS = new Set(['t', 'tr', 'tt', 'say']);
const ONE_TESTS = new Set([ts.SyntaxKind.EqualsEqualsEqualsToken, ts.SyntaxKind.EqualsEqualsToken, ts.SyntaxKind.ExclamationEqualsEqualsToken, ts.SyntaxKind.ExclamationEqualsToken]);

function countChoices(fileName: string, source: string): number[] {
  const sf = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, true, fileName.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: number[] = [];
  const bare = (e: ts.Expression): ts.Expression => (ts.isParenthesizedExpression(e) ? bare(e.expression) : e);
  const isTranslation = (e: ts.Expression): e is ts.CallExpression => {
    const b = bare(e);
    if (!ts.isCallExpression(b)) return false;
    const callee = b.expression;
    return TRANSLATORS.has(ts.isIdentifier(callee) ? callee.text : ts.isPropertyAccessExpression(callee) ? callee.name.text : '');
  };
  const comparesWithOne = (e: ts.Expression): boolean => {
    const b = bare(e);
    if (!ts.isBinaryExpression(b)) return false;
    const one = (x: ts.Expression) => ts.isNumericLiteral(x) && x.text === '1';
    return ONE_TESTS.has(b.operatorToken.kind) && (one(b.left) || one(b.right));
  };
  const valuesOf = (call: ts.CallExpression): string[] => {
    const vars = call.arguments.find((a) => ts.isObjectLiteralExpression(a)) as ts.ObjectLiteralExpression | undefined;
    return (vars?.properties ?? []).map((p) => p.name?.getText(sf) ?? '');
  };
  const visit = (node: ts.Node): void => {
    if (ts.isConditionalExpression(node) && comparesWithOne(node.condition)) {
      const cond = bare(node.condition) as ts.BinaryExpression;
      const equal = cond.operatorToken.kind === ts.SyntaxKind.EqualsEqualsEqualsToken || cond.operatorToken.kind === ts.SyntaxKind.EqualsEqualsToken;
      const [one, other] = equal ? [node.whenTrue, node.whenFalse] : [node.whenFalse, node.whenTrue];
      const keys = [one, other].every((x) => ts.isStringLiteral(bare(x))) && isTranslation(node.parent as ts.Expression);
      let texts = isTranslation(one) && isTranslation(other);
      if (texts) {
        const counted = valuesOf(bare(other) as ts.CallExpression);
        if (valuesOf(bare(one) as ts.CallExpression).some((v) => !counted.includes(v))) texts = false;
      }
      if (keys || texts) found.push(sf.getLineAndCharacterOfPosition(node.getStart(sf)).line + 1);
    }
    ts.forEachChild(node, visit);
  };
  visit(sf);
  return found;
}

const sources = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx', '!../**/*.d.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

describe('no view picks a plural form by the English rule', () => {
  it('finds a choice of text on a count of one, and leaves the rest alone', () => {
    const cases: [string, string, number][] = [
      ['two calls', "const a = n === 1 ? tr('x_one') : tr('x_many', { n });", 1],
      ['the other way round', "const a = n !== 1 ? tt('x_many', { n }) : tt('x_one');", 1],
      ['two keys for one call', "const a = tr(count === 1 ? 'x_one' : 'x_many', { count });", 1],
      ['inside JSX', "<p>{(list.length === 1) ? tr('a') : tr('b', { n: list.length })}</p>", 1],
      // Near misses: a singular that names its item, a choice on another number, no texts.
      ['a named singular', "const a = n === 1 ? tr('del_one', { name }) : tr('del_many', { count: n });", 0],
      ['another number', "const a = n === 0 ? tr('none') : tr('some', { n });", 0],
      ['not texts', 'const a = n === 1 ? first : rest;', 0],
      ['the helper', "const a = counted('x_many', n, { n });", 0],
    ];
    for (const [what, source, n] of cases) expect(countChoices('case.tsx', source).length, what).toBe(n);
  });

  it('holds in every page module', () => {
    const files = Object.keys(sources);
    expect(files.length).toBeGreaterThan(100);
    const offenders = Object.entries(sources).flatMap(([file, source]) => countChoices(file, source).map((line) => `${file.replace(/^\.\.\//, '')}:${line}`));
    expect(offenders, 'count through `plural`').toEqual([]);
  });
});
