// The page's typed clients, one per back-end area. Views, slices and companions call the back
// end through them, never by a command's name: `api` sends through the shell's bridge, and
// `apiOf(invoke)` gives the same clients over another invoke (a store's, a test's fake).
import { invoke as bridgeInvoke } from '../bridge/invoke';
import { accountClient } from './account';
import { agentClient } from './agent';
import { aiToolsClient } from './aiTools';
import { backupClient } from './backup';
import type { Invoke } from './call';
import { languageMetricsClient } from './languageMetrics';
import { lexiconClient } from './lexicon';
import { llmClient } from './llm';
import { logsClient } from './logs';
import { mediaClient } from './media';
import { memoryClient } from './memory';
import { notesClient } from './notes';
import { practiceClient } from './practice';
import { prosodyClient } from './prosody';
import { schedulerClient } from './scheduler';
import { searchClient } from './search';
import { sectionsClient } from './sections';
import { settingsClient } from './settings';
import { shellClient } from './shell';
import { speakersClient } from './speakers';
import { speechClient } from './speech';
import { studyClient } from './study';
import { subtitlesClient } from './subtitles';
import { tracksClient } from './tracks';
import { ttsClient } from './tts';
import { vocabularyClient } from './vocabulary';
import { voiceClient } from './voice';

export type { Invoke } from './call';

function clientsOf(call: Invoke) {
  return {
    account: accountClient(call),
    agent: agentClient(call),
    aiTools: aiToolsClient(call),
    backup: backupClient(call),
    languageMetrics: languageMetricsClient(call),
    lexicon: lexiconClient(call),
    llm: llmClient(call),
    logs: logsClient(call),
    media: mediaClient(call),
    memory: memoryClient(call),
    notes: notesClient(call),
    practice: practiceClient(call),
    prosody: prosodyClient(call),
    scheduler: schedulerClient(call),
    search: searchClient(call),
    sections: sectionsClient(call),
    settings: settingsClient(call),
    shell: shellClient(call),
    speakers: speakersClient(call),
    speech: speechClient(call),
    study: studyClient(call),
    subtitles: subtitlesClient(call),
    tracks: tracksClient(call),
    tts: ttsClient(call),
    vocabulary: vocabularyClient(call),
    voice: voiceClient(call),
  };
}

export type Api = ReturnType<typeof clientsOf>;

// One set of clients per invoke, made on first use.
const made = new WeakMap<Invoke, Api>();

export function apiOf(call: Invoke): Api {
  let clients = made.get(call);
  if (!clients) made.set(call, (clients = clientsOf(call)));
  return clients;
}

export const api: Api = apiOf(bridgeInvoke);
