// The feedback session, the subtitle panel's selection actions and the schedules view in the real
// program, the way a learner takes them: a two-speaker talk, a scripted OpenAI-compatible provider
// on loopback, the program's dialogs answered from a file.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { dialogRequests } from './support/dialogs.mjs';
import { waitFor } from './support/launcher.mjs';
import { makeClip } from './support/media.mjs';
import { record, received, screenshot, setValue, shown, waitForText } from './support/page.mjs';
import { chatProvider, useChatProvider } from './support/chat-provider.mjs';
import { playerSession, srt } from './support/player-session.mjs';
import { addTinyVoiceModel, addTinyWhisperModel } from './support/whisper.mjs';

const kMs = 30000;

const COACH = [
  '### Corrections',
  '- "in a small town near the sea" → "in a small seaside town"',
  '### Reconstruction',
  '**"I grew up in a small seaside town."**',
  '### Rephrasings',
  '- My hometown is a little town by the sea.',
  '### Micro-drill',
  'Say it three times.',
].join('\n');
const PREP = '### Summary\nA clear point about <b>home</b>.\n### PREP Structure\n- Point: stated\n### Suggestions\n- Add an example';

const STRATEGY = '1. Say **seaside town** in one breath.\n2. Keep answers to two sentences.';
const EVAL = JSON.stringify({ overallBand: 6.5, overallFeedback: 'Clear and easy to follow.', fluencyBand: 6, lexicalBand: 6.5, grammarBand: 6, pronunciationBand: 7 });

