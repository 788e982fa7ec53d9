import { describe, expect, it } from 'vitest';
import { NOT_VALID, readStudyNote, studyNoteJson, studyNoteTitle } from './studyNoteFile';

describe('study-note file', () => {
  it('writes 2-space JSON that reads back to the same title and body', () => {
    const text = studyNoteJson({ title: 'Verbs', body: '<p>go <strong>went</strong></p>', mediaNote: false }, new Date(0));
    expect(text).toBe(
      '{\n  "schema_version": 1,\n  "exported_at": "1970-01-01T00:00:00.000Z",\n  "note": {\n    "title": "Verbs",\n    "study_note": "<p>go <strong>went</strong></p>"\n  }\n}',
    );
    expect(readStudyNote('/x/a.json', text)).toEqual({ title: 'Verbs', html: '<p>go <strong>went</strong></p>' });
  });

  it.each([
    ['a media note', '{"video":{"title":"Clip","study_note":"<p>v</p>"}}', { title: 'Clip', html: '<p>v</p>' }],
    ['a top-level note', '{"title":"Top","study_note":"<p>t</p>"}', { title: 'Top', html: '<p>t</p>' }],
    ['one with hostile HTML', '{"note":{"title":"","study_note":"<p onclick=x()>a<script>x</script></p>"}}', { title: null, html: '<p>a</p>' }],
  ])('reads %s', (_, text, want) => expect(readStudyNote('n.json', text)).toEqual(want));

  it.each([
    ['an empty study note', '{"schema_version":1,"note":{"title":"x","study_note":"  "}}'],
    ['no study note', '{"note":{"title":"x"}}'],
    ['broken JSON', '{"note":'],
    ['a JSON list', '[1]'],
  ])('refuses %s', (_, text) => expect(() => readStudyNote('n.json', text)).toThrow(NOT_VALID));

  it('turns GitHub Markdown into checklist and bold, dropping raw HTML and unsafe links', () => {
    const md = '- [ ] buy milk\n- [x] call Ana\n\n**bold** and [a](javascript:x) and [w](https://example.com)\n\n<script>x</script>\n';
    const note = readStudyNote('/tmp/Shopping.md', md);
    expect(note.html).toBe(
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p>buy milk</p></li>' +
        '<li data-type="taskItem" data-checked="true"><p>call Ana</p></li></ul>\n' +
        '<p><strong>bold</strong> and a and <a href="https://example.com">w</a></p>',
    );
    expect(studyNoteTitle(note, '/tmp/Shopping.md')).toBe('Shopping');
    expect(() => readStudyNote('e.markdown', '<div>only html</div>\n')).toThrow(NOT_VALID);
  });
});
