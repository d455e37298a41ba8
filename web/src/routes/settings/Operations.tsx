// Keeping Zelqo itself in order: its database copies, logs, crash reports,
// the agents' security policy, its version and updates.
import { About } from './About';
import { Backups } from './Backups';
import { CrashReport } from './CrashReport';
import { SecurityCheck } from './SecurityCheck';
import { ServerLogs } from './ServerLogs';

export default function Operations() {
  return (
    <div className="settings-stack">
      <About />
      <Backups />
      <ServerLogs />
      <SecurityCheck />
      <CrashReport />
    </div>
  );
}
