// The themes: listed with their colours, activated (shown at once through
// the shell's appearance), made, customized colour by colour with pictures
// uploaded for their decorations, and deleted.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { queryClient } from '../../api/queryClient';
import type { DecorationSlot, ThemeColorOverrides, ThemeCustomization, ThemeCustomizationFile } from '../../api/records';
import { settingsApi } from '../../api/settings';
import { ConfirmDialog } from '../../components/Dialog';
import { Loading } from '../../components/Loading';
import { errorText, notifyError } from '../../components/toast';

const colorKeys: (keyof ThemeColorOverrides)[] = [
  'background', 'foreground', 'primary', 'primary_foreground', 'secondary', 'secondary_foreground', 'muted',
  'muted_foreground', 'accent', 'accent_foreground', 'destructive', 'border', 'input', 'ring', 'text_high',
  'text_normal', 'text_low', 'bg_primary', 'bg_secondary', 'bg_panel', 'brand', 'brand_hover', 'brand_secondary',
  'error', 'success', 'merged', 'text_on_brand', 'status_success', 'status_warning', 'status_info',
  'console_background', 'console_foreground', 'radius',
];
const swatchKeys: (keyof ThemeColorOverrides)[] = ['brand', 'background', 'foreground', 'bg_primary', 'accent'];
const slots: DecorationSlot[] = [
  'SidebarMascot', 'CornerTopLeft', 'CornerTopRight', 'CornerBottomLeft', 'CornerBottomRight', 'BackgroundPattern',
];

const refresh = (file?: ThemeCustomizationFile) => {
  if (file) queryClient.setQueryData(['theme'], file);
  void queryClient.invalidateQueries({ queryKey: ['theme'] });
};

