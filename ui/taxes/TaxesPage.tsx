// Placeholder for the Taxes page until the page itself is built.

export function TaxesPage() {
  return (
    <div className="page-header">
      <h1>Taxes</h1>
    </div>
  );
}
