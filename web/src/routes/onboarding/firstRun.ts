// Whether the settings still ask for the first run: the disclaimer not yet
// acknowledged, or onboarding not finished.
import type { Settings } from '../../api/settings';

export function needsFirstRun(config: Pick<Settings, 'disclaimer_acknowledged' | 'onboarding_acknowledged'>): boolean {
  return !config.disclaimer_acknowledged || !config.onboarding_acknowledged;
}
