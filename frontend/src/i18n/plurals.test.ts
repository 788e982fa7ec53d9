// A count reads right in every language at every number: the form comes from the language's own
// plural rules through `plural`, and no view picks one by the English rule (a choice on "is it
// 1?" between two texts).
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import type { UiLang } from './languages';
import { plural } from './t';
import '../settings/messages';

describe('plural forms', () => {
  // Each language's text at 0, 1, 2 and 21; "#" stands for the number. 21 is one in languages
  // whose rule looks at the last digit, none of these.
  const cases: [string, UiLang, string[]][] = [
    ['streak_goal_reached', 'en', ['Daily goal reached! 🔥 #-day streak']],
    ['streak_goal_reached', 'ko', ['일일 목표 달성! 🔥 #일 연속 학습']],
    ['streak_goal_reached', 'zh', ['已达成每日目标！🔥 连续学习 # 天']],
    ['streak_goal_reached', 'ja', ['1日の目標を達成しました！🔥 #日連続学習']],
    ['streak_goal_reached', 'it', ['Obiettivo giornaliero raggiunto! 🔥 Serie di # giorni', 'Obiettivo giornaliero raggiunto! 🔥 Serie di # giorno']],
    ['settings_index_failed', 'en', ['# videos could not be indexed.', '# video could not be indexed.']],
    ['settings_index_failed', 'ko', ['동영상 #개의 색인을 만들지 못했어요.']],
    ['settings_index_failed', 'zh', ['# 个视频无法建立索引。']],
    ['settings_index_failed', 'ja', ['#本の動画のインデックスを作成できませんでした。']],
    ['settings_index_failed', 'it', ['Impossibile indicizzare # video.']],
  ];
  it.each(cases)('%s in %s', (key, lang, [many, one = many]) => {
    const shown = [0, 1, 2, 21].map((n) => plural(lang, key, n, key === 'streak_goal_reached' ? { n } : { count: n }));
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
