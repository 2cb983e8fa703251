// Shown after a password-reset link has signed the user in: choose the new password.
import { useState, type FormEvent } from 'react';
import { AuthCard, ErrorLine } from './AuthCard';
import { MISMATCH_TEXT, saveNewPassword } from './authFlows';
import { loadHostedClient } from './hostedConfig';
import { inDesktop } from '../data/ipc';
import { storePayKey } from '../data/payCrypto';

export function NewPasswordScreen({ onDone }: { onDone: () => void }) {
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError('');
    if (password !== confirm) {
      setError(MISMATCH_TEXT);
      return;
    }
    setBusy(true);
    try {
      const failure = await saveNewPassword(
        async () => (await loadHostedClient()).auth,
        password,
        confirm,
        inDesktop ? undefined : storePayKey,
      );
      if (failure) setError(failure);
      else onDone();
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthCard intro="Choose a new password for your account." onSubmit={(e) => void submit(e)}>
      <div className="field" style={{ marginBottom: 12 }}>
        <label htmlFor="new-password">New password</label>
        <input
          id="new-password"
          type="password"
          minLength={8}
          required
          autoFocus
          autoComplete="new-password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </div>
      <div className="field" style={{ marginBottom: 16 }}>
        <label htmlFor="confirm-password">Confirm new password</label>
        <input
          id="confirm-password"
          type="password"
          minLength={8}
          required
          autoComplete="new-password"
          value={confirm}
          onChange={(e) => setConfirm(e.target.value)}
        />
      </div>
      <ErrorLine text={error} />
      <button type="submit" className="btn primary" style={{ width: '100%' }} disabled={busy}>
        {busy ? '…' : 'Save new password'}
      </button>
    </AuthCard>
  );
}
