import type { RateRules } from '../billing';
import { Form, FormGrid, NumberField } from '../components';
import { RULE_FIELDS, rulesReadable, type RulesForm } from './rulesForm';

export interface RulesCardProps {
  form: RulesForm;
  /** The form was saved and has not changed since. */
  saved: boolean;
  /** Why "Save rules" refused the form, or null. */
  problem: string | null;
  busy: boolean;
  onChange: (field: keyof RateRules, text: string) => void;
  onSave: () => void;
  onReset: () => void;
}

export function RulesCard({ form, saved, problem, busy, onChange, onSave, onReset }: RulesCardProps) {
  const last = RULE_FIELDS.length - 1;
  return (
    <section className="card" aria-labelledby="billing-rules">
      <h2 id="billing-rules">Billing rules</h2>
      <p className="faint" style={{ marginTop: 0, marginBottom: 14 }}>
        These rules drive every day&apos;s billing calculation. Overtime starts right after the day-rate hours by
        default; if you bill some hours at straight time first, raise “Overtime starts after.”
      </p>
      {/* Enter in a rule presses "Save rules", which refuses a bad form as its click does. */}
      <Form>
        <FormGrid>
          {RULE_FIELDS.map(({ label, field }, i) => (
            <NumberField
              key={field}
              label={label}
              value={form[field]}
              onChange={(text) => onChange(field, text)}
              hint={
                i === last
                  ? 'Less rest than this between shifts → the whole next day bills at the overtime multiplier.'
                  : undefined
              }
            />
          ))}
        </FormGrid>
        <div className="btn-row">
          <button type="submit" className="btn primary" disabled={busy || !rulesReadable(form)} onClick={onSave}>
            Save rules
          </button>
          <button type="button" className="btn" onClick={onReset}>
            Reset to defaults
          </button>
          {saved && <span style={{ color: 'var(--green)' }}>Saved ✓</span>}
          {problem && (
            <span role="alert" style={{ color: 'var(--red)' }}>
              {problem}
            </span>
          )}
        </div>
      </Form>
    </section>
  );
}
