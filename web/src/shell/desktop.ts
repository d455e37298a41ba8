// The desktop window's bridge (absent in a plain browser): commands to the
// program and its events.
export interface DesktopBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  event: { listen(event: string, cb: (e: { event: string; payload: unknown }) => void): Promise<() => void> };
}

declare global {
  interface Window {
    __ZELQO__?: DesktopBridge;
  }
}

// Tells the application log (and through it the desktop's tests) how the page is.
export function reportToLog(message: string, level: 'info' | 'warn' | 'error' = 'info'): void {
  void window.__ZELQO__?.invoke('log_webview_error', { level, message }).catch(() => {});
}
