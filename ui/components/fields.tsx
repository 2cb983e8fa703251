// Labelled fields for a `form-grid`. Every control is named by its label, so tests and assistive
// technology find it by that text. Inputs hold text; the form modules turn it into numbers.
import { useId, type InputHTMLAttributes, type ReactNode, type TextareaHTMLAttributes } from 'react';
import { NUMBER_HINT, readableNumber } from './input';

/**
 * `minColumn`: a wider least column width (px) than the stylesheet's, for long labels or options;
 * `columns`: that many equal columns whatever the width (a pair of fields that belong side by side).
 */
export function FormGrid({
  children,
  minColumn,
  columns,
}: {
  children: ReactNode;
  minColumn?: number;
  columns?: number;
}) {
  const style = columns
    ? { gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }
    : minColumn
      ? { gridTemplateColumns: `repeat(auto-fill, minmax(${minColumn}px, 1fr))` }
      : undefined;
  return (
    <div className="form-grid" style={style}>
      {children}
    </div>
  );
}

export interface FieldProps {
  label: string;
  /** Spans the whole row of the grid. */
  wide?: boolean;
  /** A faint line under the control. */
  hint?: ReactNode;
  /** The control, given the id its label points at. */
  children: (id: string) => ReactNode;
}

export function Field({ label, wide, hint, children }: FieldProps) {
  const id = useId();
  return (
    <div className="field" style={wide ? { gridColumn: '1 / -1' } : undefined}>
      <label htmlFor={id}>{label}</label>
      {children(id)}
      {hint !== undefined && <div className="suffix">{hint}</div>}
    </div>
  );
}

type ControlProps = Pick<FieldProps, 'label' | 'wide' | 'hint'> & {
  value: string;
  onChange: (text: string) => void;
};

export type InputFieldProps = Omit<ControlProps, 'value'> & {
  value: string;
} & Omit<InputHTMLAttributes<HTMLInputElement>, 'id' | 'value' | 'onChange'>;

/** A text input (or any other `type`: "email", "date"...; numbers are `NumberField`s). */
export function InputField({ label, wide, hint, value, onChange, type = 'text', ...input }: InputFieldProps) {
  return (
    <Field label={label} wide={wide} hint={hint}>
      {(id) => <input id={id} type={type} value={value} onChange={(e) => onChange(e.target.value)} {...input} />}
    </Field>
  );
}

export type NumberInputProps = {
  /** The text as typed: empty means what the field gives it (0, or none). */
  value: string;
  onChange: (text: string) => void;
} & Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'type' | 'inputMode'>;

/**
 * A number, typed as text. The page keeps exactly what was typed, and a text that is not a number
 * (`readableNumber`) is marked at the field with `NUMBER_HINT` while the form refuses to store it. A
 * number input would hide such a text from the page (its value reads as empty), so it could be
 * neither kept nor told from an emptied field.
 */
export function NumberInput({ value, onChange, ...input }: NumberInputProps) {
  const hintId = useId();
  const unreadable = !readableNumber(value);
  return (
    <>
      <input
        type="text"
        inputMode="decimal"
        autoComplete="off"
        value={value}
        aria-invalid={unreadable || undefined}
        aria-describedby={unreadable ? hintId : undefined}
        onChange={(e) => onChange(e.target.value)}
        {...input}
      />
      {unreadable && (
        <div id={hintId} className="suffix number-hint">
          {NUMBER_HINT}
        </div>
      )}
    </>
  );
}

export type NumberFieldProps = Pick<FieldProps, 'label' | 'wide' | 'hint'> & NumberInputProps;

/** A labelled `NumberInput`. */
export function NumberField({ label, wide, hint, ...input }: NumberFieldProps) {
  return (
    <Field label={label} wide={wide} hint={hint}>
      {(id) => <NumberInput id={id} {...input} />}
    </Field>
  );
}

export type TextAreaFieldProps = ControlProps &
  Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, 'id' | 'value' | 'onChange'>;

export function TextAreaField({ label, wide = true, hint, value, onChange, ...textarea }: TextAreaFieldProps) {
  return (
    <Field label={label} wide={wide} hint={hint}>
      {(id) => <textarea id={id} value={value} onChange={(e) => onChange(e.target.value)} {...textarea} />}
    </Field>
  );
}

export interface Option {
  value: string;
  label: string;
}

export function SelectField({
  label,
  wide,
  hint,
  value,
  onChange,
  options,
}: ControlProps & { options: readonly Option[] }) {
  return (
    <Field label={label} wide={wide} hint={hint}>
      {(id) => (
        <select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      )}
    </Field>
  );
}

/** A chooser of one PNG or JPEG image: hands over the first chosen file; a cancelled choice hands over nothing. */
export function ImageFileInput({ id, onFile }: { id: string; onFile: (file: File) => void }) {
  return (
    <input
      id={id}
      type="file"
      accept="image/png,image/jpeg"
      onChange={(e) => {
        const file = e.target.files?.[0];
        // Cleared so that choosing the same file again is a change too.
        e.target.value = '';
        if (file) onFile(file);
      }}
    />
  );
}
