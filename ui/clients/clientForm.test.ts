import { describe, expect, it } from 'vitest';
import { clientWith } from '../test/records';
import { canSaveClient, clientFormFrom, clientInputFrom, defaultClientForm } from './clientForm';

describe('the client form', () => {
  it('is the eleven editable fields, empty for a new client and copied from the stored row when editing', () => {
    expect(defaultClientForm).toEqual({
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
    const stored = clientWith({ company: 'Acme', state: 'TX', logo_data: 'data:image/png;base64,AA==' });
    const form = clientFormFrom(stored);
    expect(Object.keys(form)).toEqual(Object.keys(defaultClientForm));
    expect(form).toMatchObject({ company: 'Acme', state: 'TX', logo_data: 'data:image/png;base64,AA==' });
    form.company = 'Changed';
    expect(stored.company).toBe('Acme');
  });

  it.each([
    ['', false],
    ['   ', false],
    ['\t\n', false],
    ['A', true],
    ['  Acme  ', true],
  ])('a company of %j can be saved: %s', (company, ok) => {
    expect(canSaveClient({ ...defaultClientForm, company })).toBe(ok);
  });

  it('goes to the store as typed, surrounding spaces kept, nothing else added', () => {
    const form = { ...defaultClientForm, company: '  Acme  ', notes: ' net 15 ' };
    expect(clientInputFrom({ ...form, id: 9 } as typeof form)).toEqual(form);
  });
});
