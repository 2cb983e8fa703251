// Sign in, create an account or ask for a reset link. The shell notices a new session through the
// hosted client's change notifications and replaces this screen by itself.
import { useState, type FormEvent, type MouseEvent } from 'react';
import { AuthCard, ErrorLine } from './AuthCard';
import { resendConfirmation, submitAuth, type AuthMode, type AuthOutcome } from './authFlows';
import { loadHostedClient } from './hostedConfig';
import { inDesktop } from '../data/ipc';
import { storePayKey } from '../data/payCrypto';

const INTRO_FORGOT = "Enter your email and we'll send you a password reset link.";
const INTRO = 'Invoicing for live event freelancers. Your account, your data — isolated and secured per user.';
const SUBMIT_LABEL: Record<AuthMode, string> = {
  signin: 'Sign in',
  signup: 'Create account',
  forgot: 'Send reset link',
};

const auth = async () => (await loadHostedClient()).auth;
// Browser mode keeps the payment-field key of the password just typed; the desktop derives none.
const keepPayKey = inDesktop ? undefined : storePayKey;

export interface SignInViewProps {
  mode: AuthMode;
  email: string;
  password: string;
  outcome: AuthOutcome;
  busy: boolean;
  onEmail: (value: string) => void;
  onPassword: (value: string) => void;
  onMode: (mode: AuthMode) => void;
  onSubmit: (e: FormEvent) => void;
  onResend: () => void;
}

function ModeLink({ to, label, onMode }: { to: AuthMode; label: string; onMode: (mode: AuthMode) => void }) {
  const click = (e: MouseEvent) => {
    e.preventDefault();
    onMode(to);
  };
  return (
    <a href="#" data-mode={to} onClick={click}>
      {label}
    </a>
  );
}

export function SignInView(p: SignInViewProps) {
  const resend = (e: MouseEvent) => {
    e.preventDefault();
    p.onResend();
  };
  return (
    <AuthCard intro={p.mode === 'forgot' ? INTRO_FORGOT : INTRO} onSubmit={p.onSubmit}>
      <div className="field" style={{ marginBottom: 12 }}>
        <label htmlFor="auth-email">Email</label>
        <input
          id="auth-email"
          type="email"
          autoFocus
          required
          autoComplete="email"
          value={p.email}
          onChange={(e) => p.onEmail(e.target.value)}
        />
      </div>
      {p.mode !== 'forgot' && (
        <div className="field" style={{ marginBottom: 16 }}>
          <label htmlFor="auth-password">Password</label>
          <input
            id="auth-password"
            type="password"
            minLength={8}
            required
            autoComplete={p.mode === 'signup' ? 'new-password' : 'current-password'}
            value={p.password}
            onChange={(e) => p.onPassword(e.target.value)}
          />
        </div>
      )}
      <ErrorLine text={p.outcome.error} />
      {p.outcome.offerResend && (
        <p className="auth-resend" style={{ fontSize: 13, marginTop: 0 }}>
          <a href="#" onClick={resend}>
            Resend the confirmation email
          </a>
        </p>
      )}
      {p.outcome.info && (
        <p className="auth-info" style={{ color: 'var(--green)', fontSize: 13, marginTop: 0 }}>
          {p.outcome.info}
        </p>
      )}
      <button type="submit" className="btn primary" style={{ width: '100%' }} disabled={p.busy}>
        {p.busy ? '…' : SUBMIT_LABEL[p.mode]}
      </button>
      <p className="faint" style={{ textAlign: 'center', marginBottom: 0 }}>
        {p.mode === 'signin' && (
          <>
            <ModeLink to="forgot" label="Forgot password?" onMode={p.onMode} />
            {' · '}
            New here? <ModeLink to="signup" label="Create an account" onMode={p.onMode} />
          </>
        )}
        {p.mode === 'signup' && (
          <>
            Already have an account? <ModeLink to="signin" label="Sign in" onMode={p.onMode} />
          </>
        )}
        {p.mode === 'forgot' && (
          <>
            Remembered it? <ModeLink to="signin" label="Back to sign in" onMode={p.onMode} />
          </>
        )}
      </p>
    </AuthCard>
  );
}

const cleared: AuthOutcome = { error: '', info: '', offerResend: false };

export function SignInScreen() {
  const [mode, setMode] = useState<AuthMode>('signin');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [outcome, setOutcome] = useState<AuthOutcome>(cleared);
  const [busy, setBusy] = useState(false);

  const switchMode = (next: AuthMode) => {
    setMode(next);
    setOutcome(cleared);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setOutcome(cleared);
    setBusy(true);
    try {
      setOutcome(await submitAuth(auth, mode, email, password, window.location.href, keepPayKey));
    } finally {
      setBusy(false);
    }
  };

  const resend = async () => {
    setBusy(true);
    setOutcome((o) => ({ ...o, error: '' }));
    try {
      const answer = await resendConfirmation(auth, email);
      setOutcome((o) => ({ error: answer.error, info: answer.info || o.info, offerResend: false }));
    } finally {
      setBusy(false);
    }
  };

  return (
    <SignInView
      mode={mode}
      email={email}
      password={password}
      outcome={outcome}
      busy={busy}
      onEmail={setEmail}
      onPassword={setPassword}
      onMode={switchMode}
      onSubmit={(e) => void submit(e)}
      onResend={() => void resend()}
    />
  );
}
