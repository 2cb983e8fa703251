// The e-mail form over the invoice detail. Props only.
import { Dialog, DialogButtons, Field, FormGrid, InputField } from '../components';
import { canSend, emailStatusColour, type EmailForm } from './emailForm';

export interface EmailDialogProps {
  invoiceNumber: string;
  form: EmailForm;
  hint: string;
  /** The status line: a failure, missing settings or a success. */
  status: string;
  sending: boolean;
  onChange: (patch: Partial<EmailForm>) => void;
  onSend: () => void;
  onCancel: () => void;
}

export function EmailDialog({
  invoiceNumber,
  form,
  hint,
  status,
  sending,
  onChange,
  onSend,
  onCancel,
}: EmailDialogProps) {
  return (
    <Dialog title={`Email invoice ${invoiceNumber}`} onClose={onCancel}>
      <FormGrid>
        <InputField
          label="To *"
          placeholder="accounts@productionco.com"
          value={form.to}
          onChange={(to) => onChange({ to })}
        />
        <InputField label="Cc" placeholder="optional" value={form.cc} onChange={(cc) => onChange({ cc })} />
        <InputField label="Subject" wide value={form.subject} onChange={(subject) => onChange({ subject })} />
        <Field label="Message" wide>
          {(id) => <textarea id={id} rows={7} value={form.body} onChange={(e) => onChange({ body: e.target.value })} />}
        </Field>
      </FormGrid>
      <p className="faint" style={{ marginTop: 12 }}>
        {hint}
      </p>
      {status !== '' && (
        <p role="status" style={{ fontSize: 13, color: emailStatusColour(status) }}>
          {status}
        </p>
      )}
      <DialogButtons
        canSave={canSend(form)}
        busy={sending}
        saveLabel={sending ? 'Sending…' : 'Send'}
        // A mail cannot be taken back: only a click on "Send" sends it.
        enterSaves={false}
        onSave={onSend}
        onCancel={onCancel}
      />
    </Dialog>
  );
}
