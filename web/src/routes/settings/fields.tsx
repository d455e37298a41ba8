// Labelled inputs of the settings forms: each with what the value means and
// does, and the refusal of the API shown where the value is.
import { useId, type ReactNode } from 'react';

interface Common {
  label: string;
  hint?: string;
  error?: string | null;
}

function Described({ hint, error, hintId, errorId }: { hint?: string; error?: string | null; hintId: string; errorId: string }) {
  return (
    <>
      {hint && (
        <span id={hintId} className="hint">
          {hint}
        </span>
      )}
      {error && (
        <span id={errorId} className="form-error" role="alert">
          {error}
        </span>
      )}
    </>
  );
}

function describedBy(hint: string | undefined, error: string | null | undefined, hintId: string, errorId: string) {
  return [hint ? hintId : '', error ? errorId : ''].filter(Boolean).join(' ') || undefined;
}

// A text; an empty one stands for null where the setting is optional.
export function TextField(
  props: Common & { value: string | null; onChange: (v: string | null) => void; nullable?: boolean; multiline?: boolean; type?: string; placeholder?: string },
) {
  const id = useId();
  const hintId = `${id}-hint`;
  const errorId = `${id}-error`;
  const change = (v: string) => props.onChange(props.nullable && v === '' ? null : v);
  const common = {
    id,
    value: props.value ?? '',
    placeholder: props.placeholder,
    'aria-describedby': describedBy(props.hint, props.error, hintId, errorId),
    'aria-invalid': props.error ? true : undefined,
  };
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      {props.multiline ? (
        <textarea rows={3} {...common} onChange={(e) => change(e.target.value)} />
      ) : (
        <input type={props.type ?? 'text'} {...common} onChange={(e) => change(e.target.value)} />
      )}
      <Described hint={props.hint} error={props.error} hintId={hintId} errorId={errorId} />
    </div>
  );
}

export function Toggle(props: Common & { checked: boolean; onChange: (v: boolean) => void }) {
  const id = useId();
  const hintId = `${id}-hint`;
  const errorId = `${id}-error`;
  return (
    <div className="field field-toggle">
      <input
        id={id}
        type="checkbox"
        checked={props.checked}
        aria-describedby={describedBy(props.hint, props.error, hintId, errorId)}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      <div>
        <label htmlFor={id}>{props.label}</label>
        <Described hint={props.hint} error={props.error} hintId={hintId} errorId={errorId} />
      </div>
    </div>
  );
}

export function SelectField<T extends string>(
  props: Common & { value: T; options: readonly { value: T; label: string }[]; onChange: (v: T) => void; children?: ReactNode },
) {
  const id = useId();
  const hintId = `${id}-hint`;
  const errorId = `${id}-error`;
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <div className="field-inline">
        <select
          id={id}
          value={props.value}
          aria-describedby={describedBy(props.hint, props.error, hintId, errorId)}
          onChange={(e) => props.onChange(e.target.value as T)}
        >
          {props.options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
        {props.children}
      </div>
      <Described hint={props.hint} error={props.error} hintId={hintId} errorId={errorId} />
    </div>
  );
}
