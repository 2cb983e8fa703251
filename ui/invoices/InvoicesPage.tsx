// Placeholder for the Invoices page until the page itself is built.
import type { Navigate } from '../shell/nav';

export function InvoicesPage(_props: { navigate: Navigate }) {
  return (
    <div className="page-header">
      <h1>Invoices</h1>
    </div>
  );
}
