// Card payments through the user's own Stripe account (only in builds that offer them).
import { Card } from '../components';

export interface StripeCardProps {
  connected: boolean;
  /** A connect or disconnect is under way. */
  busy: boolean;
  inDesktop: boolean;
  onConnect: () => void;
  onDisconnect: () => void;
}

const INTRO =
  "Connect your own Stripe account to add a “Pay online” link to your invoices. Clients pay by card; the money goes straight to your Stripe (Stripe's standard processing fee applies — Larkspan takes nothing).";

export function StripeCard({ connected, busy, inDesktop, onConnect, onDisconnect }: StripeCardProps) {
  return (
    <Card title="Accept card payments (Stripe)" intro={INTRO}>
      <div className="btn-row">
        {connected ? (
          <>
            <span style={{ color: 'var(--green)' }}>✓ Stripe connected — new invoices get a Pay-online link.</span>
            <button type="button" className="btn" style={{ marginLeft: 'auto' }} disabled={busy} onClick={onDisconnect}>
              {busy ? '…' : 'Disconnect'}
            </button>
          </>
        ) : (
          <>
            <button type="button" className="btn primary" disabled={busy} onClick={onConnect}>
              {busy ? 'Opening Stripe…' : 'Connect with Stripe'}
            </button>
            {inDesktop && (
              <span className="faint">Opens in your browser — sign in to the web app there to finish.</span>
            )}
          </>
        )}
      </div>
    </Card>
  );
}
