// The invoice detail in a browser: "Send" downloads the PDF and hands the form's text to the mail
// app; "Export PDF" downloads it. No SMTP is read and the invoice's status stays as it is.
import { screen, waitFor, within } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EmailForm } from './emailForm';
import { readPdf } from '../test/pdf/readPdf';
import { renderPage, withFakeStore } from '../test/pages';
import { clientWith, invoiceWith, lineWith, profileWith } from '../test/records';
import { MAIL_APP_OPENED, mailtoAddress } from './invoiceActions';
import { InvoiceDetailPage } from './InvoiceDetailPage';

vi.mock('../data/ipc', async (importOriginal) => ({ ...(await importOriginal<typeof import('../data/ipc')>()), inDesktop: false }));

/** What left the page, in order: downloads (file name and bytes) and mail-app addresses. */
const out = vi.hoisted(() => ({ events: [] as ({ download: string; blob: Blob } | { mailto: string })[] }));
vi.mock('./mailApp', () => ({ openMailApp: (address: string) => out.events.push({ mailto: address }) }));

// jsdom neither downloads nor makes blob addresses; the click on the download link is what is seen.
const blobs = new Map<string, Blob>();
let refuseBlobs = false;
beforeAll(() => {
  Object.assign(URL, {
    createObjectURL: (blob: Blob) => {
      if (refuseBlobs) throw new Error('Out of memory');
      const url = `blob:test/${blobs.size}`;
      blobs.set(url, blob);
      return url;
    },
    revokeObjectURL: () => {},
  });
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    out.events.push({ download: this.download, blob: blobs.get(this.href)! });
  });
});
afterAll(() => vi.restoreAllMocks());

const INVOICE = invoiceWith({ id: 7, invoice_number: 'INV-0042', client_id: 3, status: 'draft', total: 977.5, notes: 'Load-in & strike' });
const statusChanges: unknown[] = [];
const storeReads: string[] = [];
withFakeStore(() => ({
  getInvoice: async () => INVOICE,
  listLineItems: async () => [lineWith({ invoice_id: 7, description: 'Mon, Mar 2', amount: 977.5 })],
  listClients: async () => [clientWith({ id: 3, company: 'Northgate Arena', contact_name: 'Zoë Park', email: 'ap@northgate.test' })],
  getCompanyProfile: async () => profileWith({ business_name: 'Harbor Light & Sound', phone: '' }),
  setInvoiceStatus: async (...args) => void statusChanges.push(args),
  getSetting: async (key) => {
    storeReads.push(key);
    return null;
  },
}));
beforeEach(() => {
  out.events.length = 0;
  statusChanges.length = 0;
  storeReads.length = 0;
  refuseBlobs = false;
});

async function openInvoice() {
  const page = renderPage(<InvoiceDetailPage id={7} navigate={vi.fn()} />);
  await screen.findByRole('heading', { level: 1 });
  return page;
}

/** jsdom's Blob has no arrayBuffer(); its FileReader reads it. */
const bytesOf = (blob: Blob) =>
  new Promise<ArrayBuffer>((ok, fail) => {
    const reader = new FileReader();
    reader.onload = () => ok(reader.result as ArrayBuffer);
    reader.onerror = () => fail(reader.error);
    reader.readAsArrayBuffer(blob);
  });
const pdfText = async (blob: Blob) => (await readPdf(await bytesOf(blob))).texts.map((t) => t.str).join(' ');

