// Memory that fails for a lasting cause: without a text-embedding model installed, every memory
// search and every index fails until the learner gets one, so "try again shortly" would not be
// true. The back end names the cause in its error text ("Failed to load embedding model.onnx:
// Model file not found: {path}"), and the views add one line that says where to get the model,
// only for that cause.
import { registerMessages } from '../../i18n/messages';
import { useT } from '../../i18n/useT';
import type { MemoryStatus } from './chatText';

registerMessages({
  memory_model_missing: { en: 'No text-embedding model is installed: download “Multilingual embeddings (e5-small)” in Settings → AI → Models.', ko: '텍스트 임베딩 모델이 설치되어 있지 않아요. 설정 → AI → AI 모델에서 “Multilingual embeddings (e5-small)”을 다운로드하세요.', zh: '未安装文本嵌入模型：请在“设置 → AI → AI 模型”中下载“Multilingual embeddings (e5-small)”。', ja: 'テキスト埋め込みモデルがインストールされていません。「設定 → AI → AIモデル」で「Multilingual embeddings (e5-small)」をダウンロードしてください。', it: 'Nessun modello di embedding del testo installato: scarica “Multilingual embeddings (e5-small)” in Impostazioni → IA → Modelli IA.' },
});

// The message key of that line.
export const MEMORY_MODEL_MISSING = 'memory_model_missing';

// That line, beside the failure's own text.
export function ModelMissingLine() {
  const tr = useT();
  return (
    <span className="memory-model-missing" data-testid="memory-model-missing" style={{ display: 'block' }}>
      {tr(MEMORY_MODEL_MISSING)}
    </span>
  );
}

// Whether a failure of a memory search or index (its error, or an index answer's `error`) is
// the missing model.
export function embeddingModelMissing(error: unknown): boolean {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return /Failed to load embedding model\.onnx: Model file not found/.test(text);
}

// The memory status of an answer whose search failed with `error`.
export const memoryFailure = (error: unknown): MemoryStatus => (embeddingModelMissing(error) ? { kind: 'error', noModel: true } : { kind: 'error' });
