// The application frame: the sidebar with the seven pages and exactly one page in the main area.
import type { ReactNode } from 'react';
import { ClientsPage } from '../clients/ClientsPage';
import { DashboardPage } from '../dashboard/DashboardPage';
import { InvoiceDetailPage } from '../invoices/InvoiceDetailPage';
import { InvoicesPage } from '../invoices/InvoicesPage';
import { RolesPage } from '../roles/RolesPage';
import { SettingsPage } from '../settings/SettingsPage';
import { ShowDetailPage } from '../shows/ShowDetailPage';
import { ShowsPage } from '../shows/ShowsPage';
import { TaxesPage } from '../taxes/TaxesPage';
import { Logo } from './Logo';
import { isNavItemActive, navItems, type Navigate, type NavState } from './nav';

export function pageFor(nav: NavState, navigate: Navigate): ReactNode {
  switch (nav.name) {
    case 'dashboard':
      return <DashboardPage navigate={navigate} />;
    case 'shows':
      return <ShowsPage navigate={navigate} />;
    case 'invoices':
      return <InvoicesPage navigate={navigate} />;
    case 'clients':
      return <ClientsPage />;
    case 'roles':
      return <RolesPage />;
    case 'taxes':
      return <TaxesPage />;
    case 'settings':
      return <SettingsPage />;
    case 'showDetail':
      return <ShowDetailPage id={nav.id ?? 0} navigate={navigate} />;
    case 'invoiceDetail':
      return <InvoiceDetailPage id={nav.id ?? 0} navigate={navigate} />;
  }
}

export interface FrameProps {
  nav: NavState;
  /** Changes whenever the page must start afresh (a new page, or reopened on purpose). */
  pageKey: string;
  inDesktop: boolean;
  /** The signed-in user's address, or null without a session. */
  email: string | null;
  signedIn: boolean;
  signingOut?: boolean;
  navigate: Navigate;
  onSignOut: () => void;
}

export function Frame(p: FrameProps) {
  return (
    <div className="app">
      <aside className="sidebar">
        <Logo />
        {navItems.map((item) => (
          <button
            key={item.name}
            type="button"
            data-nav={item.name}
            className={isNavItemActive(item.name, p.nav.name) ? 'nav-item active' : 'nav-item'}
            onClick={() => p.navigate({ name: item.name })}
          >
            <span className="nav-icon">{item.icon}</span>
            {item.label}
          </button>
        ))}
        <div className="sidebar-footer">
          {p.inDesktop && <div style={{ marginBottom: 8 }}>Your data lives only on this computer.</div>}
          {p.signedIn && (
            <>
              <div className="sidebar-email" style={{ marginBottom: 6, wordBreak: 'break-all' }}>
                {p.email}
              </div>
              <button type="button" className="btn small" disabled={p.signingOut} onClick={p.onSignOut}>
                Sign out
              </button>
            </>
          )}
        </div>
      </aside>
      <main className="main" data-page={p.nav.name}>
        <PageSlot key={p.pageKey}>{pageFor(p.nav, p.navigate)}</PageSlot>
      </main>
    </div>
  );
}

// A keyed wrapper: a new key unmounts the old page and mounts the new one with fresh state.
function PageSlot({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
