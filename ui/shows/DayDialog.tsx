import { Dialog, DialogButtons, FormGrid, InputField, NumberField, SelectField } from '../components';
import { formatMoney, type DayType, type Role } from '../data';
import { canSaveDay, DAY_TYPE_OPTIONS, isWorkDay, outCrossesMidnight, type DayForm } from './dayForm';

export interface DayDialogProps {
  /** Editing a stored day (else adding one). */
  editing: boolean;
  form: DayForm;
  /** The active roles, by name. */
  roles: readonly Role[];
  /** A save or delete is under way. */
  busy: boolean;
  onChange: (patch: Partial<DayForm>) => void;
  onSave: () => void;
  onCancel: () => void;
  onDelete: () => void;
}

export function DayDialog({ editing, form, roles, busy, onChange, onSave, onCancel, onDelete }: DayDialogProps) {
  const roleOptions = roles.map((r) => ({ value: String(r.id), label: `${r.name} — ${formatMoney(r.day_rate)}/day` }));
  const hours = (field: 'lunch_hours' | 'dinner_hours') => ({
    placeholder: '0',
    value: form[field],
    onChange: (v: string) => onChange({ [field]: v }),
  });
  return (
    <Dialog title={editing ? 'Edit day' : 'Add day'} onClose={onCancel}>
      <FormGrid>
        <InputField label="Date *" type="date" value={form.date} onChange={(date) => onChange({ date })} />
        <SelectField
          label="Role *"
          options={roleOptions}
          value={String(form.role_id)}
          onChange={(id) => onChange({ role_id: Number(id) })}
        />
        <SelectField
          label="Day type"
          options={DAY_TYPE_OPTIONS}
          value={form.day_type}
          onChange={(day_type) => onChange({ day_type: day_type as DayType })}
        />
        {isWorkDay(form) && (
          <>
            <InputField
              label="In time *"
              type="time"
              value={form.in_time}
              onChange={(in_time) => onChange({ in_time })}
            />
            <InputField
              label="Out time *"
              type="time"
              value={form.out_time}
              onChange={(out_time) => onChange({ out_time })}
              hint={outCrossesMidnight(form) ? 'Out is next day (crosses midnight)' : undefined}
            />
            <NumberField label="Lunch break (hours, unpaid)" {...hours('lunch_hours')} />
            <NumberField label="Dinner break (hours, unpaid)" {...hours('dinner_hours')} />
          </>
        )}
        <InputField
          label="Notes"
          wide
          placeholder="Load in, show day, strike, fly out…"
          value={form.notes}
          onChange={(notes) => onChange({ notes })}
        />
      </FormGrid>
      <DialogButtons
        canSave={canSaveDay(form)}
        busy={busy}
        saveLabel="Save day"
        onSave={onSave}
        onCancel={onCancel}
        danger={editing ? { label: 'Delete', onClick: onDelete } : undefined}
      />
    </Dialog>
  );
}