describe('the mail app address', () => {
  const form = (over: Partial<EmailForm>): EmailForm => ({ to: 'ap@northgate.test', cc: '', subject: '', body: '', ...over });
  it.each([
    ['spaces as %20, & and = inside a field', { subject: 'Invoice INV-1 — Load-in & strike', body: 'a=b & c' },
      'mailto:ap@northgate.test?subject=Invoice%20INV-1%20%E2%80%94%20Load-in%20%26%20strike&body=a%3Db%20%26%20c'],
    ['# and ? do not end the field; + and % stay themselves', { subject: 'PO #48?', body: '100% + tip' },
      'mailto:ap@northgate.test?subject=PO%20%2348%3F&body=100%25%20%2B%20tip'],
    ['line feeds, an empty line, non-ASCII and emoji', { subject: 'Zoë', body: 'Hi Zoë,\n\nMark as paid 💰\nThank you!' },
      'mailto:ap@northgate.test?subject=Zo%C3%AB&body=Hi%20Zo%C3%AB%2C%0A%0AMark%20as%20paid%20%F0%9F%92%B0%0AThank%20you!'],
    ['a Cc is never passed', { cc: 'boss@northgate.test', subject: 'S', body: 'B' }, 'mailto:ap@northgate.test?subject=S&body=B'],
    ['a recipient list keeps its commas and @', { to: 'ap@northgate.test,jo@northgate.test', subject: 'S', body: 'B' },
      'mailto:ap@northgate.test,jo@northgate.test?subject=S&body=B'],
    ['a recipient with ?, & or # cannot add a field or cut the message', { to: 'ap@x.test?cc=evil@y.test&bcc=z@y.test#', subject: 'S', body: 'B' },
      'mailto:ap@x.test%3Fcc%3Devil@y.test%26bcc%3Dz@y.test%23?subject=S&body=B'],
  ])('%s', (_, over, address) => {
    expect(mailtoAddress(form(over))).toBe(address);
    // What a mail app reads back is exactly the form's text.
    const parsed = new URL(address);
    expect(decodeURIComponent(parsed.pathname)).toBe(form(over).to);
    expect([...parsed.searchParams.keys()]).toEqual(['subject', 'body']);
    expect(parsed.searchParams.get('subject')).toBe(form(over).subject);
    expect(parsed.searchParams.get('body')).toBe(form(over).body);
  });
});

describe('in a browser', () => {
  it('"Send" downloads the PDF, then opens the mail app with the text as typed; the dialog says so and the draft stays a draft', async () => {
    const { user } = await openInvoice();
    await user.click(screen.getByRole('button', { name: '✉ Email invoice' }));
    const dialog = screen.getByRole('dialog');
    expect(dialog).toHaveTextContent('In the browser version the PDF downloads and your mail app opens — attach the PDF before sending.');
    await user.type(within(dialog).getByLabelText('Cc'), 'boss@northgate.test');
    const subject = within(dialog).getByLabelText('Subject');
    await user.clear(subject);
    await user.type(subject, 'Invoice INV-0042 — Load-in & strike #2');
    const message = within(dialog).getByLabelText('Message');
    await user.clear(message);
    await user.type(message, 'Hi Zoë,{Enter}{Enter}Total: $977.50 (100% due){Enter}Thank you!');
    await user.click(within(dialog).getByRole('button', { name: 'Send' }));

    const status = await within(dialog).findByText(MAIL_APP_OPENED);
    expect(status).toHaveStyle({ color: 'var(--green)' });
    expect(out.events.map((e) => ('download' in e ? `download ${e.download}` : e.mailto))).toEqual([
      'download INV-0042.pdf',
      'mailto:ap@northgate.test?subject=Invoice%20INV-0042%20%E2%80%94%20Load-in%20%26%20strike%20%232' +
        '&body=Hi%20Zo%C3%AB%2C%0A%0ATotal%3A%20%24977.50%20(100%25%20due)%0AThank%20you!',
    ]);
    const [download] = out.events as { blob: Blob }[];
    expect(download.blob.type).toBe('application/pdf');
    expect(await pdfText(download.blob)).toContain('INV-0042');
    expect(statusChanges).toEqual([]);
    expect(storeReads).toEqual([]); // no SMTP settings are asked for
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('a download that fails says "Send failed: " and opens no mail app', async () => {
    refuseBlobs = true;
    const { user } = await openInvoice();
    await user.click(screen.getByRole('button', { name: '✉ Email invoice' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Send' }));
    expect(await within(screen.getByRole('dialog')).findByText('Send failed: Out of memory')).toHaveStyle({ color: 'var(--red)' });
    expect(out.events).toEqual([]);
  });

  it('"Export PDF" downloads the file and says "Saved to " with its name', async () => {
    const { user } = await openInvoice();
    await user.click(screen.getByRole('button', { name: 'Export PDF' }));
    expect(await screen.findByText('Saved to INV-0042.pdf')).toHaveClass('faint');
    await waitFor(() => expect(out.events).toHaveLength(1));
    const [download] = out.events as { download: string; blob: Blob }[];
    expect(download.download).toBe('INV-0042.pdf');
    expect(await pdfText(download.blob)).toContain('INV-0042');
  });
});
