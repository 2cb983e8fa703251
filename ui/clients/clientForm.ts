// The client dialog's form: the eleven fields a user edits, as texts.
import type { Client, ClientInput } from '../data';

export type ClientForm = ClientInput;

/** The form of a new client: every field empty. */
export const defaultClientForm: Readonly<ClientForm> = Object.freeze({
  company: '',
  contact_name: '',
  email: '',
  phone: '',
  address1: '',
  address2: '',
  city: '',
  state: '',
  zip: '',
  notes: '',
  logo_data: '',
});

const FIELDS = Object.keys(defaultClientForm) as (keyof ClientForm)[];

/** Editing starts from a copy of the stored row's eleven fields. */
export function clientFormFrom(client: Client): ClientForm {
  return Object.fromEntries(FIELDS.map((f) => [f, client[f] ?? ''])) as ClientForm;
}

/** A client needs a company name that is more than spaces. */
export function canSaveClient(form: ClientForm): boolean {
  return form.company.trim() !== '';
}

/** What the store saves: the eleven fields exactly as typed (the company untrimmed). */
export function clientInputFrom(form: ClientForm): ClientInput {
  return Object.fromEntries(FIELDS.map((f) => [f, form[f]])) as ClientInput;
}
