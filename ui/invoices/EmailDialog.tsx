// The e-mail form over the invoice detail. Props only.
import { Dialog, DialogButtons, Field, FormGrid, InputField } from '../components';
import { canSend, emailStatusColour, type EmailForm } from './emailForm';

/** Shown while the window waits for the send before it closes. */
export const CLOSING_NOTICE = 'Finishing this e-mail before Larkspan closes…';

export interface EmailDialogProps {
  invoiceNumber: string;
  form: EmailForm;
  hint: string;
  /** The status line: a failure, missing settings or a success. */
  status: string;
  sending: boolean;
  /** The window is waiting for this send before it closes. */
  closing?: boolean;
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
  closing = false,
  onChange,
  onSend,
  onCancel,
}: EmailDialogProps) {
  // Once the mail is on its way it cannot be called back: the dialog stays until its outcome shows.
  return (
    <Dialog title={`Email invoice ${invoiceNumber}`} onClose={onCancel} closable={!sending}>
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
      {closing && sending && (
        <p role="alert" style={{ fontSize: 13, fontWeight: 600 }}>
          {CLOSING_NOTICE}
        </p>
      )}
      <DialogButtons
        canSave={canSend(form)}
        busy={sending}
        cancelDisabled={sending}
        saveLabel={sending ? 'Sending…' : 'Send'}
        // A mail cannot be taken back: only a click on "Send" sends it.
        enterSaves={false}
        onSave={onSend}
        onCancel={onCancel}
      />
    </Dialog>
  );
}