describe('the assistant views and the selection actions', { timeout: 900000 }, () => {
  // The program's own microphone hears a second of tone, then silence, each time it opens.
  const session = playerSession({ name: 'assistant-views', longSeconds: 5, env: { VELLUMORA_AUDIO_INPUT: 'tone=440,1,0.3' } });
  const { dir, answers, call, open, pause } = session;
  const provider = chatProvider((json) => {
    const opening = String(json.messages[0]?.content ?? '');
    if (opening.startsWith('You are an expert speech and rhetoric coach.')) return PREP;
    if (opening.startsWith('You are an IELTS Speaking examiner.')) return EVAL;
    if (opening.startsWith('You are an English-speaking coach planning')) return STRATEGY;
    return COACH;
  });
  let run;
  let driver;
  let talkId;
  const who = {};
  const speakerIds = {};

  before(async () => {
    const port = await provider.listen();
    await session.start();
    ({ run, driver } = session);
    // Speech recognition and a local voice, for the spoken lesson, voice mode and dictation.
    addTinyWhisperModel(run.app);
    addTinyVoiceModel(run.app);
    await useChatProvider(run.app, port);
    // A talk: the interviewer asks, "Me" answers, twice.
    const talk = path.join(dir, 'Talk.mp4');
    makeClip(talk, { seconds: 12 });
    fs.writeFileSync(
      path.join(dir, 'Talk.srt'),
      srt([
        [1, 3, 'Where did you grow up?'],
        [3, 6, 'I grew up in a small town near the sea.'],
        [6, 8, 'What do you do now?'],
        [8, 10, 'I work as a designer in the city.'],
      ]),
    );
    assert.equal(await run.app.launchAgain([talk]), 0);
    await shown(driver, 'lib-row-Talk');
    [talkId] = await call('open_video', { videoPath: talk, srtPath: path.join(dir, 'Talk.srt') });
    for (const name of ['Interviewer', 'Me']) {
      const sp = await call('create_speaker', { input: { name, role: '', hue: 30, imageBytes: null, description: '', tags: '[]' } });
      speakerIds[name] = sp.id;
      who[name] = (await call('attach_speaker_to_media', { videoId: talkId, speakerId: sp.id })).id;
    }
    const cues = await call('get_subtitles', { videoId: talkId });
    for (const [i, c] of cues.entries()) await call('set_subtitle_entity', { subtitleId: c.id, entityId: who[i % 2 ? 'Me' : 'Interviewer'] });
  });
  after(async () => {
    await session.stop();
    await provider.close();
  });

  // Keeps the streams the page's microphone hands out from now on, to see each track end. The
  // prototype's method is wrapped: the page's media devices object may be made anew.
  const keepMicrophoneStreams = () =>
    driver.executeScript(`
      const proto = MediaDevices.prototype;
      window.__e2eStreams = [];
      if (!proto.getUserMedia.__e2e) {
        const open = proto.getUserMedia;
        const kept = async function (c) { const s = await open.call(this, c); window.__e2eStreams.push(s); return s; };
        kept.__e2e = true;
        proto.getUserMedia = kept;
      }`);
  const microphoneTracks = () => driver.executeScript('return (window.__e2eStreams || []).flatMap((s) => s.getTracks().map((t) => t.readyState));');

  // A notice shown by the step before is closed, as a learner would, so that it covers no button.
  const closeNotice = async () => {
    for (const close of await driver.findElements(By.css('[data-testid="notice"] button'))) await close.click().catch(() => undefined);
  };
  // Opens the talk and selects all of its lines.
  const selectAll = async () => {
    await closeNotice();
    await open('Talk');
    await pause();
    await (await shown(driver, 'sp-select-all')).click();
    await shown(driver, 'sp-selection-bar');
  };

  test('"See as text" shows the selection as labelled turns with their counts; the cards name their speakers', async () => {
    await selectAll();
    const [first] = await call('get_subtitles', { videoId: talkId });
    await waitForText(driver, `sp-speaker-${first.id}`, 'Interviewer');
    await (await shown(driver, 'sp-see-text')).click();
    await waitForText(driver, 'see-as-text-counts', '4 turns · 28 words');
    const body = await shown(driver, 'see-as-text-body');
    assert.equal(
      await body.getAttribute('value'),
      'Interviewer: Where did you grow up?\n\nMe: I grew up in a small town near the sea.\n\nInterviewer: What do you do now?\n\nMe: I work as a designer in the city.',
    );
    await (await shown(driver, 'see-as-text-labels')).click();
    assert.ok((await body.getAttribute('value')).startsWith('Where did you grow up?\n\nI grew up'));
    await session.closeDialogs();
  });

  test('"Reassign speaker" moves a speaker\'s lines to a new speaker, and "Undo" gives them back', async () => {
    await selectAll();
    await (await shown(driver, 'sp-reassign')).click();
    await setValue(driver, 'reassign-from', String(who.Interviewer));
    await setValue(driver, 'reassign-to', '__new__');
    await (await shown(driver, 'reassign-new-name')).sendKeys('Host');
    await (await shown(driver, 'reassign-go')).click();
    await waitForText(driver, 'reassign-done', 'Reassigned 2 cues');
    const moved = await call('get_subtitles', { videoId: talkId });
    assert.ok(moved.filter((c) => c.entity_id !== who.Me).every((c) => c.entity_id !== who.Interviewer), JSON.stringify(moved));
    await (await shown(driver, 'reassign-undo')).click();
    await waitForText(driver, 'notice', /^Reassignment undone/);
    const back = await call('get_subtitles', { videoId: talkId });
    assert.deepEqual(back.map((c) => c.entity_id), [who.Interviewer, who.Me, who.Interviewer, who.Me]);
    await session.closeDialogs();
  });

  test('"PREP & 5W1H analysis" adds the review of Me\'s answers to the note, with the reply\'s markup as text', async () => {
    provider.requests.length = 0;
    await selectAll();
    await (await shown(driver, 'sp-prep')).click();
    await setValue(driver, 'prep-dialog-speaker', String(who.Me));
    await (await shown(driver, 'prep-dialog-start')).click();
    await waitForText(driver, 'notice', /^Added PREP & 5W1H review of 2 answers for Me to Notes/, 60000);
    assert.equal(provider.requests.length, 2);
    assert.match(String(provider.requests[0].messages[1].content), /^Speaker: Me\nQuestion: Where did you grow up\?\nAnswer: I grew up/);
    const note = await call('note_for_video', { videoId: talkId });
    assert.match(note.body, /data-source="analysis"/);
    assert.match(note.body, /&lt;b&gt;home&lt;\/b&gt;/);
    await session.closeDialogs();
  });

  test('"AI Agent Feedback" opens the session over Me\'s answers: lesson, avg wpm, Save to Notes, strategy, rebuilt audio, Export PDF and the spoken lesson', async () => {
    provider.requests.length = 0;
    await selectAll();
    await (await shown(driver, 'sp-feedback')).click();
    await setValue(driver, 'feedback-dialog-speaker', String(who.Me));
    await (await shown(driver, 'feedback-dialog-start')).click();
    await shown(driver, 'view-agent-feedback');
    await waitFor(async () => (await driver.findElement(By.css('[data-testid="fb-save-notes"]')).isEnabled()), { ms: 60000, what: 'the analyses' });
    const analysed = provider.requests.filter((r) => String(r.messages[0]?.content ?? '').startsWith('You are an expert English-speaking coach'));
    assert.equal(analysed.length, 2);
    assert.match(await (await shown(driver, 'fb-lesson')).getText(), /Let's polish your answer\. A more natural way to say it is: "I grew up in a small seaside town\."/);
    assert.match(await (await shown(driver, 'fb-question')).getText(), /Where did you grow up\?/);
    // 10 words in 3 s = 200 wpm, 8 words in 2 s = 240 wpm.
    await waitForText(driver, 'fb-avg-wpm', '220');
    await screenshot(run.app, 'feedback.png');

    // The first answer (3–6 s) plays once and stops at its end.
    await (await shown(driver, 'fb-play-answer')).click();
    await waitFor(async () => !(await session.video('v.paused')) && (await session.time()) >= 3, { ms: kMs, what: 'the answer to play' });
    await waitFor(async () => (await session.video('v.paused')), { ms: kMs, what: 'the answer to end' });
    const stopped = await session.time();
    assert.ok(stopped >= 5.8 && stopped < 6.6, `the answer stopped at ${stopped}`);

    await (await shown(driver, 'fb-save-notes')).click();
    await waitForText(driver, 'notice', /^Feedback added to the note/);
    const note = await call('note_for_video', { videoId: talkId });
    assert.match(note.body, /data-source="feedback"/);
    assert.match(note.body, /avg wpm 220/);

    // The model's strategy, written once both answers are analysed.
    await waitForText(driver, 'fb-strategy-text', /Say seaside town in one breath\.\s+Keep answers to two sentences\./, 60000);
    const strategy = provider.requests.find((r) => String(r.messages[0]?.content ?? '').startsWith('You are an English-speaking coach planning'));
    assert.match(String(strategy.messages[1].content), /^Speaker: Me\nAnswers: 2 · avg wpm 220\n- Answer 1: "I grew up in a small town near the sea\." — /);

    // The conversation rebuilt from its question and answer stretches, into the file chosen.
    await closeNotice();
    const wav = path.join(dir, 'Talk conversation.wav');
    answers.push(wav);
    await (await shown(driver, 'fb-rebuild-audio')).click();
    await waitForText(driver, 'notice', new RegExp(`^Conversation audio saved: ${wav.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`), 60000);
    // Questions and answers from 1 s to 10 s, at 44.1 kHz in 16-bit stereo.
    const seconds = (fs.statSync(wav).size - 44) / (44100 * 4);
    assert.ok(seconds > 8.5 && seconds < 9.5, `${seconds} s of conversation audio`);

    await closeNotice();
    const pdf = path.join(dir, 'Talk feedback.pdf');
    answers.push(pdf);
    await waitFor(async () => (await driver.findElement(By.css('[data-testid="fb-export-pdf"]')).isEnabled()), { ms: kMs, what: 'the export button' });
    await (await shown(driver, 'fb-export-pdf')).click();
    await waitFor(() => fs.existsSync(pdf) && fs.statSync(pdf).size > 0, { ms: kMs, what: 'the PDF' });
    const bytes = fs.readFileSync(pdf);
    assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-');
    assert.ok(bytes.every((b) => b === 10 || (b >= 0x20 && b <= 0x7e)), 'the PDF is ASCII only');
    const log = path.join(run.app.env.XDG_DATA_HOME, 'com.vellumora.player', 'logs', 'vellumora.log');
    await waitFor(() => fs.readFileSync(log, 'utf8').includes(`open ${pdf}`), { ms: kMs, what: 'the PDF to be opened' });

    // The spoken lesson on the first answer: the tutor's session hears the learner and answers
    // from the lesson's material; the next segment ends it and lets go of the microphone.
    await closeNotice();
    await keepMicrophoneStreams();
    await (await shown(driver, 'fb-live-start')).click();
    await waitForText(driver, 'fb-live-state', /^(Listening|Thinking|Speaking)…$/, 60000);
    const tutor = () => provider.requests.find((r) => r.stream && String(r.messages[0]?.content ?? '').startsWith('You are a warm, focused English-speaking tutor in a live voice lesson.'));
    await waitFor(async () => {
      if (tutor()) return true;
      const done = await driver.findElements(By.css('[data-testid="fb-live-done"]'));
      if (done.length && (await done[0].getText()) && (await (await shown(driver, 'fb-live-state')).getText()) === 'Listening…') await done[0].click().catch(() => undefined);
      await new Promise((r) => setTimeout(r, 500));
      return false;
    }, { ms: 120000, what: 'the tutor to answer' });
    const lesson = tutor().messages;
    assert.match(String(lesson[0].content), /Their answer: I grew up in a small town near the sea\./);
    assert.match(String(lesson[0].content), /More natural: I grew up in a small seaside town\./, 'the lesson material goes with the session');
    assert.equal(lesson[1].content, `Let's polish your answer. A more natural way to say it is: "I grew up in a small seaside town.". Try saying it back to me, and tell me if anything feels tricky.`);
    await (await shown(driver, 'fb-next')).click();
    await waitFor(async () => {
      const tracks = await microphoneTracks();
      return tracks.length > 0 && tracks.every((t) => t === 'ended');
    }, { ms: kMs, what: 'the microphone to be let go' });
    await (await shown(driver, 'fb-close')).click();
  });

  test('"Prosody analysis" is offered exactly when the back end has it', async () => {
    await selectAll();
    const available = await call('prosody_subtitles_available', {});
    await waitFor(async () => {
      const shownNow = (await driver.findElements(By.css('[data-testid="sp-prosody"]'))).length > 0;
      return shownNow === available;
    }, { ms: kMs, what: `the prosody action to be ${available ? 'offered' : 'left out'}` });
    if (available) {
      await (await shown(driver, 'sp-prosody')).click();
      await waitForText(driver, 'notice', /Prosody (ready for|analysis failed)/, 120000);
    }
  });

  test('the subtitle import dialog has a title', async () => {
    await open('Talk');
    answers.push(null);
    await (await shown(driver, 'sp-import')).click();
    await waitFor(() => dialogRequests(run.app).some((r) => r.kind === 'open' && r.title === 'Import Subtitle File'), { ms: kMs, what: 'the titled import dialog' });
  });

  test('schedules: an empty list offers a task; 4 minutes is refused, 5 listed; "Run now" lists an ok run; delete asks first', async () => {
    await open('Talk');
    await session.closeDialogs();
    for (const back of await driver.findElements(By.css('.back-to-library'))) await back.click();
    await session.closeDialogs();
    await (await shown(driver, 'nav-schedules')).click();
    await shown(driver, 'sched-empty');
    await (await shown(driver, 'sched-empty-new')).click();
    await (await shown(driver, 'sched-name')).sendKeys('Backup');
    await setValue(driver, 'sched-action', 'db_backup');
    await setValue(driver, 'sched-minutes', '4');
    await (await shown(driver, 'sched-create')).click();
    await waitForText(driver, 'sched-form-error', 'An every-schedule must be at least 5 minutes.');
    await setValue(driver, 'sched-minutes', '5');
    await (await shown(driver, 'sched-create')).click();
    await waitForText(driver, 'sched-job-schedule', 'Every 5 minutes');
    await waitForText(driver, 'sched-job-last', 'Last: never');

    await (await shown(driver, 'sched-run-now')).click();
    await waitFor(async () => (await driver.findElement(By.css('[data-testid="sched-run-now"]')).isEnabled()), { ms: 60000, what: 'the run to end' });
    await (await shown(driver, 'sched-history')).click();
    const runRow = await shown(driver, 'sched-run');
    assert.equal(await runRow.getAttribute('data-status'), 'ok', await runRow.getText());
    await screenshot(run.app, 'schedules.png');

    await (await shown(driver, 'sched-delete')).click();
    const dialog = await shown(driver, 'confirm-dialog');
    assert.match(await dialog.getText(), /Delete "Backup" and all of its history\?/);
    await (await dialog.findElement(By.xpath(".//button[text()='Delete']"))).click();
    await shown(driver, 'sched-empty');
    assert.deepEqual(await call('sched_list_jobs', {}), []);
  });

  test('voice mode: the coach listens, thinks and speaks; "Interrupt" takes the turn back; ending asks for a folder, saves and lets go of the microphone', async () => {
    await session.closeDialogs();
    await (await shown(driver, 'nav-chat')).click();
    await (await shown(driver, 'chat-tab-voice')).click();
    await record(driver, 'voice:state');
    // Every state the learner is shown.
    await keepMicrophoneStreams();
    await driver.executeScript(`
      window.__e2eShown = [];
      new MutationObserver(() => {
        const t = document.querySelector('[data-testid="voice-state"]')?.textContent;
        if (t && window.__e2eShown.at(-1) !== t) window.__e2eShown.push(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    const shownStates = () => driver.executeScript('return window.__e2eShown;');
    await (await shown(driver, 'voice-start')).click();
    await waitForText(driver, 'voice-state', 'Listening…', 60000);
    // The stand-in microphone hums without a pause: the learner ends the turn.
    await waitFor(async () => {
      if ((await shownStates()).includes('Speaking…')) return true;
      const done = await driver.findElements(By.css('[data-testid="voice-force-turn"]'));
      if (done.length && (await shownStates()).at(-1) === 'Listening…') await done[0].click().catch(() => undefined);
      await new Promise((r) => setTimeout(r, 500));
      return false;
    }, { ms: 120000, what: 'the coach to answer' });
    const seen = await shownStates();
    const spoke = seen.indexOf('Speaking…');
    assert.deepEqual(seen.slice(spoke - 2, spoke + 1), ['Listening…', 'Thinking…', 'Speaking…'], JSON.stringify(seen));
    const states = (await received(driver, 'voice:state')).map((e) => e.state);
    assert.ok(states.includes('transcribing') && states.includes('speaking'), JSON.stringify(states));
    assert.ok(provider.requests.some((r) => r.stream), 'the reply was streamed from the provider');
    await screenshot(run.app, 'voice.png');

    const log = path.join(run.app.env.XDG_DATA_HOME, 'com.vellumora.player', 'logs', 'vellumora.log');
    await (await shown(driver, 'voice-interrupt')).click();
    await waitFor(() => fs.readFileSync(log, 'utf8').includes('[voice] the learner took the turn back'), { ms: kMs, what: 'the interruption' });

    const folder = path.join(dir, 'Recordings');
    answers.push(folder);
    await (await shown(driver, 'voice-end')).click();
    await waitForText(driver, 'voice-message', /^Recording saved: /, 60000);
    assert.ok(dialogRequests(run.app).some((r) => r.kind === 'folder' && r.title === 'Choose recording save folder'), JSON.stringify(dialogRequests(run.app)));
    const label = (await (await shown(driver, 'voice-message')).getText()).replace('Recording saved: ', '');
    assert.ok(fs.existsSync(path.join(folder, `${label}_user.wav`)), fs.readdirSync(folder).join(', '));
    const tracks = await microphoneTracks();
    assert.ok(tracks.length > 0 && tracks.every((t) => t === 'ended'), JSON.stringify(tracks));

    // The session into the library: its subtitles, and the evaluation in its note.
    await setValue(driver, 'voice-user-speaker', String(speakerIds.Me));
    await setValue(driver, 'voice-ai-speaker', String(speakerIds.Interviewer));
    await (await shown(driver, 'voice-process')).click();
    await shown(driver, 'voice-result', 120000);
    const made = await Promise.all((await driver.findElements(By.css('[data-testid^="voice-result-"]'))).map((e) => e.getText()));
    assert.match(made[0], new RegExp(`^Added “Voice Session ${label}” to your library with (1 subtitle|([2-9]|[1-9]\\d+) subtitles)\\.$`), JSON.stringify(made));
    assert.equal(made[1], 'Evaluation added to its note: overall band 6.5.', JSON.stringify(made));
    const item = (await call('get_all_videos', {})).find((v) => v.title === `Voice Session ${label}`);
    const note = await call('note_for_video', { videoId: item.id });
    assert.match(note.body, /data-source="voice"/);
    assert.match(note.body, /IELTS Speaking Evaluation/);
  });

  test('holding Ctrl+D in the composer records, "Release to transcribe" shows, and the words heard go into the message', async () => {
    await (await shown(driver, 'chat-tab-chat')).click();
    const input = await shown(driver, 'chat-input');
    await waitFor(async () => input.isEnabled(), { ms: kMs, what: 'the composer' });
    await input.click();
    await driver.actions().keyDown(Key.CONTROL).keyDown('d').perform();
    await waitForText(driver, 'chat-hold-talk', 'Release to transcribe');
    await new Promise((r) => setTimeout(r, 1500));
    await driver.actions().keyUp('d').keyUp(Key.CONTROL).perform();
    await waitFor(async () => (await input.getAttribute('value')) === 'hello', { ms: 60000, what: 'the words heard' });
    await waitForText(driver, 'chat-hold-talk', 'Hold to talk');
  });
});
