// Every section of the settings file, each value with what it means and
// does, saved whole through the configuration route; a refusal is shown at
// the value it concerns.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { UiLanguage } from '../../api/records';
import {
  agentNames,
  editorTypes,
  secretPlaceholder,
  settingsApi,
  soundFiles,
  themeModes,
  uiLanguages,
  type Settings,
} from '../../api/settings';
import { Loading } from '../../components/Loading';
import { errorText, notify, notifyError } from '../../components/toast';
import { agentVariants } from '../task/StartAttempt';
import { SelectField, TextField, Toggle } from './fields';
import { useSaveSettings, useSystemInfo } from './useSettings';

// Each language in its own words, so a reader can find theirs in any interface language.
const languageNames: Record<Exclude<UiLanguage, 'BROWSER'>, string> = {
  EN: 'English',
  FR: 'Français',
  JA: '日本語',
  ES: 'Español',
  KO: '한국어',
  ZH_HANS: '简体中文',
  ZH_HANT: '繁體中文',
};

// The field an API refusal is about, by its words.
function fieldOf(message: string): 'git_branch_prefix' | null {
  return /branch prefix/i.test(message) ? 'git_branch_prefix' : null;
}

export default function GeneralSettings() {
  const { t } = useTranslation();
  const info = useSystemInfo();
  const [draft, setDraft] = useState<Settings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const save = useSaveSettings((saved) => {
    setDraft(saved);
    setError(null);
    notify(t('settings.saved'));
  });
  if (!info.data) return info.isError ? <p className="form-error">{errorText(info.error)}</p> : <Loading />;
  const config = draft ?? info.data.config;
  const set = (patch: Partial<Settings>) => setDraft({ ...config, ...patch });
  const at = (field: string) => (error && fieldOf(error) === field ? error : null);
  const g = (key: string) => t(`settings.general.${key}`);

  const languageOptions = uiLanguages.map((l) => ({
    value: l,
    label: l === 'BROWSER' ? g('languageBrowser') : languageNames[l],
  }));

  return (
    <form
      className="settings-form"
      aria-label={t('settings.nav.general')}
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        save.mutate(config, { onError: (err) => setError(errorText(err)) });
      }}
    >
      <fieldset>
        <legend>{g('appearance')}</legend>
        <SelectField
          label={g('theme')}
          hint={g('themeHint')}
          value={config.theme}
          options={themeModes.map((m) => ({ value: m, label: g(`themeMode.${m}`) }))}
          onChange={(theme) => set({ theme })}
        />
        <SelectField
          label={g('language')}
          hint={g('languageHint')}
          value={config.language}
          options={languageOptions}
          onChange={(language) => set({ language })}
        />
      </fieldset>

      <DefaultAgent config={config} set={set} />

      <fieldset>
        <legend>{g('notifications')}</legend>
        <Toggle
          label={g('sound')}
          hint={g('soundHint')}
          checked={config.notifications.sound_enabled}
          onChange={(v) => set({ notifications: { ...config.notifications, sound_enabled: v } })}
        />
        <SelectField
          label={g('soundFile')}
          hint={g('soundFileHint')}
          value={config.notifications.sound_file}
          options={soundFiles.map((s) => ({ value: s, label: g(`sounds.${s}`) }))}
          onChange={(v) => set({ notifications: { ...config.notifications, sound_file: v } })}
        >
          <button
            type="button"
            onClick={() =>
              void new Audio(settingsApi.soundUrl(config.notifications.sound_file)).play().catch(notifyError)
            }
          >
            {g('playSound')}
          </button>
        </SelectField>
        <Toggle
          label={g('push')}
          hint={g('pushHint')}
          checked={config.notifications.push_enabled}
          onChange={(v) => set({ notifications: { ...config.notifications, push_enabled: v } })}
        />
      </fieldset>

      <EditorSection config={config} set={set} />

      <fieldset>
        <legend>{g('git')}</legend>
        <TextField
          label={g('branchPrefix')}
          hint={g('branchPrefixHint')}
          value={config.git_branch_prefix}
          error={at('git_branch_prefix')}
          onChange={(v) => set({ git_branch_prefix: v ?? '' })}
        />
        <TextField
          label={g('workspaceDir')}
          hint={g('workspaceDirHint')}
          nullable
          value={config.workspace_dir}
          onChange={(v) => set({ workspace_dir: v })}
        />
        <Toggle
          label={g('commitReminder')}
          hint={g('commitReminderHint')}
          checked={config.commit_reminder_enabled}
          onChange={(v) => set({ commit_reminder_enabled: v })}
        />
        <TextField
          label={g('commitReminderPrompt')}
          hint={g('builtInWhenEmpty')}
          multiline
          nullable
          value={config.commit_reminder_prompt}
          onChange={(v) => set({ commit_reminder_prompt: v })}
        />
        <SelectField
          label={g('commitLanguage')}
          hint={g('commitLanguageHint')}
          value={config.commit_language ?? ''}
          options={[{ value: '', label: g('commitLanguageSame') }, ...languageOptions]}
          onChange={(v) => set({ commit_language: (v || null) as UiLanguage | null })}
        />
      </fieldset>

      <GitHubSection config={config} set={set} />

      <fieldset>
        <legend>{g('messages')}</legend>
        <SelectField
          label={g('sendShortcut')}
          hint={g('sendShortcutHint')}
          value={config.send_message_shortcut}
          options={[
            { value: 'ModifierEnter', label: g('sendModifierEnter') },
            { value: 'Enter', label: g('sendEnter') },
          ]}
          onChange={(v) => set({ send_message_shortcut: v })}
        />
      </fieldset>

      <fieldset>
        <legend>{g('privacy')}</legend>
        <Toggle
          label={g('analytics')}
          hint={g('analyticsHint')}
          checked={config.analytics_enabled}
          onChange={(v) => set({ analytics_enabled: v })}
        />
      </fieldset>

      <fieldset>
        <legend>{g('channels')}</legend>
        <Toggle
          label={g('channelsEnabled')}
          hint={g('channelsEnabledHint')}
          checked={config.channels.enabled}
          onChange={(v) => set({ channels: { ...config.channels, enabled: v } })}
        />
        <Toggle
          label={g('p2p')}
          hint={g('p2pHint')}
          checked={config.channels.p2p.enabled}
          onChange={(v) => set({ channels: { ...config.channels, p2p: { ...config.channels.p2p, enabled: v } } })}
        />
        <TextField
          label={g('relayUrl')}
          hint={g('relayUrlHint')}
          nullable
          value={config.channels.p2p.relay_url}
          onChange={(v) => set({ channels: { ...config.channels, p2p: { ...config.channels.p2p, relay_url: v } } })}
        />
        <Toggle
          label={g('mdns')}
          hint={g('mdnsHint')}
          checked={config.channels.p2p.mdns_enabled}
          onChange={(v) => set({ channels: { ...config.channels, p2p: { ...config.channels.p2p, mdns_enabled: v } } })}
        />
      </fieldset>

      <fieldset>
        <legend>{g('beta')}</legend>
        <Toggle
          label={g('betaWorkspaces')}
          hint={g('betaWorkspacesHint')}
          checked={config.beta_workspaces}
          onChange={(v) => set({ beta_workspaces: v })}
        />
      </fieldset>

      {error && !fieldOf(error) && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="settings-actions">
        <button type="button" disabled={!draft} onClick={() => (setDraft(null), setError(null))}>
          {t('settings.discard')}
        </button>
        <button type="submit" className="primary" disabled={save.isPending}>
          {t('settings.save')}
        </button>
      </div>
    </form>
  );
}

