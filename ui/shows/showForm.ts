// The new-show dialog's form: exactly what the store saves for a show.
import type { Client, ShowInput } from '../data';

export type ShowForm = ShowInput;

/** A new show for the first active client (the clients come sorted by company); `state` stays empty. */
export function defaultShowForm(activeClients: readonly Client[]): ShowForm {
  return { client_id: activeClients[0]?.id ?? 0, name: '', venue: '', city: '', state: '', notes: '', po_number: '' };
}

/** A show needs a name that is more than spaces and a client. */
export function canCreateShow(form: ShowForm): boolean {
  return form.name.trim() !== '' && form.client_id !== 0;
}
