// Subtitle layout: the learner's subtitle appearance, saved with each change, with a live
// preview drawn from the same CSS variables the player uses.
import type { CSSProperties } from 'react';
import { useT } from '../i18n/useT';
import { appStore, useApp } from '../store';
import { SUB_FONT_FAMILIES, type SubFontFamily } from '../store/subAppearance';
import './messages';

const FONTS: { id: SubFontFamily; key: string }[] = [
  { id: 'system', key: 'settings_sub_font_system' },
  { id: 'sans', key: 'settings_sub_font_sans' },
  { id: 'serif', key: 'settings_sub_font_serif' },
  { id: 'mono', key: 'settings_sub_font_mono' },
];

function Slider(props: { id: string; label: string; min: number; max: number; value: number; unit: string; onChange(v: number): void }) {
  return (
    <div className="settings-field">
      <label htmlFor={`settings-sub-${props.id}`}>
        {props.label} <span className="muted">{`${props.value}${props.unit}`}</span>
      </label>
      <input
        id={`settings-sub-${props.id}`}
        data-testid={`settings-sub-${props.id}`}
        type="range"
        min={props.min}
        max={props.max}
        step={1}
        value={props.value}
        onChange={(e) => props.onChange(Number(e.target.value))}
      />
    </div>
  );
}

export function SubtitleSection() {
  const tr = useT();
  const s = {
    fontSize: useApp((st) => st.subFontSize),
    bottomPct: useApp((st) => st.subBottomPct),
    bgAlpha: useApp((st) => st.subBgAlpha),
    fontFamily: useApp((st) => st.subFontFamily),
    showSecondary: useApp((st) => st.subShowSecondary),
  };
  const media = useApp((st) => st.mediaSubAppearance);
  const store = appStore.getState();
  const shown = { ...s, ...(media ?? {}) };
  const preview = {
    '--sub-font-size': `${shown.fontSize}px`,
    '--sub-bottom': `${shown.bottomPct}%`,
    '--sub-bg-alpha': String(shown.bgAlpha),
    '--sub-font-family': SUB_FONT_FAMILIES[shown.fontFamily] ?? 'inherit',
  } as CSSProperties;
  return (
    <div className="settings-stack">
      <div className="settings-sub-preview" style={preview} data-testid="settings-sub-preview">
        <div className="settings-sub-line">
          <span>{tr('settings_sub_preview')}</span>
          {shown.showSecondary && <span className="settings-sub-secondary">{tr('settings_sub_preview')}</span>}
        </div>
      </div>
      <Slider id="font-size" label={tr('settings_sub_font_size')} min={14} max={40} unit="px" value={s.fontSize} onChange={store.setSubFontSize} />
      <Slider id="position" label={tr('settings_sub_position')} min={0} max={30} unit="%" value={s.bottomPct} onChange={store.setSubBottomPct} />
      <Slider
        id="opacity"
        label={tr('settings_sub_opacity')}
        min={0}
        max={100}
        unit="%"
        value={Math.round(s.bgAlpha * 100)}
        onChange={(v) => store.setSubBgAlpha(v / 100)}
      />
      <div className="settings-field">
        <label htmlFor="settings-sub-font">{tr('settings_sub_font')}</label>
        <select
          id="settings-sub-font"
          data-testid="settings-sub-font"
          value={s.fontFamily}
          onChange={(e) => store.setSubFontFamily(e.target.value as SubFontFamily)}
        >
          {FONTS.map((f) => (
            <option key={f.id} value={f.id}>
              {tr(f.key)}
            </option>
          ))}
        </select>
      </div>
      <label className="settings-check">
        <input
          type="checkbox"
          checked={s.showSecondary}
          onChange={(e) => store.setSubShowSecondary(e.target.checked)}
          data-testid="settings-sub-show-translation"
        />
        <span>{tr('settings_sub_show_translation')}</span>
      </label>
      <div>
        <button type="button" onClick={() => store.resetSubtitleAppearance()} data-testid="settings-sub-reset">
          {tr('settings_sub_reset')}
        </button>
      </div>
    </div>
  );
}
