// My Company: the business profile saved whole by one button, card payments, and (in the desktop)
// the SMTP settings with the password kept in the system keyring and a test mail.
import { useRef, useState } from 'react';
import { errorText, Page, readDataUrl, usePageData } from '../components';
import {
  hasSmtpPassword,
  inDesktop,
  loadProfile,
  loadSmtpConfig,
  LOCKED_MESSAGE,
  payFieldsLocked,
  saveProfile,
  saveSmtpConfig,
  saveSmtpPassword,
  sendEmail,
  type CompanyProfile,
  type SmtpConfig,
} from '../data';
import { disconnectStripe, getConnectStatus, startStripeConnect, stripeConnectEnabled } from '../payments';
import { PaymentCard, type KeyPrompt } from './PaymentCard';
import { keepPayKey, unlockPayFields } from './payKey';
import { AppearanceCard, BusinessCard, InvoicingCard, TaxCard, WelcomeCard } from './ProfileCards';
import { canSaveProfile, defaultCompanyProfile, profileFormFrom, profileFrom, type ProfileForm } from './profileForm';
import { SmtpCard } from './SmtpCard';
import { defaultSmtpForm, smtpConfigFrom, smtpFormFrom, testEmail, type SmtpForm } from './smtpForm';
import { StripeCard } from './StripeCard';

export const DISCONNECT_QUESTION = "Disconnect Stripe? New invoices won't have a Pay-online link.";

interface Loaded {
  /** The stored profile, null when there is none, undefined when it could not be read. */
  profile: CompanyProfile | null | undefined;
  smtp: SmtpForm | null;
  passwordSaved: boolean;
  stripeConnected: boolean;
}

/** The page's reads, each waiting for the one before; a failed profile read ends them quietly. */
async function loadSettings(): Promise<Loaded> {
  const loaded: Loaded = { profile: undefined, smtp: null, passwordSaved: false, stripeConnected: false };
  try {
    loaded.profile = await loadProfile();
  } catch (error) {
    console.error('failed to load profile', error);
    return loaded;
  }
  if (inDesktop) {
    const stored = await loadSmtpConfig();
    loaded.smtp = stored && smtpFormFrom(stored);
    if (loaded.smtp && loaded.smtp.username !== '') {
      loaded.passwordSaved = await hasSmtpPassword(loaded.smtp.username).catch(() => false);
    }
  }
  if (stripeConnectEnabled()) loaded.stripeConnected = (await getConnectStatus()).connected;
  return loaded;
}

/** A native yes/no question: the desktop's confirm answers a promise, a browser's at once. */
async function confirmed(question: string): Promise<boolean> {
  try {
    return (await (window.confirm(question) as boolean | Promise<boolean>)) === true;
  } catch {
    return false;
  }
}

