// Every text a learner reads comes from the catalogue, in the interface language: no page file
// writes one out itself. The check reads every module of the page and fails on a text written
// where a learner sees it: JSX text, the string in an `aria-label`, `title`, `placeholder` or
// `alt`, and the texts handed to a notice or a confirmation. What is the same in every language
// is named below, each with why.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { UI_LANG_NAMES } from './languages';

// Texts that stay as they are in every language.
const ALLOWED: Record<string, readonly string[]> = {
  // The program's and other makers' names.
  brands: ['Vellumora'],
  // Marks read the same in every language: the sleeping face's "z", the "A" of the text-colour
  // swatch. (Keys are written in a <kbd>, whose text is never a translation.)
  symbols: ['z', 'A'],
  // Units, protocol names as the back end takes them, an address's start.
  data: ['MB', 'stdio', 'http', 'https://'],
  // Each interface language shows its own name in its own script.
  languageNames: Object.values(UI_LANG_NAMES).flatMap((n) => [n.native, n.english]),
};
const allowed = new Set(Object.values(ALLOWED).flat());

const SHOWN_ATTRIBUTES = new Set(['aria-label', 'title', 'placeholder', 'alt']);
// Calls whose text arguments a learner reads: a notice, a confirmation, a message dialog.
const SHOWN_CALLS = new Set(['notify', 'ask', 'confirmAction', 'confirm', 'alert', 'messageDialog']);
const REQUEST_CALLS = new Set(['ask', 'confirmAction']);
// The parts of a confirmation request that are shown.
const SHOWN_FIELDS = new Set(['title', 'body', 'details', 'confirmLabel', 'cancelLabel', 'label', 'choices', 'message']);

const hasLetter = (s: string) => /\p{L}/u.test(s);

interface Literal {
  line: number;
  where: string;
  text: string;
}

// The learner-visible texts written out in one module's source.
function shownLiterals(fileName: string, source: string): Literal[] {
  const sf = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, true, fileName.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: Literal[] = [];
  const report = (node: ts.Node, where: string, text: string) => {
    const shown = text.trim();
    if (hasLetter(shown) && !allowed.has(shown)) found.push({ line: sf.getLineAndCharacterOfPosition(node.getStart(sf)).line + 1, where, text: shown });
  };
  // The strings an expression evaluates to without passing through a call (a `tr(...)` is the
  // catalogue's): a literal, a template's fixed parts, either side of a choice or a fallback.
  const strings = (e: ts.Expression, where: string): void => {
    if (ts.isStringLiteral(e) || ts.isNoSubstitutionTemplateLiteral(e)) report(e, where, e.text);
    else if (ts.isTemplateExpression(e)) report(e, where, [e.head.text, ...e.templateSpans.map((s) => s.literal.text)].join(' '));
    else if (ts.isConditionalExpression(e)) {
      strings(e.whenTrue, where);
      strings(e.whenFalse, where);
    } else if (ts.isBinaryExpression(e)) {
      const op = e.operatorToken.kind;
      if (op === ts.SyntaxKind.BarBarToken || op === ts.SyntaxKind.QuestionQuestionToken || op === ts.SyntaxKind.PlusToken) strings(e.left, where);
      if (op === ts.SyntaxKind.BarBarToken || op === ts.SyntaxKind.QuestionQuestionToken || op === ts.SyntaxKind.PlusToken || op === ts.SyntaxKind.AmpersandAmpersandToken)
        strings(e.right, where);
    } else if (ts.isParenthesizedExpression(e) || ts.isAsExpression(e)) strings(e.expression, where);
    else if (ts.isArrayLiteralExpression(e)) e.elements.forEach((x) => strings(x, where));
    else if (ts.isObjectLiteralExpression(e))
      for (const p of e.properties) if (ts.isPropertyAssignment(p) && SHOWN_FIELDS.has(p.name.getText(sf))) strings(p.initializer, where);
  };
  const inKbd = (node: ts.Node) => ts.isJsxElement(node.parent) && node.parent.openingElement.tagName.getText(sf) === 'kbd';
  const visit = (node: ts.Node): void => {
    if ((ts.isJsxText(node) || ts.isJsxExpression(node)) && inKbd(node)) return;
    if (ts.isJsxText(node)) report(node, 'JSX text', node.text);
    else if (ts.isJsxExpression(node) && node.expression && (ts.isJsxElement(node.parent) || ts.isJsxFragment(node.parent))) strings(node.expression, 'JSX text');
    else if (ts.isJsxAttribute(node) && node.initializer && SHOWN_ATTRIBUTES.has(node.name.getText(sf))) {
      const where = node.name.getText(sf);
      if (ts.isStringLiteral(node.initializer)) report(node, where, node.initializer.text);
      else if (ts.isJsxExpression(node.initializer) && node.initializer.expression) strings(node.initializer.expression, where);
    } else if (ts.isCallExpression(node)) {
      const callee = node.expression;
      const name = ts.isIdentifier(callee) ? callee.text : ts.isPropertyAccessExpression(callee) ? callee.name.text : '';
      // The notice's kind ("error", "success") is its second argument, not a text; a
      // confirmation request is an object (an `ask` of another kind takes a plain argument).
      const args = name === 'notify' ? node.arguments.slice(0, 1) : REQUEST_CALLS.has(name) ? node.arguments.filter(ts.isObjectLiteralExpression) : node.arguments;
      if (SHOWN_CALLS.has(name)) args.forEach((a) => strings(a, `${name}(...)`));
    }
    ts.forEachChild(node, visit);
  };
  visit(sf);
  return found;
}

