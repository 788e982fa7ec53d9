// Answers for the program's dialogs in automation mode: the file named by
// VELLUMORA_DIALOG_ANSWERS holds one JSON value a line, taken in order, one for each dialog
// (a path or a list of paths for a file dialog, null to cancel, a button's index for a message).
// Each request is logged as "[automation] dialog ...".

import fs from 'node:fs';
import path from 'node:path';

export const kAnswersVariable = 'VELLUMORA_DIALOG_ANSWERS';

export function dialogAnswers(dir) {
  const file = path.join(dir, 'dialog-answers.jsonl');
  fs.writeFileSync(file, '');
  return {
    file,
    env: { [kAnswersVariable]: file },
    push(...answers) {
      for (const a of answers) fs.appendFileSync(file, `${JSON.stringify(a)}\n`);
    },
  };
}

// The dialog requests the program logged so far: {kind, title, answer} in order.
export function dialogRequests(app) {
  const log = path.join(app.env.XDG_DATA_HOME, 'com.vellumora.player', 'logs', 'vellumora.log');
  const text = fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '';
  const out = [];
  for (const m of text.matchAll(/\[automation\]\[[A-Z]+\] dialog (\w+) ("(?:[^"\\]|\\.)*") answered (.*)$/gm)) {
    out.push({ kind: m[1], title: JSON.parse(m[2]), answer: m[3] });
  }
  return out;
}
