// The skill marketplace: its catalog synced and searched, packages
// installed, updated and removed, each step's progress and error shown.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router-dom';
import { skillsApi, type CatalogEntry, type InstalledPackage } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { Dialog } from '../../components/Dialog';
import { Loading } from '../../components/Loading';
import { errorText, notify } from '../../components/toast';
import '../knowledge/knowledge.css';

export default function MarketplacePage() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const searched = params.get('q') ?? '';
  const [text, setText] = useState(searched);
  const [address, setAddress] = useState('');
  const catalog = useQuery({ queryKey: ['marketplace', searched], queryFn: () => skillsApi.catalog(searched) });
  const installed = useQuery({ queryKey: ['marketplace-installed'], queryFn: skillsApi.installedPackages });
  const sync = useMutation({
    mutationFn: () => skillsApi.syncCatalog(address.trim() || undefined),
    onSuccess: (r) => {
      void queryClient.invalidateQueries({ queryKey: ['marketplace'] });
      notify(r.was_modified ? t('skills.synced', { count: r.synced_count }) : t('skills.syncUnchanged'));
    },
  });
  const updates = useMutation({ mutationFn: skillsApi.checkUpdates });
  const byId = new Map((installed.data ?? []).map((p) => [p.package_id, p]));
  const newer = new Map((updates.data ?? []).map((u) => [u.package_id, u.latest_version]));
  return (
    <section className="page page-wide" aria-labelledby="marketplace-title">
      <h2 id="marketplace-title">{t('skills.marketplace')}</h2>
      <form
        className="ks-toolbar"
        aria-label={t('skills.syncCatalog')}
        onSubmit={(e) => {
          e.preventDefault();
          sync.mutate();
        }}
      >
        <label className="ks-field">
          {t('skills.catalogAddress')}
          <input value={address} onChange={(e) => setAddress(e.target.value)} placeholder="https://" />
        </label>
        <button type="submit" disabled={sync.isPending}>
          {sync.isPending ? t('skills.syncing') : t('skills.syncCatalog')}
        </button>
        <button type="button" onClick={() => updates.mutate()} disabled={updates.isPending}>
          {t('skills.checkUpdates')}
        </button>
      </form>
      {sync.error && <p role="alert" className="form-error">{errorText(sync.error)}</p>}
      {updates.data && <p className="hint">{t('skills.updatesFound', { count: updates.data.length })}</p>}
      <form
        className="ks-toolbar"
        role="search"
        aria-label={t('skills.searchCatalog')}
        onSubmit={(e) => {
          e.preventDefault();
          setParams(text.trim() ? { q: text.trim() } : {}, { replace: true });
        }}
      >
        <label className="ks-field">
          {t('skills.searchFor')}
          <input type="search" value={text} onChange={(e) => setText(e.target.value)} />
        </label>
        <button type="submit">{t('knowledge.search')}</button>
      </form>
      {catalog.isPending && <Loading />}
      {catalog.error && <p role="alert" className="form-error">{errorText(catalog.error)}</p>}
      {catalog.data?.length === 0 && <p className="hint">{t('skills.catalogEmpty')}</p>}
      <ul className="plain-list" aria-label={t('skills.catalog')}>
        {catalog.data?.map((entry) => (
          <PackageItem key={entry.package_id} entry={entry} installed={byId.get(entry.package_id)} latest={newer.get(entry.package_id)} />
        ))}
      </ul>
    </section>
  );
}

function PackageItem({ entry, installed, latest }: { entry: CatalogEntry; installed?: InstalledPackage; latest?: string }) {
  const { t } = useTranslation();
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['marketplace-installed'] });
    void queryClient.invalidateQueries({ queryKey: ['skill-plugins'] });
  };
  const install = useMutation({ mutationFn: () => skillsApi.installPackage(entry.package_id), onSuccess: refresh });
  const update = useMutation({ mutationFn: () => skillsApi.updatePackage(entry.package_id), onSuccess: refresh });
  const [removing, setRemoving] = useState(false);
  const [withData, setWithData] = useState(false);
  const remove = useMutation({
    mutationFn: () => skillsApi.uninstallPackage(entry.package_id, withData),
    onSuccess: () => (setRemoving(false), refresh()),
  });
  const auto = useMutation({ mutationFn: (on: boolean) => skillsApi.setAutoUpdate(entry.package_id, on), onSuccess: refresh });
  const busy = install.isPending || update.isPending || remove.isPending;
  const error = install.error ?? update.error ?? remove.error ?? auto.error;
  return (
    <li className="ks-card" aria-label={entry.name}>
      <div className="ks-head">
        <strong>{entry.name}</strong>
        <span className="hint">{entry.version}</span>
        {entry.author && <span className="hint">{t('skills.by', { author: entry.author })}</span>}
        {entry.category && <span className="badge">{entry.category}</span>}
        <span className="ks-spacer" />
        {installed ? (
          <>
            <span className="badge badge-running">{t('skills.installedVersion', { version: installed.installed_version })}</span>
            {latest && (
              <button type="button" onClick={() => update.mutate()} disabled={busy}>
                {t('skills.updateTo', { version: latest })}
              </button>
            )}
            <label className="ks-check">
              <input type="checkbox" checked={installed.auto_update} onChange={(e) => auto.mutate(e.target.checked)} />
              {t('skills.autoUpdate')}
            </label>
            <button type="button" className="danger" onClick={() => setRemoving(true)} disabled={busy}>
              {t('skills.uninstall')}
            </button>
          </>
        ) : (
          <button type="button" className="primary" onClick={() => install.mutate()} disabled={busy}>
            {install.isPending ? t('skills.installing') : t('skills.install')}
          </button>
        )}
      </div>
      {entry.description && <p className="ks-text">{entry.description}</p>}
      {busy && <p role="status">{install.isPending ? t('skills.installing') : update.isPending ? t('skills.updating') : t('skills.removing')}</p>}
      {error && <p role="alert" className="form-error">{errorText(error)}</p>}
      {removing && (
        <Dialog title={t('skills.uninstallTitle', { name: entry.name })} onClose={() => setRemoving(false)}>
          <label className="ks-check">
            <input type="checkbox" checked={withData} onChange={(e) => setWithData(e.target.checked)} />
            {t('skills.deleteData')}
          </label>
          <div className="dialog-actions">
            <button type="button" onClick={() => setRemoving(false)}>
              {t('knowledge.cancel')}
            </button>
            <button type="button" className="danger" onClick={() => remove.mutate()} disabled={remove.isPending}>
              {t('skills.uninstall')}
            </button>
          </div>
        </Dialog>
      )}
    </li>
  );
}
