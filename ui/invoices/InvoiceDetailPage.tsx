// Placeholder for the Invoice page until the page itself is built.
import type { Navigate } from '../shell/nav';

export function InvoiceDetailPage(_props: { id: number; navigate: Navigate }) {
  return (
    <div className="page-header">
      <h1>Invoice</h1>
    </div>
  );
}
