// The full-window frame of the sign-in screens: a centred card with the product's name.
import type { FormEvent, ReactNode } from 'react';
import { Logo } from './Logo';

export function AuthCard({
  intro,
  onSubmit,
  children,
}: {
  intro: string;
  onSubmit: (e: FormEvent) => void;
  children: ReactNode;
}) {
  return (
    <div
      style={{
        minHeight: '100vh',
        background: 'var(--bg)',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <form className="card" style={{ width: 380, maxWidth: '100%' }} onSubmit={onSubmit}>
        <Logo style={{ padding: '0 0 6px', fontSize: 20 }} />
        <p className="faint" style={{ marginTop: 0 }}>
          {intro}
        </p>
        {children}
      </form>
    </div>
  );
}

export function ErrorLine({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p className="auth-error" style={{ color: 'var(--red)', fontSize: 13, marginTop: 0 }}>
      {text}
    </p>
  );
}
