// Placeholder frame until the real application shell lands.
export function AppShell() {
  return (
    <div className="app">
      <aside className="sidebar">
        <div className="logo">
          Lark<span>span</span>
        </div>
      </aside>
      <main className="main" />
    </div>
  );
}
