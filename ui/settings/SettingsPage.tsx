// Placeholder for the My Company page until the page itself is built.

export function SettingsPage() {
  return (
    <div className="page-header">
      <h1>My Company</h1>
    </div>
  );
}
