// One invoice: its lines and totals; moving it from draft to sent to paid, correcting it, its PDF,
// its pay link, deleting it and e-mailing it.
import { useRef, useState } from 'react';
import { errorText, Page, usePageData } from '../components';
import {
  deleteInvoice,
  getInvoice,
  inDesktop,
  listClients,
  listLineItems,
  loadProfile,
  setInvoiceStatus,
  updateInvoice,
} from '../data';
import { getConnectStatus, stripeConnectEnabled } from '../payments';
import { seeThrough, useWindowClosing } from '../shell/closing';
import type { Navigate } from '../shell/nav';
import { EmailDialog } from './EmailDialog';
import { emailFormFor, emailHint, type EmailForm } from './emailForm';
import { createPayLink, emailedText, exportPdf, MAIL_APP_OPENED, sendInvoice, type Printable } from './invoiceActions';
import { ActionRow, LinesCard, StatusLines, TotalsCard } from './InvoiceCards';
import { InvoiceEditor } from './InvoiceEditor';
import { invoiceSubtitle } from './invoiceList';
import {
  canSaveLines,
  headerFormFrom,
  headerInputFrom,
  lineFormsFrom,
  lineInputsFrom,
  newLine,
  type HeaderForm,
  type LineForm,
} from './lineForm';

export interface InvoiceDetailPageProps {
  id: number;
  navigate: Navigate;
}

/** Another invoice's id loads that invoice afresh, with the editor closed. */
export function InvoiceDetailPage({ id, navigate }: InvoiceDetailPageProps) {
  return <InvoiceDetail key={id} id={id} navigate={navigate} />;
}

const DELETE_QUESTION = 'Delete this invoice? This cannot be undone.';

interface Editing {
  header: HeaderForm;
  rows: LineForm[];
}

