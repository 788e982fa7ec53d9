// The AI section against a fake shell bridge: keys are sent trimmed and never shown again, the
// model list comes grouped by status, and the tool permissions show what the back end says.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { appStore } from '../store';
import { AiSection, recommendedModel } from './AiSection';
import { installFakeBridge } from '../test/fakes';

type Handler = (args: Record<string, unknown>) => unknown;

const models = [
  { id: 'old-1', label: 'Old One', status: 'legacy' },
  { id: 'best-1', label: 'Best One', status: 'recommended', capabilities: { tools: false } },
  { id: 'ok-1', label: 'Ok One', status: 'supported' },
];

let keys: Record<string, string>;
let active: { provider: string; model: string | null };
const handlers = (): Record<string, Handler> => ({
  provider_status: () => ({
    active_provider: active.provider,
    active_model: active.model,
    key_status: Object.fromEntries(Object.keys(keys).map((k) => [k, true])),
  }),
  provider_list_models: ({ provider }) => (provider === 'local' ? [] : models),
  provider_set_key: ({ provider, key }) => void (keys[String(provider)] = String(key)),
  provider_clear_key: ({ provider }) => void delete keys[String(provider)],
  provider_set_active: ({ provider, modelId }) => void (active = { provider: String(provider), model: (modelId as string) ?? null }),
  tool_permissions_list: () => [],
  image_settings_get: () => pictures,
  image_settings_set: ({ settings }) => {
    if (pictureFailure) throw pictureFailure;
    // The back end answers what it stored: here it normalises the quality.
    pictures = { ...(settings as typeof pictures), quality: 'medium' };
    return pictures;
  },
});
let pictures: { backend: string; style: string; quality: string; model: string };
let pictureFailure: string | null;

beforeEach(() => {
  pictures = { backend: 'openai', style: 'illustration', quality: 'high', model: 'gpt-image-1' };
  pictureFailure = null;
  keys = {};
  active = { provider: 'local', model: null };
  appStore.setState({ activeProvider: 'local', activeModel: null, providerModels: {} });
});
afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