export default function ThemesSettings() {
  const { t } = useTranslation();
  const theme = useQuery({ queryKey: ['theme'], queryFn: settingsApi.theme });
  const [editing, setEditing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<ThemeCustomization | null>(null);
  const [name, setName] = useState('');
  const activate = useMutation({ mutationFn: settingsApi.activateTheme, onSuccess: () => refresh(), onError: notifyError });
  const remove = useMutation({
    mutationFn: settingsApi.deleteTheme,
    onSuccess: () => (setDeleting(null), refresh()),
    onError: notifyError,
  });
  const store = useMutation({ mutationFn: settingsApi.saveTheme, onSuccess: refresh, onError: notifyError });
  const h = (k: string, values: Record<string, string | number> = {}) => t(`settings.themes.${k}`, values);
  if (!theme.data) return theme.isError ? <p className="form-error">{errorText(theme.error)}</p> : <Loading />;
  const file = theme.data;
  const active = file.active_theme_id;
  const replace = (next: ThemeCustomization) =>
    store.mutate({ ...file, themes: file.themes.map((x) => (x.id === next.id ? next : x)) });

  return (
    <div className="settings-themes">
      <p className="hint">{h('intro')}</p>
      <ul className="theme-list">
        <li className={active === null ? 'theme-card theme-active' : 'theme-card'}>
          <strong>{h('builtIn')}</strong>
          <span className="hint">{h('builtInHint')}</span>
          {active === null ? (
            <span className="badge">{h('active')}</span>
          ) : (
            <button type="button" onClick={() => activate.mutate(null)}>
              {h('useBuiltIn')}
            </button>
          )}
        </li>
        {file.themes.map((x) => (
          <li key={x.id} className={x.id === active ? 'theme-card theme-active' : 'theme-card'} aria-label={x.name}>
            <strong>{x.name}</strong>
            {x.description && <span className="hint">{x.description}</span>}
            <span className="swatches" aria-hidden="true">
              {swatchKeys
                .filter((k) => x.colors?.[k])
                .map((k) => (
                  <span key={k} className="swatch" style={{ background: x.colors![k] }} />
                ))}
            </span>
            <span className="hint">
              {x.fonts?.primary_family && <>{x.fonts.primary_family} · </>}
              {h('decorations', { count: x.decorations?.length ?? 0 })}
            </span>
            <div className="field-inline">
              {x.id === active ? (
                <span className="badge">{h('active')}</span>
              ) : (
                <button type="button" onClick={() => activate.mutate(x.id)}>
                  {h('activate', { name: x.name })}
                </button>
              )}
              <button type="button" aria-expanded={editing === x.id} onClick={() => setEditing(editing === x.id ? null : x.id)}>
                {h('customize', { name: x.name })}
              </button>
              <button type="button" className="danger" onClick={() => setDeleting(x)}>
                {h('delete', { name: x.name })}
              </button>
            </div>
          </li>
        ))}
      </ul>
      {file.themes.length === 0 && <p className="hint">{h('none')}</p>}

      <form
        className="inline-form"
        aria-label={h('new')}
        onSubmit={(e) => {
          e.preventDefault();
          if (!name.trim()) return;
          const now = new Date().toISOString();
          const made: ThemeCustomization = { id: crypto.randomUUID(), name: name.trim(), colors: {}, created_at: now, updated_at: now };
          store.mutate({ ...file, themes: [...file.themes, made] }, { onSuccess: () => setEditing(made.id) });
          setName('');
        }}
      >
        <label>
          {h('newName')}
          <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <button type="submit">{h('new')}</button>
      </form>

      {file.themes
        .filter((x) => x.id === editing)
        .map((x) => (
          <ThemeEditor key={x.id} theme={x} saving={store.isPending} onSave={replace} />
        ))}

      {deleting && (
        <ConfirmDialog
          title={h('deleteTitle')}
          text={h('deleteText', { name: deleting.name })}
          onConfirm={() => remove.mutate(deleting.id)}
          onClose={() => setDeleting(null)}
        />
      )}
    </div>
  );
}

function ThemeEditor({ theme, saving, onSave }: { theme: ThemeCustomization; saving: boolean; onSave: (t: ThemeCustomization) => void }) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState(theme);
  const [slot, setSlot] = useState<DecorationSlot>('CornerBottomRight');
  const [uploadError, setUploadError] = useState<string | null>(null);
  const h = (k: string, values: Record<string, string> = {}) => t(`settings.themes.${k}`, values);
  const setColor = (k: keyof ThemeColorOverrides, v: string) => {
    const colors = { ...draft.colors };
    if (v) colors[k] = v;
    else delete colors[k];
    setDraft({ ...draft, colors });
  };
  const upload = async (f: File) => {
    setUploadError(null);
    try {
      const { filename } = await settingsApi.uploadThemeAsset(f);
      setDraft((d) => ({ ...d, decorations: [...(d.decorations ?? []), { slot, content: filename, content_type: 'File' }] }));
    } catch (e) {
      setUploadError(errorText(e));
    }
  };
  return (
    <form
      className="settings-card"
      aria-label={h('editing', { name: theme.name })}
      onSubmit={(e) => {
        e.preventDefault();
        onSave({ ...draft, updated_at: new Date().toISOString() });
      }}
    >
      <div className="form-row">
        <label>
          {h('name')}
          <input value={draft.name} onChange={(e) => setDraft({ ...draft, name: e.target.value })} />
        </label>
        <label>
          {h('description')}
          <input
            value={draft.description ?? ''}
            onChange={(e) => setDraft({ ...draft, description: e.target.value || undefined })}
          />
        </label>
        <label>
          {h('font')}
          <input
            value={draft.fonts?.primary_family ?? ''}
            onChange={(e) => setDraft({ ...draft, fonts: { ...draft.fonts, primary_family: e.target.value || undefined } })}
          />
        </label>
      </div>
      <p className="hint">{h('colorsHint')}</p>
      <div className="color-grid">
        {colorKeys.map((k) => (
          <label key={k}>
            <code>{k}</code>
            <input value={draft.colors?.[k] ?? ''} onChange={(e) => setColor(k, e.target.value)} />
          </label>
        ))}
      </div>
      <h4>{h('pictures')}</h4>
      <ul className="plain-list">
        {(draft.decorations ?? []).map((d, i) => (
          <li key={i} className="field-inline">
            {d.content_type === 'File' && <img className="theme-asset" src={settingsApi.themeAssetUrl(d.content)} alt="" />}
            <span>
              {d.slot} · <code>{d.content_type === 'File' ? d.content : d.content_type}</code>
            </span>
            <button
              type="button"
              className="icon"
              aria-label={h('removePicture', { slot: d.slot })}
              onClick={() => setDraft({ ...draft, decorations: draft.decorations!.filter((_, j) => j !== i) })}
            >
              ×
            </button>
          </li>
        ))}
      </ul>
      <div className="form-row">
        <label>
          {h('slot')}
          <select value={slot} onChange={(e) => setSlot(e.target.value as DecorationSlot)}>
            {slots.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
        </label>
        <label>
          {h('upload')}
          <input
            type="file"
            accept="image/png,image/jpeg,image/webp,image/gif,image/svg+xml"
            onChange={(e) => {
              const f = e.target.files?.[0];
              if (f) void upload(f);
              e.target.value = '';
            }}
          />
        </label>
      </div>
      {uploadError && (
        <p className="form-error" role="alert">
          {uploadError}
        </p>
      )}
      <div className="settings-actions">
        <button type="submit" className="primary" disabled={saving}>
          {h('save')}
        </button>
      </div>
    </form>
  );
}
