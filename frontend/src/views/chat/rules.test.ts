import { describe, expect, it } from 'vitest';
import { approvalButtons, approvalView, collapsedBlanks, connectorShown, runsOutsideSandbox, severityKey } from './rules';

describe('the approval card', () => {
  it.each([
    [
      'a shell command as the line it runs',
      { callId: '1', tool: 'bash', input: '{"command":"ls -la ~/notes"}' },
      { connector: null, tool: 'bash', command: 'ls -la ~/notes', detail: null, severity: null, reasons: [], threats: [], target: null },
    ],
    [
      "a connector's tool by its connector's name and its own name",
      { callId: '2', tool: 'mcp__everything-server__echo', input: '{"message":"hi"}', server_id: 'everything-server', tool_name: 'echo' },
      { connector: 'Everything server', tool: 'echo', command: null, detail: '{\n  "message": "hi"\n}', severity: null, reasons: [], threats: [], target: null },
    ],
    [
      'a connector not listed by its id',
      { callId: '3', tool: 'mcp__x__y', input: '', server_id: 'x', tool_name: 'y' },
      { connector: 'x', tool: 'y', command: null, detail: null, severity: null, reasons: [], threats: [], target: null },
    ],
    [
      'an input the back end cut, as sent',
      { callId: '4', tool: 'write_file', input: '{"path":"a.txt","content":"aaa\n… 10 more characters not shown' },
      { connector: null, tool: 'write_file', command: null, detail: '{"path":"a.txt","content":"aaa\n… 10 more characters not shown', severity: null, reasons: [], threats: [], target: null },
    ],
    [
      "the guard's severity and every reason it gave",
      { callId: '5', tool: 'bash', input: '{"command":"rm -rf x"}', severity: 'destructive', reasons: ['Deletes files', 'Runs as you', 42, ''] },
      { connector: null, tool: 'bash', command: 'rm -rf x', detail: null, severity: 'destructive', reasons: ['Deletes files', 'Runs as you'], threats: [], target: null },
    ],
    [
      'every threat under the summary, which names the first',
      { callId: '6', tool: 'bash', input: '{"command":"x"}', severity: 'destructive', reasons: ['A (and 1 other flagged pattern)'], threats: ['A', 'B'] },
      { connector: null, tool: 'bash', command: 'x', detail: null, severity: 'destructive', reasons: ['A (and 1 other flagged pattern)'], threats: ['A', 'B'], target: null },
    ],
    [
      'one threat, which is the summary itself, once',
      { callId: '7', tool: 'bash', input: '{"command":"x"}', severity: 'destructive', reasons: ['A'], threats: ['A'] },
      { connector: null, tool: 'bash', command: 'x', detail: null, severity: 'destructive', reasons: ['A'], threats: [], target: null },
    ],
    [
      'a write through a link in the working folder, with the file it writes',
      { callId: '8', tool: 'write_file', input: '{"path":"/tmp/vellumora_orchestrate/sub/docs/thesis.txt"}', target: { path: '~/Documents/thesis.txt', in_working_folder: true } },
      {
        connector: null,
        tool: 'write_file',
        command: null,
        detail: '{\n  "path": "/tmp/vellumora_orchestrate/sub/docs/thesis.txt"\n}',
        severity: null,
        reasons: [],
        threats: [],
        target: { key: 'ch_target_write_work', path: '~/Documents/thesis.txt' },
      },
    ],
    [
      'a read through a link elsewhere',
      { callId: '9', tool: 'read_file', input: '', target: { path: '~/Documents/thesis.txt', in_working_folder: false } },
      { connector: null, tool: 'read_file', command: null, detail: null, severity: null, reasons: [], threats: [], target: { key: 'ch_target_read', path: '~/Documents/thesis.txt' } },
    ],
  ])('shows %s', (_, approval, view) => expect(approvalView(approval, { 'everything-server': 'Everything server' })).toEqual(view));

  // The buttons in tab order, the filled one marked: no standing permission for a destructive
  // shell command; a connector's destructive tool keeps it.
  it.each([
    ['destructive', false, 'ch_severity_destructive', ['deny*', 'allow']],
    ['destructive', true, 'ch_severity_destructive', ['deny*', 'allow', 'always']],
    ['normal', false, 'ch_severity_normal', ['allow*', 'deny', 'always']],
    ['read-only', true, 'ch_severity_read_only', ['allow*', 'deny', 'always']],
    ['odd', false, null, ['allow*', 'deny', 'always']],
  ])('a %s call (a connector\'s: %s): its words and buttons', (severity, connector, key, buttons) => {
    expect(severityKey(severity)).toBe(key);
    expect(approvalButtons(severity, connector).map((b) => `${b.decision}${b.filled ? '*' : ''}`)).toEqual(buttons);
  });

  it.each([
    [{ callId: '1', tool: 'bash', input: '' }, true],
    [{ callId: '2', tool: 'bash', input: '', server_id: 'shell-server' }, false],
    [{ callId: '3', tool: 'write_file', input: '' }, false],
  ])('says a shell command runs outside the sandbox: %j', (approval, outside) => expect(runsOutsideSandbox(approval)).toBe(outside));
});

describe('a connector row', () => {
  it.each([
    [{ enabled: false, health: 'ready' }, false, 'off'],
    [{ enabled: false, health: 'failed' }, true, 'off'],
    [{ enabled: true, health: 'ready' }, true, 'connecting'],
    [{ enabled: true, health: 'ready' }, false, 'ready'],
    [{ enabled: true, health: 'failed' }, false, 'failed'],
  ])('%j (connecting: %s) shows %s', (row, connecting, shown) => expect(connectorShown(row, connecting)).toBe(shown));
});

describe('a failed step as shown', () => {
  it.each([
    ['Do not ask again this turn;                      find another way', 'Do not ask again this turn; find another way'],
    ['a\tand  b', 'a\tand b'],
    ['  indented\n    kept', '  indented\n    kept'],
    ['ends with blanks   ', 'ends with blanks   '],
  ])('%j reads %j', (text, shown) => expect(collapsedBlanks(text)).toBe(shown));
});