type Section = { config: Settings; set: (patch: Partial<Settings>) => void };

function DefaultAgent({ config, set }: Section) {
  const { t } = useTranslation();
  const profiles = useQuery({ queryKey: ['profiles'], queryFn: settingsApi.profiles });
  const agent = config.executor_profile.executor;
  const models = useQuery({ queryKey: ['models', agent], queryFn: () => settingsApi.models(agent) });
  const variants = profiles.data ? (agentVariants(profiles.data.content)[config.executor_profile.executor] ?? []) : [];
  const g = (key: string) => t(`settings.general.${key}`);
  return (
    <fieldset>
      <legend>{g('defaultAgent')}</legend>
      <SelectField
        label={g('agent')}
        hint={g('agentHint')}
        value={config.executor_profile.executor}
        options={agentNames.map((a) => ({ value: a, label: t(`settings.agentName.${a}`) }))}
        onChange={(executor) => set({ executor_profile: { executor, variant: null } })}
      />
      <SelectField
        label={g('variant')}
        hint={g('variantHint')}
        value={config.executor_profile.variant ?? ''}
        options={[{ value: '', label: 'DEFAULT' }, ...variants.filter((v) => v !== 'DEFAULT').map((v) => ({ value: v, label: v }))]}
        onChange={(variant) => set({ executor_profile: { ...config.executor_profile, variant: variant || null } })}
      />
      <SelectField
        label={g('model')}
        hint={g('modelHint')}
        value={config.executor_profile.model_id ?? ''}
        options={[
          { value: '', label: g('modelOfVariant') },
          ...(models.data ?? []).map((m) => ({ value: m.model_id, label: m.display_name })),
        ]}
        onChange={(model) => set({ executor_profile: { ...config.executor_profile, model_id: model || null } })}
      />
    </fieldset>
  );
}

