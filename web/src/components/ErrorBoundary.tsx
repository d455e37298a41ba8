// A screen that throws shows what happened and a way back, never a blank page.
import { Component, type ReactNode } from 'react';
import i18next from '../i18n';
import { reportToLog } from '../shell/desktop';

interface State {
  error: Error | null;
}

export class ErrorBoundary extends Component<{ children: ReactNode; resetKey?: string }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error): void {
    reportToLog(`web UI error: ${error.message}`, 'error');
  }

  componentDidUpdate(previous: { resetKey?: string }): void {
    if (previous.resetKey !== this.props.resetKey && this.state.error) this.setState({ error: null });
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="empty-state" role="alert">
        <h2>{i18next.t('app.crashed')}</h2>
        <p>{i18next.t('app.crashedHint')}</p>
        <pre className="error-detail">{this.state.error.message}</pre>
        <button type="button" onClick={() => this.setState({ error: null })}>
          {i18next.t('app.reload')}
        </button>
      </div>
    );
  }
}
