// Placeholder for the Show page until the page itself is built.
import type { Navigate } from '../shell/nav';

export function ShowDetailPage(_props: { id: number; navigate: Navigate }) {
  return (
    <div className="page-header">
      <h1>Show</h1>
    </div>
  );
}
