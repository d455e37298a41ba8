// The frame of every screen: the projects in the sidebar, the top bar, the
// screen itself, messages and the keyboard shortcuts.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Outlet, useLocation } from 'react-router-dom';
import { ErrorBoundary } from '../components/ErrorBoundary';
import { Toasts } from '../components/Toasts';
import { ShortcutsHelp } from './ShortcutsHelp';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';
import { useShortcut } from './shortcuts';

export function Shell() {
  const { t } = useTranslation();
  const location = useLocation();
  const [help, setHelp] = useState(false);
  useShortcut('?', () => setHelp(true));
  return (
    <div className="app">
      <a className="skip-link" href="#main">
        {t('app.skipToBoard')}
      </a>
      <Sidebar />
      <div className="main-column">
        <TopBar onHelp={() => setHelp(true)} />
        <main id="main" className="content" tabIndex={-1}>
          <ErrorBoundary resetKey={location.pathname}>
            <Outlet />
          </ErrorBoundary>
        </main>
      </div>
      <Toasts />
      {help && <ShortcutsHelp onClose={() => setHelp(false)} />}
    </div>
  );
}
