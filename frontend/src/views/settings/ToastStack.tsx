import type { Toasts } from './toasts';
import './toasts.css';

export function ToastStack({ toasts }: { toasts: Toasts }) {
  return (
    <div class="toasts" role="status" aria-live="polite">
      {toasts.shown.value.map((toast) => (
        <div key={toast.id} class={`toast toast--${toast.kind}`}>
          {toast.kind === 'success' && <span aria-hidden="true">✓</span>}
          {toast.icon && <span aria-hidden="true">{toast.icon}</span>}
          <div class="toast__text">
            {toast.lines.map((line) => (
              <div key={line}>{line}</div>
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}
