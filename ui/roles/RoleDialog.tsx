import type { RateRules } from '../billing';
import { Dialog, DialogButtons, FormGrid, InputField, NumberField, numberOf } from '../components';
import { formatMoney } from '../data';
import { canSaveRole, roleFigures, type RoleForm } from './roleForm';

export interface RoleDialogProps {
  /** Editing a stored role (else adding one). */
  editing: boolean;
  form: RoleForm;
  /** The rules form as it stands, unsaved edits included. */
  rules: RateRules;
  /** A save or archive is under way. */
  busy: boolean;
  onChange: (patch: Partial<RoleForm>) => void;
  onSave: () => void;
  onCancel: () => void;
  onArchive: () => void;
}

export function RoleDialog({ editing, form, rules, busy, onChange, onSave, onCancel, onArchive }: RoleDialogProps) {
  const dayRate = numberOf(form.day_rate);
  const figures = roleFigures(dayRate, null, rules);
  return (
    <Dialog title={editing ? 'Edit role' : 'Add role'} onClose={onCancel}>
      <FormGrid>
        <InputField
          label="Role name * (e.g. A1, L2, Video Director)"
          value={form.name}
          onChange={(name) => onChange({ name })}
        />
        <InputField
          label="Description"
          placeholder="FOH audio engineer"
          value={form.description}
          onChange={(description) => onChange({ description })}
        />
        <NumberField
          label="Day rate (10 hours) *"
          value={form.day_rate}
          onChange={(day_rate) => onChange({ day_rate })}
        />
        <NumberField
          label="Half-day rate (5 hours)"
          placeholder={Number.isFinite(dayRate) && dayRate !== 0 ? `default ${formatMoney(dayRate / 2)}` : undefined}
          value={form.half_day_rate}
          onChange={(half_day_rate) => onChange({ half_day_rate })}
        />
      </FormGrid>
      {dayRate > 0 && (
        <p className="faint" style={{ marginBottom: 0 }}>
          Hourly equivalent {formatMoney(figures.hourly)} · OT {formatMoney(figures.overtime)}/hr · DT{' '}
          {formatMoney(figures.doubleTime)}/hr
        </p>
      )}
      <DialogButtons
        canSave={canSaveRole(form)}
        busy={busy}
        onSave={onSave}
        onCancel={onCancel}
        danger={editing ? { label: 'Archive', onClick: onArchive } : undefined}
      />
    </Dialog>
  );
}
