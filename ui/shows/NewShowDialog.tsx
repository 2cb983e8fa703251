import { Dialog, DialogButtons, FormGrid, InputField, SelectField, TextAreaField } from '../components';
import type { Client } from '../data';
import { canCreateShow, type ShowForm } from './showForm';

export interface NewShowDialogProps {
  form: ShowForm;
  /** The active clients, by company. */
  clients: readonly Client[];
  /** The show is being stored. */
  busy: boolean;
  onChange: (patch: Partial<ShowForm>) => void;
  onCreate: () => void;
  onCancel: () => void;
}

export function NewShowDialog({ form, clients, busy, onChange, onCreate, onCancel }: NewShowDialogProps) {
  const text = (field: 'name' | 'venue' | 'city' | 'po_number') => ({
    value: form[field],
    onChange: (v: string) => onChange({ [field]: v }),
  });
  return (
    <Dialog title="New show" onClose={onCancel}>
      <FormGrid>
        <InputField label="Show name *" placeholder="ACME Corp Annual Kickoff" {...text('name')} />
        <SelectField
          label="Client *"
          options={clients.map((c) => ({ value: String(c.id), label: c.company }))}
          value={String(form.client_id)}
          onChange={(id) => onChange({ client_id: Number(id) })}
        />
        <InputField label="Venue" {...text('venue')} />
        <InputField label="City" {...text('city')} />
        <InputField label="PO # (if the client requires one)" placeholder="e.g. PO-48213" {...text('po_number')} />
        <TextAreaField label="Notes" value={form.notes} onChange={(notes) => onChange({ notes })} />
      </FormGrid>
      <DialogButtons
        canSave={canCreateShow(form)}
        busy={busy}
        saveLabel="Create show"
        onSave={onCreate}
        onCancel={onCancel}
      />
    </Dialog>
  );
}
