// The "Pro Mode shortcuts" sheet: the editing keys of the waveform panel. It shows once by
// itself the first time Pro Mode is used ("wf-pro-cheatsheet-seen") and "?" toggles it.
import { useT } from '../../../i18n/useT';
import type { KeyValueStorage } from '../../../store/storage';
import './messages';

export const SHEET_SEEN_KEY = 'wf-pro-cheatsheet-seen';

// Answers true once: the first time the sheet is to show by itself.
export function firstSheetShow(storage: KeyValueStorage): boolean {
  if (storage.getItem(SHEET_SEEN_KEY) === '1') return false;
  storage.setItem(SHEET_SEEN_KEY, '1');
  return true;
}

const ROWS: [string, string][] = [
  [', .', 'wf_sheet_nudge_start'],
  ['< >', 'wf_sheet_nudge_end'],
  ['S', 'wf_sheet_split'],
  ['J', 'wf_sheet_merge'],
  ['D', 'wf_sheet_duplicate'],
  ['I', 'wf_sheet_create'],
  ['F2 / Enter', 'wf_sheet_edit'],
  ['N / ⇧N, Alt+→ / Alt+←', 'wf_sheet_next_cue'],
  ['; / :', 'wf_sheet_issue'],
  ['M / ⇧M', 'wf_sheet_marker'],
  ['[ / ]', 'wf_sheet_marker_step'],
  ['1-9', 'wf_sheet_marker_jump'],
  ['E 1-9 / E `', 'wf_sheet_speaker'],
  ['/', 'wf_sheet_search'],
  ['G', 'wf_sheet_goto'],
  ['Delete / Backspace', 'wf_sheet_delete'],
  ['Tab', 'wf_sheet_cycle'],
  ['Ctrl+Z / Ctrl+⇧Z', 'wf_sheet_undo'],
  ['Esc', 'wf_sheet_escape'],
  ['?', 'wf_sheet_toggle'],
];

export function ProShortcutSheet({ onClose }: { onClose: () => void }) {
  const tt = useT();
  return (
    <div className="wf-pro-sheet" data-testid="wf-pro-sheet" role="dialog" aria-label={tt('wf_sheet_title')} style={{ border: '1px solid #445', padding: '0.5em', margin: '0.4em 0', background: 'rgba(20,24,32,0.95)', color: '#eee' }}>
      <div style={{ display: 'flex', justifyContent: 'space-between', alignItems: 'center' }}>
        <strong>{tt('wf_sheet_title')}</strong>
        <button type="button" data-testid="wf-pro-sheet-close" onClick={onClose}>
          {tt('wf_sheet_close')}
        </button>
      </div>
      <table style={{ fontSize: '0.85em' }}>
        <tbody>
          {ROWS.map(([keys, desc]) => (
            <tr key={desc}>
              <td style={{ paddingRight: '1em', whiteSpace: 'nowrap' }}>
                <kbd>{keys}</kbd>
              </td>
              <td>{tt(desc)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
