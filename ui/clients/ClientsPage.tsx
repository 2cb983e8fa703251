// Placeholder for the Clients page until the page itself is built.

export function ClientsPage() {
  return (
    <div className="page-header">
      <h1>Clients</h1>
    </div>
  );
}
