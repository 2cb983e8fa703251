// The application frame: the sidebar with the seven pages and exactly one page in the main area.
import { memo, startTransition, Suspense, useCallback, useLayoutEffect, useState, type ReactNode } from 'react';
import { DashboardPage } from '../dashboard/DashboardPage';
import { lazyPage } from './lazyPage';
import { Logo } from './Logo';
import { startupMark, startupPainted } from '../components/startupMarks';
import { isNavItemActive, navItems, type Navigate, type NavState, type PageName } from './nav';

// The Dashboard, the usual first page, is part of the main script: the first page then waits for
// no second script. Every other page's code loads when the page is first shown.
const ShowsPage = lazyPage(() => import('../shows/ShowsPage').then((m) => m.ShowsPage));
const InvoicesPage = lazyPage(() => import('../invoices/InvoicesPage').then((m) => m.InvoicesPage));
const ClientsPage = lazyPage(() => import('../clients/ClientsPage').then((m) => m.ClientsPage));
const RolesPage = lazyPage(() => import('../roles/RolesPage').then((m) => m.RolesPage));
const TaxesPage = lazyPage(() => import('../taxes/TaxesPage').then((m) => m.TaxesPage));
const SettingsPage = lazyPage(() => import('../settings/SettingsPage').then((m) => m.SettingsPage));
const ShowDetailPage = lazyPage(() => import('../shows/ShowDetailPage').then((m) => m.ShowDetailPage));
const InvoiceDetailPage = lazyPage(() => import('../invoices/InvoiceDetailPage').then((m) => m.InvoiceDetailPage));

const PAGES: Record<PageName, { preload: () => Promise<void> }> = {
  dashboard: { preload: () => Promise.resolve() },
  shows: ShowsPage,
  invoices: InvoicesPage,
  clients: ClientsPage,
  roles: RolesPage,
  taxes: TaxesPage,
  settings: SettingsPage,
  showDetail: ShowDetailPage,
  invoiceDetail: InvoiceDetailPage,
};

/** Loads a page's code ahead, so that the frame draws with the page in one pass. */
export function preloadPage(name: PageName): Promise<void> {
  return PAGES[name].preload();
}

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
  // Moving to a page whose code has not loaded yet keeps the shown page until it has.
  const { navigate } = p;
  const go = useCallback<Navigate>((to) => startTransition(() => navigate(to)), [navigate]);
  useLayoutEffect(() => {
    startupMark('frame committed');
    startupPainted('frame');
  }, []);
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
            onClick={() => go({ name: item.name })}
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
        <Suspense fallback={null}>
          <PageSlots pageKey={p.pageKey}>{pageFor(p.nav, go)}</PageSlots>
        </Suspense>
      </main>
    </div>
  );
}

// One page at a time, each in a keyed slot: a new key mounts the new page with fresh state and
// unmounts the old one. The old page goes in a second commit, run before anything is painted, once
// the new page's reads have been sent: taking down a long list costs tens of milliseconds, which
// then pass while the host answers instead of before it is asked.
function PageSlots({ pageKey, children }: { pageKey: string; children: ReactNode }) {
  const [shown, setShown] = useState(pageKey);
  const [leaving, setLeaving] = useState<string | null>(null);
  if (shown !== pageKey) {
    setLeaving(shown);
    setShown(pageKey);
  }
  // After the new page's own layout effects (its reads start there); an update made here is
  // committed at once, before the browser draws a frame.
  useLayoutEffect(() => {
    if (leaving !== null) setLeaving(null);
  }, [leaving]);
  return (
    <>
      {leaving !== null && leaving !== pageKey && <PageSlot key={leaving} leaving />}
      <PageSlot key={pageKey} leaving={false}>
        {children}
      </PageSlot>
    </>
  );
}

// A leaving page is not drawn again: its last content stays as it was until it is taken out.
const PageSlot = memo(
  function PageSlot({ children }: { children?: ReactNode; leaving: boolean }) {
    return <>{children}</>;
  },
  (_, next) => next.leaving,
);
