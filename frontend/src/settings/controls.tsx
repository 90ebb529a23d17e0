// The settings panel's controls: a flag as a checkbox, a choice among a few
// values as radio buttons, a whole number as a number field.
import type { ReactNode } from "react";

export function Flag({ name, label, checked, disabled, note, onChange }: {
  name: string;
  label: string;
  checked: boolean;
  disabled?: boolean;
  note?: string | null;
  onChange(checked: boolean): void;
}) {
  return (
    <label className="tw-setting tw-setting-flag" data-setting={name}>
      <input type="checkbox" name={name} checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
      {note ? <span className="tw-setting-note">{note}</span> : null}
    </label>
  );
}

export function Choice<T extends string>({ name, label, value, options, onChange }: {
  name: string;
  label: string;
  value: T;
  options: readonly (readonly [T, ReactNode])[];
  onChange(value: T): void;
}) {
  return (
    <fieldset className="tw-setting tw-setting-choice" data-setting={name}>
      <legend>{label}</legend>
      {options.map(([option, text]) => (
        <label key={option} className="tw-setting-option">
          <input type="radio" name={name} value={option} checked={value === option} onChange={() => onChange(option)} />
          <span>{text}</span>
        </label>
      ))}
    </fieldset>
  );
}

export function Count({ name, label, value, onChange }: { name: string; label: string; value: number; onChange(value: number): void }) {
  return (
    <label className="tw-setting tw-setting-count" data-setting={name}>
      <span>{label}</span>
      <input
        type="number"
        name={name}
        min={1}
        step={1}
        value={value}
        onChange={(e) => {
          const next = Number(e.target.value);
          if (Number.isInteger(next) && next > 0) onChange(next);
        }}
      />
    </label>
  );
}