export function SettingsPage() {
  const [form, setForm] = useState<ProfileForm>(() => profileFormFrom(defaultCompanyProfile));
  const [isNew, setIsNew] = useState(false);
  const [saved, setSaved] = useState(false);
  const [saveError, setSaveError] = useState('');
  // Counts profile edits, so a save that answers after a later edit does not mark that edit saved.
  const edits = useRef(0);
  // "Next invoice number" as the form was filled with it: a save while the field still says so
  // sends the counter stored then, so a form left open while invoices were numbered elsewhere (in
  // browser mode, another tab or device) never hands their numbers out again.
  const filledCounter = useRef(form.next_invoice_number);
  const counterEdits = useRef(0);
  const fill = (profile: CompanyProfile) => {
    const filled = profileFormFrom(profile);
    filledCounter.current = filled.next_invoice_number;
    setForm(filled);
  };

  const [smtp, setSmtp] = useState<SmtpForm>({ ...defaultSmtpForm });
  const [passwordSaved, setPasswordSaved] = useState(false);
  const [smtpStatus, setSmtpStatus] = useState('');
  const [sending, setSending] = useState(false);

  const [stripeConnected, setStripeConnected] = useState(false);
  const [stripeBusy, setStripeBusy] = useState(false);

  // Browser mode: the bank details are stored encrypted and no key opens them (locked), or typed
  // details wait for a key before they can be saved (needsKey).
  const [locked, setLocked] = useState(false);
  const [needsKey, setNeedsKey] = useState(false);
  const [unlockPassword, setUnlockPassword] = useState('');
  const [unlocking, setUnlocking] = useState(false);
  const [unlockError, setUnlockError] = useState('');

  const { data } = usePageData({ page: loadSettings }, ({ page }) => {
    if (page.profile === undefined) return;
    if (page.profile) {
      fill(page.profile);
      setLocked(!inDesktop && payFieldsLocked(page.profile));
    } else {
      setIsNew(true);
    }
    if (page.smtp) setSmtp(page.smtp);
    setPasswordSaved(page.passwordSaved);
    setStripeConnected(page.stripeConnected);
  });

  const change = (patch: Partial<ProfileForm>) => {
    edits.current++;
    if (patch.next_invoice_number !== undefined) counterEdits.current++;
    setForm((f) => ({ ...f, ...patch }));
    setSaved(false);
  };
  const chooseLogo = (file: File) =>
    readDataUrl(file).then(
      (logo_data) => change({ logo_data }),
      (error) => console.warn('The logo file could not be read; the logo stays as it was.', error),
    );

  const save = async () => {
    setSaveError('');
    const editsBefore = edits.current;
    const counterEditsBefore = counterEdits.current;
    try {
      const profile = profileFrom(form);
      if (form.next_invoice_number === filledCounter.current) {
        // Unchanged since the form was filled: the counter stored now, which invoices numbered
        // since may have raised. A counter the user typed is stored as typed, lower or not.
        const stored = await loadProfile();
        if (stored) profile.next_invoice_number = stored.next_invoice_number;
      }
      await saveProfile(profile);
      if (counterEdits.current === counterEditsBefore) {
        const sent = String(profile.next_invoice_number);
        filledCounter.current = sent;
        setForm((f) => ({ ...f, next_invoice_number: sent }));
      }
      if (edits.current === editsBefore) setSaved(true);
      setIsNew(false);
    } catch (error) {
      const message = errorText(error);
      // Typed bank details and no key to encrypt them with: ask for the password here.
      if (!inDesktop && !locked && message === LOCKED_MESSAGE) setNeedsKey(true);
      setSaveError(message);
    }
  };

  const changeSmtp = (patch: Partial<SmtpForm>) => {
    setSmtp((s) => ({ ...s, ...patch }));
    setSmtpStatus('');
  };

  /** Stores the settings and a typed password; the stored settings, or null after a failure. */
  const saveSmtp = async (): Promise<SmtpConfig | null> => {
    const config = smtpConfigFrom(smtp);
    try {
      await saveSmtpConfig(config);
      if (smtp.password !== '') {
        await saveSmtpPassword(config.username, smtp.password);
        setSmtp((s) => ({ ...s, password: '' }));
        setPasswordSaved(true);
      }
      setSmtpStatus('Email settings saved ✓');
      return config;
    } catch (error) {
      setSmtpStatus(`Save failed: ${errorText(error)}`);
      return null;
    }
  };

  const sendTest = async () => {
    setSending(true);
    setSmtpStatus('');
    try {
      const stored = await saveSmtp();
      if (!stored) return;
      const { config, message } = testEmail(stored);
      try {
        await sendEmail(config, message);
        setSmtpStatus(`Test email sent to ${message.to} ✓`);
      } catch (error) {
        setSmtpStatus(`Test failed: ${errorText(error)}`);
      }
    } finally {
      setSending(false);
    }
  };

  const connect = async () => {
    setStripeBusy(true);
    try {
      await startStripeConnect();
      // Busy stays: the page waits for the browser until it is left.
    } catch (error) {
      window.alert(errorText(error));
      setStripeBusy(false);
    }
  };

  const disconnect = async () => {
    if (!(await confirmed(DISCONNECT_QUESTION))) return;
    setStripeBusy(true);
    try {
      await disconnectStripe();
      setStripeConnected(false);
    } catch (error) {
      window.alert(errorText(error));
    } finally {
      setStripeBusy(false);
    }
  };

  const unlock = async () => {
    setUnlocking(true);
    setUnlockError('');
    try {
      if (locked) {
        const profile = await unlockPayFields(unlockPassword);
        if (profile) fill(profile);
        setLocked(false);
      } else {
        await keepPayKey(unlockPassword);
        setNeedsKey(false);
        setSaveError('');
      }
      setUnlockPassword('');
    } catch (error) {
      setUnlockError(errorText(error));
    } finally {
      setUnlocking(false);
    }
  };

  // What Enter in a field of a profile card does: the "Save" below the cards.
  const saveButton = { enabled: canSaveProfile(form), onClick: () => void save() };

  const keyPrompt: KeyPrompt | null =
    !inDesktop && (locked || needsKey)
      ? {
          mode: locked ? 'locked' : 'first',
          password: unlockPassword,
          unlocking,
          error: unlockError,
          onPassword: setUnlockPassword,
          onUnlock: () => void unlock(),
        }
      : null;

  return (
    <Page title="My Company" subtitle="This information appears on every invoice you send.">
      {data && (
        <>
          {isNew && <WelcomeCard inDesktop={inDesktop} />}
          <BusinessCard
            form={form}
            onChange={change}
            saveButton={saveButton}
            onLogoFile={(file) => void chooseLogo(file)}
          />
          <InvoicingCard form={form} onChange={change} saveButton={saveButton} />
          <AppearanceCard form={form} onChange={change} saveButton={saveButton} />
          <PaymentCard
            form={form}
            inDesktop={inDesktop}
            keyPrompt={keyPrompt}
            onChange={change}
            saveButton={saveButton}
          />
          {stripeConnectEnabled() && (
            <StripeCard
              connected={stripeConnected}
              busy={stripeBusy}
              inDesktop={inDesktop}
              onConnect={() => void connect()}
              onDisconnect={() => void disconnect()}
            />
          )}
          <TaxCard form={form} onChange={change} saveButton={saveButton} />
          {inDesktop && (
            <SmtpCard
              form={smtp}
              businessName={form.business_name}
              passwordSaved={passwordSaved}
              status={smtpStatus}
              sending={sending}
              onChange={changeSmtp}
              onSave={() => void saveSmtp()}
              onTest={() => void sendTest()}
            />
          )}
          <div className="btn-row">
            <button type="button" className="btn primary" disabled={!saveButton.enabled} onClick={saveButton.onClick}>
              Save
            </button>
            {saved && <span style={{ color: 'var(--green)' }}>Saved ✓</span>}
            {saveError !== '' && (
              <span role="alert" style={{ color: 'var(--red)' }}>
                {saveError}
              </span>
            )}
          </div>
        </>
      )}
    </Page>
  );
}
