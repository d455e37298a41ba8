// Number fields of the usage forms: empty means "not set", sent as null.
import type { ReactNode } from 'react';

export type NumberText = string;

export const numberOrNull = (text: NumberText): number | null => (text.trim() === '' ? null : Number(text));
export const textOf = (n: number | null | undefined): NumberText => (n === null || n === undefined ? '' : String(n));

export function NumberField(props: { label: ReactNode; value: NumberText; onChange: (v: NumberText) => void; step?: string }) {
  return (
    <label>
      {props.label}
      <input type="number" step={props.step ?? 'any'} min={0} value={props.value} onChange={(e) => props.onChange(e.target.value)} />
    </label>
  );
}