function EditorSection({ config, set }: Section) {
  const { t } = useTranslation();
  const [available, setAvailable] = useState<{ editor: string; ok: boolean } | null>(null);
  const g = (key: string) => t(`settings.general.${key}`);
  const editor = config.editor;
  const check = () =>
    settingsApi
      .editorAvailability(editor.editor_type)
      .then((r) => setAvailable({ editor: editor.editor_type, ok: r.available }))
      .catch(notifyError);
  return (
    <fieldset>
      <legend>{g('editor')}</legend>
      <SelectField
        label={g('editorType')}
        hint={g('editorTypeHint')}
        value={editor.editor_type}
        options={editorTypes.map((e) => ({ value: e, label: g(`editors.${e}`) }))}
        onChange={(editor_type) => (setAvailable(null), set({ editor: { ...editor, editor_type } }))}
      >
        <button type="button" onClick={() => void check()}>
          {g('checkEditor')}
        </button>
      </SelectField>
      {available && available.editor === editor.editor_type && (
        <p role="status" className={available.ok ? 'ok-text' : 'form-error'}>
          {available.ok ? g('editorFound') : g('editorMissing')}
        </p>
      )}
      {editor.editor_type === 'CUSTOM' && (
        <TextField
          label={g('customCommand')}
          hint={g('customCommandHint')}
          nullable
          value={editor.custom_command}
          onChange={(v) => set({ editor: { ...editor, custom_command: v } })}
        />
      )}
      <TextField
        label={g('sshHost')}
        hint={g('sshHostHint')}
        nullable
        value={editor.remote_ssh_host}
        onChange={(v) => set({ editor: { ...editor, remote_ssh_host: v } })}
      />
      <TextField
        label={g('sshUser')}
        hint={g('sshUserHint')}
        nullable
        value={editor.remote_ssh_user}
        onChange={(v) => set({ editor: { ...editor, remote_ssh_user: v } })}
      />
    </fieldset>
  );
}

// The tokens never come back from the backend: a stored one shows as set,
// and is kept unless replaced or removed.
function GitHubSection({ config, set }: Section) {
  const { t } = useTranslation();
  const g = (key: string) => t(`settings.general.${key}`);
  const github = config.github;
  const patStored = github.pat === secretPlaceholder;
  return (
    <fieldset>
      <legend>{g('github')}</legend>
      <TextField
        label={g('githubUser')}
        hint={g('githubAccountHint')}
        nullable
        value={github.username}
        onChange={(v) => set({ github: { ...github, username: v } })}
      />
      <TextField
        label={g('githubEmail')}
        hint={g('githubAccountHint')}
        nullable
        value={github.primary_email}
        onChange={(v) => set({ github: { ...github, primary_email: v } })}
      />
      <TextField
        label={g('prBase')}
        hint={g('prBaseHint')}
        nullable
        value={github.default_pr_base}
        onChange={(v) => set({ github: { ...github, default_pr_base: v } })}
      />
      <TextField
        label={g('githubToken')}
        hint={patStored ? g('githubTokenStored') : g('githubTokenHint')}
        type="password"
        nullable
        value={patStored ? '' : github.pat}
        placeholder={patStored ? secretPlaceholder : undefined}
        onChange={(v) => set({ github: { ...github, pat: v ?? (patStored ? secretPlaceholder : null) } })}
      />
      {(patStored || github.oauth_token === secretPlaceholder) && (
        <button type="button" onClick={() => set({ github: { ...github, pat: null, oauth_token: null } })}>
          {g('githubForget')}
        </button>
      )}
      <Toggle
        label={g('prDescription')}
        hint={g('prDescriptionHint')}
        checked={config.pr_auto_description_enabled}
        onChange={(v) => set({ pr_auto_description_enabled: v })}
      />
      <TextField
        label={g('prDescriptionPrompt')}
        hint={g('builtInWhenEmpty')}
        multiline
        nullable
        value={config.pr_auto_description_prompt}
        onChange={(v) => set({ pr_auto_description_prompt: v })}
      />
    </fieldset>
  );
}
