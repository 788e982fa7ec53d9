import { describe, expect, it } from 'vitest';
import { describeScheduleText, GRANTABLE_CAPABILITIES } from '../../shared/scheduler';
import { EMPTY_FORM, jobFromForm, withKind, type JobForm } from './rules';

const form = (patch: Partial<JobForm>): JobForm => ({ ...EMPTY_FORM, name: 'Backup', ...patch });

describe('the new-task form', () => {
  it.each([
    [{ name: '  ' }, 'sched_name_required'],
    [{ kind: 'agent' as const, prompt: ' ' }, 'sched_prompt_required'],
    [{ minutes: '4' }, 'sched_every_too_short'],
    [{ minutes: '4.5' }, 'sched_minutes_invalid'],
    [{ scheduleKind: 'daily' as const, hour: '24' }, 'sched_time_invalid'],
    [{ scheduleKind: 'weekly' as const, minute: '-1' }, 'sched_time_invalid'],
    [{ action: 'weekly_summary' as const, rangeDays: '0' }, 'sched_range_invalid'],
  ])('refuses %j with %s', (patch, error) => expect(jobFromForm(form(patch))).toEqual({ error }));

  it('makes the job the back end expects', () => {
    expect(jobFromForm(form({ action: 'db_backup', minutes: '5' }))).toEqual({
      job: { name: 'Backup', kind: 'action', spec: { action: 'db_backup' }, schedule: { kind: 'every', minutes: 5 }, capabilities: [], deliver: ['local'] },
    });
    expect(jobFromForm(form({ action: 'weekly_summary', scheduleKind: 'weekly', weekday: '3', hour: '7', minute: '30', notify: false }))).toMatchObject({
      job: { spec: { action: 'weekly_summary', range_days: 7 }, schedule: { kind: 'weekly', weekday: 3, hour: 7, minute: 30 }, deliver: [] },
    });
    expect(jobFromForm(form({ action: 'generate_missing_subtitles' }))).toMatchObject({ job: { spec: { action: 'generate_missing_subtitles', max_items: 20 } } });
    // An agent task starts with every ordinary capability; an elevated one never gets through.
    const agent = withKind(form({ prompt: ' Summarise my week ' }), 'agent');
    expect(agent.capabilities).toEqual([...GRANTABLE_CAPABILITIES]);
    expect(jobFromForm({ ...agent, capabilities: ['notify', 'shell'] })).toMatchObject({ job: { kind: 'agent', spec: { prompt: 'Summarise my week' }, capabilities: ['notify'] } });
  });

  it.each([
    ['{"kind":"weekly","weekday":0,"hour":9,"minute":0}', 'Weekly on Sunday at 09:00'],
    ['{"kind":"every","minutes":5}', 'Every 5 minutes'],
    ['{"kind":"hourly"}', 'Unrecognised schedule'],
    ['{"kind":"daily","hour":25,"minute":0}', 'Unrecognised schedule'],
    ['not json', 'Unrecognised schedule'],
  ])('lists %s as "%s"', (text, want) => expect(describeScheduleText('en', text)).toBe(want));
});
