// Placeholder for the Roles & Rates page until the page itself is built.

export function RolesPage() {
  return (
    <div className="page-header">
      <h1>Roles &amp; Rates</h1>
    </div>
  );
}
