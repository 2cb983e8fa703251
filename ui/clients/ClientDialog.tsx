import {
  Dialog,
  DialogButtons,
  Field,
  FormGrid,
  ImageFileInput,
  InputField,
  SelectField,
  TextAreaField,
  type Option,
} from '../components';
import { stateCodes } from '../taxes';
import { canSaveClient, type ClientForm } from './clientForm';

const STATE_OPTIONS: readonly Option[] = [
  { value: '', label: '—' },
  ...stateCodes.map((code) => ({ value: code, label: code })),
];

export interface ClientDialogProps {
  /** Editing a stored client (else adding one). */
  editing: boolean;
  form: ClientForm;
  /** A save or archive is under way. */
  busy: boolean;
  onChange: (patch: Partial<ClientForm>) => void;
  /** The first file chosen for the logo. */
  onLogoFile: (file: File) => void;
  onSave: () => void;
  onCancel: () => void;
  onArchive: () => void;
}

export function ClientDialog({
  editing,
  form,
  busy,
  onChange,
  onLogoFile,
  onSave,
  onCancel,
  onArchive,
}: ClientDialogProps) {
  const text = (field: keyof ClientForm) => ({ value: form[field], onChange: (v: string) => onChange({ [field]: v }) });
  return (
    <Dialog title={editing ? 'Edit client' : 'Add client'} onClose={onCancel}>
      <FormGrid>
        <InputField label="Company *" {...text('company')} />
        <InputField label="Contact name" {...text('contact_name')} />
        <InputField label="Email" {...text('email')} />
        <InputField label="Phone" {...text('phone')} />
        <InputField label="Address line 1" {...text('address1')} />
        <InputField label="Address line 2" {...text('address2')} />
        <InputField label="City" {...text('city')} />
        <SelectField label="State" options={STATE_OPTIONS} {...text('state')} />
        <InputField label="ZIP" {...text('zip')} />
        <Field label="Client logo (appears on their invoices)">
          {(id) => (
            <>
              <ImageFileInput id={id} onFile={onLogoFile} />
              {form.logo_data !== '' && (
                <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
                  <img
                    src={form.logo_data}
                    alt="client logo"
                    style={{ maxHeight: 40, maxWidth: 140, objectFit: 'contain' }}
                  />
                  <button type="button" className="btn small danger" onClick={() => onChange({ logo_data: '' })}>
                    Remove
                  </button>
                </div>
              )}
            </>
          )}
        </Field>
        <TextAreaField label="Notes" {...text('notes')} />
      </FormGrid>
      <DialogButtons
        canSave={canSaveClient(form)}
        busy={busy}
        onSave={onSave}
        onCancel={onCancel}
        danger={editing ? { label: 'Archive', onClick: onArchive } : undefined}
      />
    </Dialog>
  );
}
