// Placeholder for the Shows page until the page itself is built.
import type { Navigate } from '../shell/nav';

export function ShowsPage(_props: { navigate: Navigate }) {
  return (
    <div className="page-header">
      <h1>Shows</h1>
    </div>
  );
}
