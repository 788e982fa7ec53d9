// Memory that fails for a lasting cause: without a text-embedding model installed, every memory
// search and every index fails until the learner gets one, so "try again shortly" would not be
// true. The back end names the cause in its error text ("Failed to load embedding model.onnx:
// Model file not found: {path}"), and the views say where to get the model, only for that cause.
import { registerMessages } from '../../i18n/messages';
import { useT } from '../../i18n/useT';
import '../settingsPlaces';
import type { MemoryStatus } from './chatText';

registerMessages({
  memory_model_missing_at: { en: 'No text-embedding model is installed: download “Multilingual embeddings (e5-small)” in {place}.', ko: '텍스트 임베딩 모델이 설치되어 있지 않아요: {place}에서 “Multilingual embeddings (e5-small)”을 내려받으세요.', zh: '未安装文本嵌入模型：请在{place}中下载“Multilingual embeddings (e5-small)”。', ja: 'テキスト埋め込みモデルがインストールされていません。{place}で「Multilingual embeddings (e5-small)」をダウンロードしてください。', it: 'Nessun modello di embedding del testo è installato: scarica “Multilingual embeddings (e5-small)” in {place}.' },
});

type Tr = (key: string, vars?: Record<string, string | number>) => string;

// Where the model is got, named as the settings window names its section and tab: each step is
// the key that window shows, so a renamed tab is renamed here too.
export const modelsPlace = (tr: Tr): string => [tr('nav_settings'), tr('settings_nav_ai'), tr('settings_ai_models')].join(' → ');

// The line that says what is missing and where to get it.
export const modelMissingText = (tr: Tr): string => tr('memory_model_missing_at', { place: modelsPlace(tr) });

export function ModelMissingLine() {
  const tr = useT();
  return (
    <span className="memory-model-missing" data-testid="memory-model-missing" style={{ display: 'block' }}>
      {modelMissingText(tr)}
    </span>
  );
}

// What an answer's memory line says for a failed search: the failure's own text ("… try again
// shortly"), or, when the cause is the missing model, the missing model's line in its place.
export type MemoryFailureLine = { kind: 'retry'; key: string } | { kind: 'model-missing' };
export const memoryFailureLine = (memory: Extract<MemoryStatus, { kind: 'error' }>, retryKey: string): MemoryFailureLine =>
  memory.noModel ? { kind: 'model-missing' } : { kind: 'retry', key: retryKey };

// That line as the views show it.
export function MemoryFailureText({ memory, retryKey }: { memory: Extract<MemoryStatus, { kind: 'error' }>; retryKey: string }) {
  const tr = useT();
  const line = memoryFailureLine(memory, retryKey);
  return line.kind === 'model-missing' ? <ModelMissingLine /> : <>{tr(line.key)}</>;
}

// Whether a failure of a memory search or index (its error, or an index answer's `error`) is
// the missing model.
export function embeddingModelMissing(error: unknown): boolean {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return /Failed to load embedding model\.onnx: Model file not found/.test(text);
}

// The memory status of an answer whose search failed with `error`.
export const memoryFailure = (error: unknown): MemoryStatus => (embeddingModelMissing(error) ? { kind: 'error', noModel: true } : { kind: 'error' });
