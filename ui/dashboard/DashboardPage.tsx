// Placeholder for the Dashboard page until the page itself is built.
import type { Navigate } from '../shell/nav';

export function DashboardPage(_props: { navigate: Navigate }) {
  return (
    <div className="page-header">
      <h1>Dashboard</h1>
    </div>
  );
}
