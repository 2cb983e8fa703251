// Records a test stores through the page's own data store, as the pages would.
import {
  createInvoice,
  listClients,
  saveClient,
  setClientArchived,
  setInvoiceStatus,
  type InvoiceStatus,
} from '../data';
import { clientInput, invoiceHeader, lineInput } from './records';

/** A client (archived when asked); answers its id. */
export async function addClient(company: string, { archived = false } = {}): Promise<number> {
  await saveClient(clientInput(company));
  const id = (await listClients(true)).find((c) => c.company === company)!.id;
  if (archived) await setClientArchived(id, true);
  return id;
}

export interface InvoiceSeed {
  client: number;
  total: number;
  status?: InvoiceStatus;
  issued: string;
  /** The paid date of a paid invoice (the issue date when not given). */
  paid?: string;
  number?: string;
}

/** An invoice of one line for `total`, then moved to its status. Answers its id. */
export async function addInvoice({
  client,
  total,
  status = 'draft',
  issued,
  paid,
  number,
}: InvoiceSeed): Promise<number> {
  const id = await createInvoice(
    invoiceHeader(client, { issue_date: issued, invoice_number: number ?? `INV-${issued}` }),
    [lineInput('Day', total)],
  );
  if (status !== 'draft') await setInvoiceStatus(id, status, status === 'paid' ? (paid ?? issued) : undefined);
  return id;
}
