import { expect, it } from 'vitest';
import { sanitiseRichText } from './sanitise';

it('keeps the allowed tags and markers and nothing else', () => {
  const html =
    '<h2 style="x">T</h2><p class="a" data-x="1">a <a href="javascript:alert(1)">link</a> <img src=x onerror=alert(1)><mark data-color="#FDE047" title="t">m</mark><mark data-color="#000000">n</mark></p>' +
    '<ul data-type="taskList"><li data-type="taskItem" data-checked="true" data-id="9">done</li><li data-checked="maybe">?</li></ul>' +
    '<script>evil()</script><style>p{}</style><div>plain</div>';
  expect(sanitiseRichText(html)).toBe(
    '<h2>T</h2><p>a link <mark data-color="#FDE047">m</mark><mark>n</mark></p>' +
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true">done</li><li>?</li></ul>plain',
  );
});

it.each([
  ['<a href="https://example.com/a?b=1" target="_blank" onclick="x()">w</a>', '<a href="https://example.com/a?b=1">w</a>'],
  ['<a href="mailto:ana@example.com">m</a>', '<a href="mailto:ana@example.com">m</a>'],
  ['<a href=" JavaScript:alert(1)">j</a>', 'j'],
  ['<a href="data:text/html,x">d</a>', 'd'],
  ['<a href="ftp://x">f</a>', 'f'],
  ['<a>bare</a>', 'bare'],
])('a link %s keeps only a web or e-mail address: %s', (html, want) => expect(sanitiseRichText(html)).toBe(want));

it('keeps an assistant block with its source and drops other sections', () => {
  expect(
    sanitiseRichText(
      '<section data-ai-addition="" data-source="voice" data-added-at="17" class="x"><p>a</p></section>' +
        '<section data-ai-addition data-source="evil" data-added-at="x"><p>b</p></section><section><p>c</p></section>',
    ),
  ).toBe(
    '<section data-ai-addition="" data-source="voice" data-added-at="17"><p>a</p></section>' +
      '<section data-ai-addition=""><p>b</p></section><p>c</p>',
  );
});
