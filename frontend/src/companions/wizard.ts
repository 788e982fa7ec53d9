// The first-run model set-up's rules: when it is shown, which models it recommends for this
// machine and study language, and how the machine is described.
import type { EngineEntry, ModelEntry } from '../settings/ModelManager';
import type { SystemInfo } from '../api/llm';
export type { SystemInfo };

export const WIZARD_DONE_KEY = 'first_run_model_wizard_done';

export type Tier = 'low' | 'mid' | 'high';

// An unknown memory size (0) counts as the middle tier.
export function tierFor(ramGb: number): Tier {
  if (ramGb > 0 && ramGb < 8) return 'low';
  if (ramGb >= 16) return 'high';
  return 'mid';
}

// Shown only while no speech-recognition or language model is on this device.
export function wizardNeeded(engines: EngineEntry[]): boolean {
  return !engines.some((e) => (e.engine === 'whisper' || e.engine === 'llm') && e.models.some((m) => m.downloaded));
}

export interface Recommendation {
  tier: Tier;
  models: ModelEntry[];
  llm: ModelEntry | null;
}

export function recommend(engines: EngineEntry[], ramGb: number, studyLang: string): Recommendation {
  const tier = tierFor(ramGb);
  const english = studyLang === 'en';
  const whisper = english ? (tier === 'low' ? 'tiny.en' : 'small.en') : tier === 'low' ? 'base' : 'small';
  const llm = tier === 'low' ? null : tier === 'mid' ? 'qwen35-4b-q4' : 'qwen35-9b-q4';
  // A model whose engine is not on this machine could be downloaded but never run.
  const find = (id: string | null) => {
    if (!id) return null;
    for (const e of engines.filter((x) => x.has_binary !== false)) {
      const m = e.models.find((x) => x.id === id);
      if (m) return m;
    }
    return null;
  };
  const models = [find(whisper), find(llm), find('kokoro-v1')].filter((m): m is ModelEntry => m !== null);
  return { tier, models, llm: find(llm) };
}

// "chip · 16 GB · gpu": the graphics only when it differs from the chip; unknown parts left out.
export function machineLine(info: SystemInfo): string {
  const parts: string[] = [];
  const chip = info.chip?.trim() ?? '';
  if (chip) parts.push(chip);
  if (info.ram_gb && info.ram_gb > 0) parts.push(`${info.ram_gb} GB`);
  const gpu = info.gpu?.trim() ?? '';
  if (gpu && gpu !== chip) parts.push(gpu);
  return parts.join(' · ');
}

// A failed download as the wizard shows it: the error's own "Download failed: " is not said
// twice, and the learner is told the download needs the network.
export function downloadFailure(prefix: string, error: string, hint: string): string {
  const cause = (error.startsWith(prefix) ? error.slice(prefix.length) : error).trim();
  return `${prefix}${cause}${/[.!?]$/.test(cause) ? '' : '.'} ${hint}`;
}
