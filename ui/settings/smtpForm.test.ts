import { describe, expect, it } from 'vitest';
import type { SmtpConfig } from '../data';
import { smtpConfigFrom, smtpFormFrom, smtpPort, testEmail } from './smtpForm';

describe('the SMTP form', () => {
  it.each([
    ['', 587],
    ['0', 587],
    ['  ', 587],
    ['abc', 587],
    ['465', 465],
    [' 2525 ', 2525],
    ['-25', -25],
    ['587.5', 587.5],
  ])('port text %j is stored as %d', (text, port) => {
    expect(smtpPort(text)).toBe(port);
  });

  it('takes stored settings as texts, whatever the stored JSON holds, and never a password', () => {
    const odd = {
      host: 'smtp.example.test',
      port: 465,
      username: null,
      from_name: 7,
      password: 'leaked?',
    } as unknown as SmtpConfig;
    expect(smtpFormFrom(odd)).toEqual({
      host: 'smtp.example.test',
      port: '465',
      username: '',
      from_name: '7',
      from_email: '',
      password: '',
    });
  });

  it('stores five trimmed fields and no password', () => {
    const stored = smtpConfigFrom({
      host: ' h ',
      port: '',
      username: ' u ',
      from_name: ' n ',
      from_email: ' e ',
      password: ' secret ',
    });
    expect(Object.keys(stored)).toEqual(['host', 'port', 'username', 'from_name', 'from_email']);
    expect(stored).toEqual({ host: 'h', port: 587, username: 'u', from_name: 'n', from_email: 'e' });
  });

  it('names the test mail "Larkspan" only when the stored from name is empty', () => {
    const saved = smtpConfigFrom({
      host: 'h',
      port: '587',
      username: 'u',
      from_name: '   ',
      from_email: ' me@example.test ',
      password: '',
    });
    expect(testEmail(saved).config.from_name).toBe('Larkspan');
    expect(testEmail(saved).message.to).toBe('me@example.test');
    expect(testEmail({ ...saved, from_name: 'Crew' }).config.from_name).toBe('Crew');
  });
});