describe('AI section', () => {
  it('saves a key trimmed, empties the field and offers Clear; a blank key cannot be saved', async () => {
    const calls = installFakeBridge(handlers());
    render(<AiSection />);
    const field = (await screen.findByTestId('settings-ai-key-openai')) as HTMLInputElement;
    const save = screen.getByTestId('settings-ai-save-openai') as HTMLButtonElement;
    expect(field.type).toBe('password');
    fireEvent.change(field, { target: { value: '   ' } });
    expect(save.disabled).toBe(true);
    fireEvent.change(field, { target: { value: '  sk-test  ' } });
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    await screen.findByTestId('settings-ai-clear-openai');
    expect(keys.openai).toBe('sk-test');
    expect(field.value).toBe('');
    expect(field.placeholder).toBe('Enter a new key to replace');
    expect(calls.some((c) => c.cmd === 'setting_set')).toBe(false);
    fireEvent.click(screen.getByTestId('settings-ai-clear-openai'));
    await waitFor(() => expect(screen.queryByTestId('settings-ai-clear-openai')).toBeNull());
    expect(keys.openai).toBeUndefined();
  });

  it('makes a provider active with its recommended model and lists the models by status', async () => {
    keys = { openai: 'sk' };
    installFakeBridge(handlers());
    render(<AiSection />);
    fireEvent.click(await screen.findByTestId('settings-ai-use-openai'));
    await screen.findByTestId('settings-ai-models-openai');
    expect(active).toEqual({ provider: 'openai', model: 'best-1' });
    const select = screen.getByTestId('settings-ai-model') as HTMLSelectElement;
    expect([...select.querySelectorAll('optgroup')].map((g) => g.label)).toEqual(['Recommended', 'Supported', 'Legacy']);
    expect(select.value).toBe('best-1');
    const card = screen.getByTestId('settings-ai-card-openai');
    expect(within(card).getByText('This model does not support tool calling used by AI Chat.')).toBeTruthy();
    fireEvent.change(select, { target: { value: 'ok-1' } });
    await waitFor(() => expect(active.model).toBe('ok-1'));
    expect(within(card).queryByText('This model does not support tool calling used by AI Chat.')).toBeNull();
  });

  it('shows the empty tool list, and the back end rejection in place', async () => {
    installFakeBridge(handlers());
    const { unmount } = render(<AiSection />);
    expect(await screen.findByText('No tool has asked for approval yet.')).toBeTruthy();
    unmount();
    installFakeBridge({ ...handlers(), tool_permissions_list: () => { throw 'Command tool_permissions_list not found'; } });
    render(<AiSection />);
    const banner = await screen.findByTestId('settings-load-error');
    expect(banner.textContent).toContain('Command tool_permissions_list not found');
  });

  it('shows each tool with the counts of its prompts, and a new level is set at once', async () => {
    let rows = [
      { tool: 'bash', level: 'always_allow', stats: { prompted: 3, allowed: 2, denied: 0, dismissed: 1, auto_allowed: 4 } },
    ];
    const calls = installFakeBridge({
      ...handlers(),
      tool_permissions_list: () => rows,
      tool_permissions_set: ({ tool, level }) => void (rows = [{ ...rows[0], tool: String(tool), level: String(level) }]),
    });
    render(<AiSection />);
    const list = await screen.findByTestId('settings-tool-permissions');
    expect(await within(list).findByText('asked 3x · ran 4x without asking · 1x left unanswered')).toBeTruthy();
    fireEvent.click(within(list).getByText('Block'));
    await waitFor(() => expect(within(list).getByText('Block').getAttribute('aria-pressed')).toBe('true'));
    expect(calls.called('tool_permissions_set')[0].args).toEqual({ tool: 'bash', level: 'never_allow' });
    expect(within(list).queryByTestId('settings-tool-no-sandbox')).toBeNull();
  });

  it('says on the row of bash, while it is allowed, that its commands ask every time where they cannot be contained, and what failed', async () => {
    let rows: Record<string, unknown>[] = [
      { tool: 'bash', level: 'always_allow', stats: { prompted: 1 }, no_sandbox: true, no_sandbox_cause: 'hidden /home/ada/.kube: Operation not permitted' },
      { tool: 'web_fetch', level: 'always_allow', stats: { prompted: 1 } },
    ];
    installFakeBridge({
      ...handlers(),
      tool_permissions_list: () => rows,
      tool_permissions_set: ({ tool, level }) => void (rows = rows.map((r) => (r.tool === tool ? { ...r, level: String(level) } : r))),
    });
    render(<AiSection />);
    const list = await screen.findByTestId('settings-tool-permissions');
    const notes = await within(list).findAllByTestId('settings-tool-no-sandbox');
    expect(notes).toHaveLength(1);
    const row = notes[0].closest('.settings-row') as HTMLElement;
    expect(row.textContent).toContain('Run commands');
    expect(notes[0].textContent).toContain('the sandbox that contains the commands run without asking cannot be made');
    expect(notes[0].textContent).toContain('What failed: hidden /home/ada/.kube: Operation not permitted');
    // Blocked, its commands do not run at all: the note would not be true.
    fireEvent.click(within(row).getByText('Block'));
    await waitFor(() => expect(within(row).getByText('Block').getAttribute('aria-pressed')).toBe('true'));
    expect(within(list).queryByTestId('settings-tool-no-sandbox')).toBeNull();
  });

  it('pictures: a missing key is named, a new service clears the model, the answer is what shows', async () => {
    keys = { gemini: 'g' };
    const calls = installFakeBridge(handlers());
    render(<AiSection />);
    expect((await screen.findByTestId('settings-pictures-no-key')).textContent).toBe(
      'Add your OpenAI key above to generate pictures. Each picture is billed to your key.',
    );
    expect(screen.getByTestId('settings-pictures-quality-high').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByTestId('settings-pictures-backend-gemini'));
    await waitFor(() => expect(pictures.backend).toBe('gemini'));
    expect(pictures.model).toBe('');
    expect(screen.queryByTestId('settings-pictures-quality-low')).toBeNull();
    await waitFor(() => expect(screen.queryByTestId('settings-pictures-no-key')).toBeNull());

    const model = screen.getByTestId('settings-pictures-model') as HTMLInputElement;
    expect(model.value).toBe('');
    const sets = () => calls.filter((c) => c.cmd === 'image_settings_set').length;
    fireEvent.change(model, { target: { value: '   ' } });
    fireEvent.blur(model);
    expect(sets()).toBe(1);
    fireEvent.change(model, { target: { value: '  imagen-4  ' } });
    fireEvent.blur(model);
    await waitFor(() => expect(pictures.model).toBe('imagen-4'));
    pictureFailure = 'cannot write image_generation.json';
    fireEvent.click(screen.getByTestId('settings-pictures-style-photo'));
    expect((await screen.findByTestId('settings-pictures-error')).textContent).toBe('cannot write image_generation.json');
    expect(screen.getByTestId('settings-pictures-style-photo').getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByTestId('settings-pictures-style-illustration').getAttribute('aria-pressed')).toBe('true');
  });

  it.each([
    [[{ id: 'a' }, { id: 'b', status: 'recommended' }], 'b'],
    [[{ id: 'a' }, { id: 'b' }], 'a'],
    [[], null],
  ])('starts with the recommended model (%#)', (list, id) => {
    expect(recommendedModel(list as never)).toBe(id);
  });
});