const sources = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx', '!../**/*.d.ts', '!../test/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

describe('learner-visible texts come from the catalogue', () => {
  it('finds the texts a learner would read, and leaves the rest alone', () => {
    const cases: [string, string, string[]][] = [
      ['jsx text', 'const a = <p>Save changes</p>;', ['Save changes']],
      ['a choice in JSX', "const a = <p>{on ? 'On' : tr('off')}</p>;", ['On']],
      ['a template in a title', 'const a = <b title={`Close ${name}`} />;', ['Close']],
      ['aria-label and placeholder', '<><i aria-label="Main" /><input placeholder={x || "Search"} /></>', ['Main', 'Search']],
      ['a notice', "notify('Saved!', 'success'); s.notify(`Added ${n}`)", ['Saved!', 'Added']],
      ['a confirmation', "ask({ title: 'Delete?', choices: [{ id: 'x', label: 'Delete' }] })", ['Delete?', 'Delete']],
      // Near misses: the catalogue, symbols, data attributes, class names and a notice's kind.
      ['catalogue and symbols', "const a = <p title={tr('x')} className=\"big\" data-testid=\"t\">{tr('y')} · → {n}%</p>;", []],
      ['a notice kind', "notify(tr('saved'), 'success')", []],
      ['an ask that is no confirmation', "await ask(SYSTEM, turns, 'coach')", []],
      ['allowed names and keys', "<><strong>Vellumora</strong><option>한국어</option><kbd>Ctrl+,</kbd><kbd>{mac ? '⌘K' : 'Ctrl+K'}</kbd></>", []],
    ];
    for (const [what, source, texts] of cases) expect(shownLiterals('case.tsx', source).map((l) => l.text), what).toEqual(texts);
  });

  it('has no text written out in a page module', () => {
    const files = Object.keys(sources);
    // The glob reaches every module: a pattern that matched nothing would pass silently.
    expect(files.length).toBeGreaterThan(100);
    const offenders: string[] = [];
    for (const [path, source] of Object.entries(sources)) {
      const file = path.replace(/^\.\.\//, '');
      for (const l of shownLiterals(file, source)) offenders.push(`${file}:${l.line} ${l.where}: ${JSON.stringify(l.text)}`);
    }
    expect(offenders, 'write each as a catalogue key in all five languages').toEqual([]);
  });
});
