// The schedules view against a fake bridge.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { answerHead, confirmQueue } from '../../shared/confirm';
import type { ScheduledJob } from '../../api/scheduler';
import { deferred, installFakeBridge } from '../../test/fakes';
import { SchedulesView } from './SchedulesView';

afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
  confirmQueue.setState({ queue: [] });
});

const job = (patch: Partial<ScheduledJob> = {}): ScheduledJob => ({
  id: 'j1', name: 'Backup', kind: 'action', spec: '{"action":"db_backup"}', schedule: '{"kind":"every","minutes":5}', capabilities: '[]', deliver: '["local"]',
  maxTokens: 8192, enabled: true, state: 'active', nextRunAt: 1_800_000_000, lastRunAt: null, createdAt: 1, updatedAt: 1, ...patch,
});

describe('the schedules view', () => {
  it('says why the list could not load', async () => {
    installFakeBridge({ sched_list_jobs: () => { throw 'database is locked'; } });
    render(<SchedulesView />);
    expect((await screen.findByTestId('sched-load-error')).textContent).toBe('Could not load scheduled tasks: database is locked');
  });

  it('refuses a 4-minute task in place, and sends a 5-minute one', async () => {
    let jobs: ScheduledJob[] = [];
    const calls = installFakeBridge({
      sched_list_jobs: () => jobs,
      sched_create_job: () => {
        jobs = [job()];
        return jobs[0];
      },
    });
    render(<SchedulesView />);
    fireEvent.click(await screen.findByTestId('sched-empty-new'));
    fireEvent.change(screen.getByTestId('sched-name'), { target: { value: 'Backup' } });
    fireEvent.change(screen.getByTestId('sched-action'), { target: { value: 'db_backup' } });
    fireEvent.change(screen.getByTestId('sched-minutes'), { target: { value: '4' } });
    fireEvent.click(screen.getByTestId('sched-create'));
    expect(screen.getByTestId('sched-form-error').textContent).toBe('An every-schedule must be at least 5 minutes.');
    expect(calls.called('sched_create_job')).toHaveLength(0);
    fireEvent.change(screen.getByTestId('sched-minutes'), { target: { value: '5' } });
    fireEvent.click(screen.getByTestId('sched-create'));
    await screen.findByTestId('sched-job');
    expect(calls.called('sched_create_job')[0].args).toEqual({
      name: 'Backup', kind: 'action', spec: '{"action":"db_backup"}', schedule: '{"kind":"every","minutes":5}', capabilities: [], deliver: ['local'], maxTokens: 8192,
    });
    expect(screen.getByTestId('sched-job-schedule').textContent).toBe('Every 5 minutes');
    expect(screen.getByTestId('sched-job-last').textContent).toBe('Last: never');
  });

  it('shows the back end\'s refusal of a new task', async () => {
    installFakeBridge({ sched_list_jobs: () => [], sched_create_job: () => { throw 'a job named "Backup" exists'; } });
    render(<SchedulesView />);
    fireEvent.click(await screen.findByTestId('sched-empty-new'));
    fireEvent.change(screen.getByTestId('sched-name'), { target: { value: 'Backup' } });
    fireEvent.click(screen.getByTestId('sched-create'));
    await waitFor(() => expect(screen.getByTestId('sched-form-error').textContent).toBe('The task was not created: a job named "Backup" exists'));
  });

  it('keeps "Run now" off while its run is under way, and deletes after the confirmation', async () => {
    const run = deferred<null>();
    const calls = installFakeBridge({ sched_list_jobs: () => [job()], sched_trigger_now: () => run.promise, sched_delete_job: () => null });
    render(<SchedulesView />);
    const button = await screen.findByTestId('sched-run-now');
    fireEvent.click(button);
    await waitFor(() => expect(button.hasAttribute('disabled')).toBe(true));
    fireEvent.click(button);
    expect(calls.called('sched_trigger_now')).toHaveLength(1);
    run.resolve(null);
    await waitFor(() => expect(button.hasAttribute('disabled')).toBe(false));
    fireEvent.click(screen.getByTestId('sched-delete'));
    await waitFor(() => expect(confirmQueue.getState().queue[0]?.title).toBe('Delete "Backup" and all of its history?'));
    answerHead('delete');
    await waitFor(() => expect(calls.called('sched_delete_job')[0]?.args).toEqual({ id: 'j1' }));
  });

  it('lists the runs of a task under History, or why they could not load', async () => {
    installFakeBridge({
      sched_list_jobs: () => [job(), job({ id: 'j2', name: 'Other' })],
      sched_list_runs: (a) => (a.jobId === 'j1' ? [{ id: 1, jobId: 'j1', startedAt: 1_800_000_000, finishedAt: 1_800_000_001, status: 'ok', summary: 'Backed up', error: null, tokens: 0 }] : Promise.reject('no such table')),
      sched_list_artifacts: () => [],
    });
    render(<SchedulesView />);
    const [first, second] = await screen.findAllByTestId('sched-history');
    fireEvent.click(first);
    const run = await screen.findByTestId('sched-run');
    expect(run.getAttribute('data-status')).toBe('ok');
    expect(run.textContent).toContain('Backed up');
    fireEvent.click(second);
    expect((await screen.findByRole('alert')).textContent).toBe('Could not load run history: no such table');
  });
});
