// A speech-recognition model for a run: `make-tiny-whisper` (built with the tests) writes a tiny
// model that hears "hello" from 0 to 2 s in any audio into the run's models folder, where the
// program looks for one whenever it needs it.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const modelWriter = () =>
  process.env.VELLUMORA_TINY_WHISPER ?? path.join(path.dirname(process.env.VELLUMORA_BIN ?? ''), 'tests', 'make-tiny-whisper');

export function addTinyWhisperModel(app) {
  const models = path.join(app.env.XDG_DATA_HOME, 'com.vellumora.player', 'models');
  fs.mkdirSync(models, { recursive: true });
  const r = spawnSync(modelWriter(), [path.join(models, 'ggml-tiny.en.bin')], { encoding: 'utf8' });
  assert.equal(r.status, 0, `${modelWriter()}: ${r.error ?? ''}${r.stderr}`);
}

// A local voice for the run: `make-tiny-voice`, built beside `make-tiny-whisper`, writes a tiny
// model with the voice model's inputs and outputs into ~/models/, where the program looks for it.
export function addTinyVoiceModel(app) {
  const models = path.join(app.home, 'models');
  fs.mkdirSync(models, { recursive: true });
  const writer = path.join(path.dirname(modelWriter()), 'make-tiny-voice');
  const r = spawnSync(writer, [path.join(models, 'kokoro.onnx')], { encoding: 'utf8' });
  assert.equal(r.status, 0, `${writer}: ${r.error ?? ''}${r.stderr}`);
}

// A text-embedding model for the run: `make-tiny-embedding`, built beside `make-tiny-whisper`,
// writes a tiny one in the multilingual model's files into the run's models folder, where the
// memory index looks for it.
export function addTinyEmbeddingModel(app) {
  const folder = path.join(app.env.XDG_DATA_HOME, 'com.vellumora.player', 'models', 'embeddings-multilingual-e5-small');
  const writer = path.join(path.dirname(modelWriter()), 'make-tiny-embedding');
  const r = spawnSync(writer, [folder], { encoding: 'utf8' });
  assert.equal(r.status, 0, `${writer}: ${r.error ?? ''}${r.stderr}`);
}
