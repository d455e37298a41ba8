// The splash window's script: the start-up phase the desktop reports, in the
// interface language. It reads the catalog alone, without the application.
import { catalogs, localeFor } from '../i18n/locale';
import '../shell/desktop';

const t = catalogs[localeFor(undefined)].splash;
const phases: [number, keyof typeof t][] = [
  [5, 'startingBackend'],
  [20, 'backingUpData'],
  [45, 'connectingServices'],
  [65, 'preparingWorkspace'],
  [80, 'loadingExtensions'],
  [100, 'loadingApp'],
];

function show(phase: number): void {
  const [width, key] = phases[phase] ?? phases[0]!;
  document.getElementById('bar')!.style.width = `${width}%`;
  document.getElementById('status')!.textContent = t[key];
}

document.getElementById('subtitle')!.textContent = t.subtitle;
show(0);
void window.__ZELQO__?.event.listen('startup-progress', (e) => {
  const p = (e.payload as { phase?: unknown } | undefined)?.phase;
  if (typeof p !== 'number') return;
  show(Number.isInteger(p) && p >= 0 && p < phases.length ? p : 0);
});
