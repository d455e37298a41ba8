import { useTranslation } from 'react-i18next';
import { Dialog } from '../components/Dialog';

const keys: [string, string][] = [
  ['c', 'shortcuts.newTask'],
  ['/', 'shortcuts.search'],
  ['?', 'shortcuts.help'],
  ['Esc', 'shortcuts.close'],
  ['← →', 'shortcuts.nextColumn'],
  ['Enter', 'shortcuts.openCard'],
];

export function ShortcutsHelp({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <Dialog title={t('shortcuts.title')} onClose={onClose}>
      <dl className="shortcuts">
        {keys.map(([key, text]) => (
          <div key={key}>
            <dt>
              <kbd>{key}</kbd>
            </dt>
            <dd>{t(text)}</dd>
          </div>
        ))}
      </dl>
      <p className="hint">{t('board.dragHint')}</p>
    </Dialog>
  );
}
