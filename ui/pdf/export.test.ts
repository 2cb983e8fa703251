// Saving through the host's save dialog and file write, and the e-mail attachment form.
// jsPDF looks at `window` when it loads: load it before the test puts a stand-in window in place.
import 'jspdf';
import 'jspdf-autotable';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { InvokeArgs, InvokeOptions } from '../data/ipc';
import { clientWith, dayLine, invoiceWith, lineWith, profileWith } from '../test/records';
import { readPdf } from '../test/pdf/readPdf';

interface Call {
  cmd: string;
  args?: InvokeArgs;
  options?: InvokeOptions;
}

let calls: Call[];
let answer: (call: Call) => unknown;

// `inDesktop` is fixed when the bridge module loads, so the shell's IPC object must be in place
// before the renderer is imported.
async function renderer() {
  vi.resetModules();
  vi.stubGlobal('window', {
    __LARKSPAN_IPC__: {
      invoke: async (cmd: string, args?: InvokeArgs, options?: InvokeOptions) => {
        const call = { cmd, args, options };
        calls.push(call);
        return answer(call);
      },
    },
  });
  return import('./invoicePdf');
}

beforeEach(() => {
  calls = [];
  answer = () => null;
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

const records = () =>
  [
    invoiceWith({ invoice_number: 'INV-0042', total: 2015, pay_link: 'https://pay.example/i/42', status: 'paid' }),
    [dayLine(1), dayLine(2), lineWith({ section: 'expense', description: 'Hotel', amount: 130 })],
    profileWith({ pay_ach_bank: 'First Coast', invoice_footer: 'Thanks!\nNet-30' }),
    clientWith({ contact_name: 'Pat Kim' }),
  ] as const;

/** What a reader sees: every text run with its place and look (not the file's bytes, which carry a timestamp). */
async function layoutOf(bytes: Uint8Array) {
  const c = await readPdf(bytes);
  return { pages: c.pages, texts: c.texts, shapes: c.shapes, links: c.links };
}

describe('exportInvoicePdf in the desktop app', () => {
  test('a cancelled save dialog answers null and writes nothing', async () => {
    const { exportInvoicePdf } = await renderer();
    answer = () => null;
    await expect(exportInvoicePdf(...records())).resolves.toBeNull();
    expect(calls).toEqual([
      {
        cmd: 'plugin:dialog|save',
        args: { options: { defaultPath: 'INV-0042.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] } },
        options: undefined,
      },
    ]);
  });

  test('writes the PDF bytes to the chosen path and answers it', async () => {
    const { exportInvoicePdf, invoicePdfBase64 } = await renderer();
    const path = '/home/dana/Invoices/INV 0042 (März).pdf';
    answer = (call) => (call.cmd === 'plugin:dialog|save' ? path : null);
    await expect(exportInvoicePdf(...records())).resolves.toBe(path);

    expect(calls.map((c) => c.cmd)).toEqual(['plugin:dialog|save', 'plugin:fs|write_file']);
    const write = calls[1];
    expect(write.options).toEqual({ headers: { path: encodeURIComponent(path) } });
    expect(write.args).toBeInstanceOf(Uint8Array);
    const bytes = write.args as Uint8Array;
    const text = Buffer.from(bytes).toString('latin1');
    expect(text.startsWith('%PDF-')).toBe(true);
    expect(text.trimEnd().endsWith('%%EOF')).toBe(true);

    // The e-mail form is the same document.
    const attachment = await invoicePdfBase64(...records());
    expect(attachment.filename).toBe('INV-0042.pdf');
    expect(attachment.base64).toMatch(/^[A-Za-z0-9+/]+={0,2}$/);
    expect(attachment.base64.length % 4).toBe(0);
    const decoded = new Uint8Array(Buffer.from(attachment.base64, 'base64'));
    expect(Buffer.from(decoded).toString('latin1').startsWith('%PDF-')).toBe(true);
    const [exported, mailed] = [await layoutOf(bytes), await layoutOf(decoded)];
    expect(mailed.pages).toBe(1);
    expect(mailed.texts.length).toBeGreaterThan(30);
    expect(mailed).toEqual(exported);
  });

  test.each([
    ['the save dialog', 'plugin:dialog|save', ['plugin:dialog|save']],
    ['the file write', 'plugin:fs|write_file', ['plugin:dialog|save', 'plugin:fs|write_file']],
  ])('a failure of %s ends the export with its error', async (_n, failing, expected) => {
    const { exportInvoicePdf } = await renderer();
    answer = (call) => {
      if (call.cmd === failing) throw 'Permission denied';
      return '/tmp/x.pdf';
    };
    await expect(exportInvoicePdf(...records())).rejects.toBe('Permission denied');
    expect(calls.map((c) => c.cmd)).toEqual(expected);
  });
});

describe('the file name', () => {
  // Each character that cannot stand in a file name on Linux or Windows becomes "-"; the rest,
  // spaces and letters of any script included, stays as typed.
  test.each([
    ['INV-0042', 'INV-0042.pdf'],
    ['RAE/2026/003', 'RAE-2026-003.pdf'],
    ['A\\B:C*D?E"F<G>H|I', 'A-B-C-D-E-F-G-H-I.pdf'],
    ['Nr 7\tTab\u0001\u007f', 'Nr 7-Tab--.pdf'],
    ['Łódź 2026 #12', 'Łódź 2026 #12.pdf'],
  ])('invoice %j is saved and attached as %j', async (invoice_number, filename) => {
    const { exportInvoicePdf, invoicePdfBase64 } = await renderer();
    const [invoice, ...rest] = records();
    const numbered = { ...invoice, invoice_number };
    answer = () => null;
    await exportInvoicePdf(numbered, ...rest);
    expect(calls[0].args).toMatchObject({ options: { defaultPath: filename } });
    expect((await invoicePdfBase64(numbered, ...rest)).filename).toBe(filename);
  });

  test('the invoice number itself prints unchanged', async () => {
    const { buildInvoicePdf } = await renderer();
    const [invoice, ...rest] = records();
    const doc = await buildInvoicePdf({ ...invoice, invoice_number: 'RAE/2026/003' }, ...rest);
    const texts = (await readPdf(new Uint8Array(doc.output('arraybuffer')))).texts.map((t) => t.str);
    expect(texts).toContain('#RAE/2026/003');
  });
});