function InvoiceDetail({ id, navigate }: InvoiceDetailPageProps) {
  const [connected, setConnected] = useState(false);
  const [pageStatus, setPageStatus] = useState('');
  const [linkStatus, setLinkStatus] = useState('');
  const [editing, setEditing] = useState<Editing | null>(null);
  const [saving, setSaving] = useState(false);
  const [email, setEmail] = useState<EmailForm | null>(null);
  const [emailStatus, setEmailStatus] = useState('');
  const [sending, setSending] = useState(false);
  const [creatingLink, setCreatingLink] = useState(false);
  const closing = useWindowClosing();
  // Counts loads, so that a Stripe status read for an earlier load never lands over a later one.
  const loads = useRef(0);

  const { data, write } = usePageData(
    {
      invoice: () => getInvoice(id),
      lines: () => listLineItems(id),
      clients: () => listClients(true),
      profile: () => loadProfile(),
    },
    () => {
      // After the invoice's own reads, so that a slow hosted service never holds the page back.
      const load = ++loads.current;
      if (!stripeConnectEnabled()) return;
      void getConnectStatus().then((status) => load === loads.current && setConnected(status.connected));
    },
  );

  const invoice = data?.invoice;
  if (!data || !invoice) return null;
  const { lines, profile } = data;
  const client = data.clients.find((c) => c.id === invoice.client_id) ?? null;
  const printable: Printable | null = profile && client ? { invoice, lines, profile, client } : null;

  const startEditing = () => {
    setPageStatus('');
    setEditing({ header: headerFormFrom(invoice), rows: lineFormsFrom(lines) });
  };
  const changeRow = (index: number, patch: Partial<LineForm>) =>
    setEditing((e) => e && { ...e, rows: e.rows.map((row, i) => (i === index ? { ...row, ...patch } : row)) });
  const saveEdits = async ({ header, rows }: Editing) => {
    setSaving(true);
    await write(() => updateInvoice(invoice.id, headerInputFrom(header, invoice), lineInputsFrom(rows)), {
      done: () => setEditing(null),
    });
    setSaving(false);
  };

  const exportFile = async () => {
    if (!printable) return;
    setPageStatus('');
    setPageStatus(await exportPdf(printable));
  };

  const openEmail = () => {
    setEmail(emailFormFor(invoice, client, profile));
    setEmailStatus('');
  };
  // Answers true when the outcome must stay on screen: a failure, or a sent invoice left a draft.
  const send = async (form: EmailForm): Promise<boolean> => {
    if (!printable) return false;
    setSending(true);
    setEmailStatus('');
    let stay = false;
    await write(() => sendInvoice(printable, form), {
      done: (result) => {
        // In a browser the dialog stays, telling the user to attach the downloaded file.
        if (result.kind === 'mailApp') return setEmailStatus(MAIL_APP_OPENED);
        setEmail(null);
        setPageStatus(emailedText(form.to, result.statusNotSaved));
        stay = result.statusNotSaved !== undefined;
      },
      failed: (error) => {
        setEmailStatus(errorText(error));
        stay = true;
      },
    });
    setSending(false);
    return stay;
  };

  const createLink = async () => {
    setCreatingLink(true);
    setLinkStatus('');
    await write(() => createPayLink(invoice, profile), {
      done: () => setLinkStatus('Pay-online link created.'),
      failed: (error) => setLinkStatus(errorText(error)),
    });
    setCreatingLink(false);
  };
  const copyLink = async () => {
    try {
      await navigator.clipboard.writeText(invoice.pay_link);
      setLinkStatus('Link copied to clipboard.');
    } catch (error) {
      console.error('Copying the pay link failed:', error);
    }
  };

  const remove = async () => {
    // The dialogs' page script makes confirm a native box whose answer is awaited.
    if (!(await (window.confirm(DELETE_QUESTION) as boolean | Promise<boolean>))) return;
    void write(() => deleteInvoice(invoice.id), { done: () => navigate({ name: 'invoices' }) });
  };

  return (
    <Page
      title={
        <>
          {invoice.invoice_number}{' '}
          <span className={`badge ${invoice.status}`} style={{ verticalAlign: 'middle' }}>
            {invoice.status}
          </span>
        </>
      }
      subtitle={invoiceSubtitle(invoice, client)}
      action={
        <button type="button" className="btn" onClick={() => navigate({ name: 'invoices' })}>
          ← All invoices
        </button>
      }
    >
      {editing ? (
        <>
          <InvoiceEditor
            header={editing.header}
            rows={editing.rows}
            onHeader={(patch) => setEditing((e) => e && { ...e, header: { ...e.header, ...patch } })}
            onRow={changeRow}
            onRemove={(index) => setEditing((e) => e && { ...e, rows: e.rows.filter((_, i) => i !== index) })}
            onAdd={(section) => setEditing((e) => e && { ...e, rows: [...e.rows, newLine(section)] })}
          />
          <div className="btn-row">
            <button
              type="button"
              className="btn primary"
              disabled={saving || !canSaveLines(editing.rows)}
              onClick={() => void saveEdits(editing)}
            >
              {saving ? 'Saving…' : 'Save changes'}
            </button>
            <button type="button" className="btn" onClick={() => setEditing(null)}>
              Cancel
            </button>
          </div>
        </>
      ) : (
        <>
          <LinesCard invoice={invoice} lines={lines} />
          <TotalsCard invoice={invoice} lines={lines} />
          <ActionRow
            invoice={invoice}
            connected={connected}
            creatingLink={creatingLink}
            onEmail={openEmail}
            onExport={() => void exportFile()}
            onEdit={startEditing}
            onCopyLink={() => void copyLink()}
            onCreateLink={() => void createLink()}
            onStatus={(status) => void write(() => setInvoiceStatus(invoice.id, status))}
            onDelete={() => void remove()}
          />
        </>
      )}
      <StatusLines pageStatus={pageStatus} linkStatus={linkStatus} paid={invoice.status === 'paid'} />
      {email && (
        <EmailDialog
          invoiceNumber={invoice.invoice_number}
          form={email}
          hint={emailHint(invoice, inDesktop)}
          status={emailStatus}
          sending={sending}
          closing={closing}
          onChange={(patch) => setEmail((f) => f && { ...f, ...patch })}
          // A window closed meanwhile waits until the invoice's status and the outcome are in place.
          onSend={() => void seeThrough(send(email))}
          onCancel={() => setEmail(null)}
        />
      )}
    </Page>
  );
}
