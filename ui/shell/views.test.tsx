// @vitest-environment node
// The frame and the sign-in view drawn as markup in Node: the browser case needs a page without a window.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { loadWithSettings } from '../test/hostedService';
import { Frame, preloadPage, type FrameProps } from './Frame';
import { isNavItemActive, navItems, pageKey, samePage, type NavState, type PageName } from './nav';
import { SignInView, type SignInViewProps } from './SignInScreen';
import { DataErrorView } from './DataErrorView';
import type { AuthMode } from './authFlows';

const noop = () => {};

function frame(props: Partial<FrameProps>) {
  const nav = props.nav ?? { name: 'dashboard' };
  return renderToStaticMarkup(
    <Frame
      nav={nav}
      pageKey={pageKey(nav)}
      inDesktop
      email={null}
      signedIn={false}
      navigate={noop}
      onSignOut={noop}
      {...props}
    />,
  );
}

describe('sidebar', () => {
  // Page code loads on first use; once loaded, a page draws in the frame's own pass.
  const pages: PageName[] = [
    'dashboard',
    'shows',
    'invoices',
    'clients',
    'roles',
    'taxes',
    'settings',
    'showDetail',
    'invoiceDetail',
  ];
  beforeAll(() => Promise.all(pages.map(preloadPage)));

  it('lists the seven entries in order with their icons and labels', () => {
    expect(navItems.map((i) => [i.name, i.icon, i.label])).toEqual([
      ['dashboard', '📊', 'Dashboard'],
      ['shows', '🎤', 'Shows'],
      ['invoices', '🧾', 'Invoices'],
      ['clients', '🏢', 'Clients'],
      ['roles', '🎚️', 'Roles & Rates'],
      ['taxes', '🏦', 'Taxes'],
      ['settings', '⚙️', 'My Company'],
    ]);
    expect([...navItems[4].icon].map((c) => c.codePointAt(0))).toEqual([0x1f39a, 0xfe0f]);
    expect([...navItems[6].icon].map((c) => c.codePointAt(0))).toEqual([0x2699, 0xfe0f]);
    const html = frame({});
    expect(html).toContain('<div class="logo">Lark<span>span</span></div>');
    expect(html).toContain('<span class="nav-icon">🎚️</span>Roles &amp; Rates</button>');
  });

  // A detail page draws nothing until its record has loaded.
  it.each<[PageName, PageName, string | null]>([
    ['dashboard', 'dashboard', 'Dashboard'],
    ['shows', 'shows', 'Shows'],
    ['showDetail', 'shows', null],
    ['invoices', 'invoices', 'Invoices'],
    ['invoiceDetail', 'invoices', null],
    ['clients', 'clients', 'Clients'],
    ['roles', 'roles', 'Roles &amp; Rates'],
    ['taxes', 'taxes', 'Taxes'],
    ['settings', 'settings', 'My Company'],
  ])('on %s the %s entry alone is active and the main area holds one page', (page, lit, title) => {
    const nav: NavState = page.endsWith('Detail') ? { name: page, id: 7 } : { name: page };
    const html = frame({ nav });
    const active = [
      ...html.matchAll(/class="nav-item active"[^>]*data-nav="(\w+)"|data-nav="(\w+)" class="nav-item active"/g),
    ].map((m) => m[1] ?? m[2]);
    expect(active).toEqual([lit]);
    expect(navItems.filter((i) => isNavItemActive(i.name, page)).map((i) => i.name)).toEqual([lit]);
    const main = html.slice(html.indexOf('<main'));
    expect(main).toContain(`data-page="${page}"`);
    if (title === null) {
      expect(main).not.toContain('class="page-header"');
    } else {
      expect(main.match(/class="page-header"/g)).toHaveLength(1);
      expect(main).toContain(`<h1>${title}</h1>`);
    }
  });

  it.each([
    [
      'the desktop without sign-in',
      { inDesktop: true, signedIn: false },
      ['Your data lives only on this computer.'],
      false,
    ],
    [
      'the desktop signed in',
      { inDesktop: true, signedIn: true, email: 'crew@example.com' },
      ['Your data lives only on this computer.', 'crew@example.com'],
      true,
    ],
    [
      'a browser signed in',
      { inDesktop: false, signedIn: true, email: 'crew@example.com' },
      ['crew@example.com'],
      true,
    ],
  ])('footer in %s', (_case, props, lines, signOut) => {
    const html = frame(props);
    const footer = html.slice(html.indexOf('class="sidebar-footer"'), html.indexOf('</aside>'));
    const texts = [...footer.matchAll(/<div[^>]*>([^<]+)<\/div>/g)].map((m) => m[1]);
    expect(texts).toEqual(lines);
    expect(footer.includes('>Sign out</button>')).toBe(signOut);
  });

  it('moving to the same page and record is no move; a detail of another record is', () => {
    expect(samePage({ name: 'shows' }, { name: 'shows' })).toBe(true);
    expect(samePage({ name: 'showDetail', id: 3 }, { name: 'showDetail', id: 3 })).toBe(true);
    expect(samePage({ name: 'showDetail', id: 3 }, { name: 'showDetail', id: 4 })).toBe(false);
    expect(samePage({ name: 'showDetail', id: 3 }, { name: 'shows' })).toBe(false);
    expect(pageKey({ name: 'showDetail', id: 3 })).not.toBe(pageKey({ name: 'showDetail', id: 4 }));
  });
});

describe('sign-in screen', () => {
  const view = (mode: AuthMode, extra: Partial<SignInViewProps> = {}) =>
    renderToStaticMarkup(
      <SignInView
        mode={mode}
        email="crew@example.com"
        password="secret12"
        outcome={{ error: '', info: '', offerResend: false }}
        busy={false}
        onEmail={noop}
        onPassword={noop}
        onMode={noop}
        onSubmit={noop}
        onResend={noop}
        {...extra}
      />,
    );
  const text = (html: string) => html.replace(/<[^>]+>/g, '|').replace(/\|+/g, '|');

  it.each<[AuthMode, string, string, boolean, string[]]>([
    [
      'signin',
      'Invoicing for live event freelancers. Your account, your data — isolated and secured per user.',
      'Sign in',
      true,
      ['forgot', 'signup'],
    ],
    [
      'signup',
      'Invoicing for live event freelancers. Your account, your data — isolated and secured per user.',
      'Create account',
      true,
      ['signin'],
    ],
    ['forgot', "Enter your email and we'll send you a password reset link.", 'Send reset link', false, ['signin']],
  ])('in %s', (mode, intro, button, hasPassword, links) => {
    const html = view(mode);
    expect(text(html)).toContain(`|${intro.replace(/'/g, '&#x27;')}|`);
    expect(html).toMatch(/<input id="auth-email" type="email" autofocus="" required="" [^>]*value="crew@example.com"/);
    expect(html.includes('type="password"')).toBe(hasPassword);
    if (hasPassword) expect(html).toMatch(/type="password" minLength="8" required=""/);
    expect(html).toMatch(new RegExp(`<button type="submit" class="btn primary"[^>]*>${button}</button>`));
    expect([...html.matchAll(/data-mode="(\w+)"/g)].map((m) => m[1])).toEqual(links);
  });

  it.each<[AuthMode, string]>([
    ['signin', '|Forgot password?| · New here? |Create an account|'],
    ['signup', '|Already have an account? |Sign in|'],
    ['forgot', '|Remembered it? |Back to sign in|'],
  ])('footer in %s', (mode, footer) => {
    expect(text(view(mode))).toMatch(new RegExp(`${footer.replace(/[?|]/g, '\\$&')}$`));
  });

  it('shows the messages, the resend offer and the busy button', () => {
    const html = view('signin', {
      busy: true,
      outcome: { error: 'Email not confirmed', info: 'Sent.', offerResend: true },
    });
    expect(text(html)).toContain('|Email not confirmed|Resend the confirmation email|Sent.|…|');
    expect(html).toMatch(/<button type="submit" class="btn primary" style="width:100%" disabled="">…<\/button>/);
    const plain = view('signin');
    expect(plain).not.toContain('Resend the confirmation email');
    expect(plain).not.toContain('auth-error');
    expect(plain).not.toContain('auth-info');
  });
});

describe('first render of the shell', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
  });

  it.each([
    ['a browser build without the key shows only the configuration card', false, {}, 'Web backend not configured'],
    [
      'a browser build with the key waits for the session restore',
      false,
      { url: 'https://abc.supabase.co', key: 'sb_publishable_x' },
      '',
    ],
    ['the desktop without the key waits for the first-run check', true, {}, ''],
  ])('%s', async (_case, desktop, settings, heading) => {
    if (desktop) vi.stubGlobal('window', { __LARKSPAN_IPC__: { invoke: async () => null } });
    await loadWithSettings(settings);
    const { AppShell } = await import('./AppShell');
    const html = renderToStaticMarkup(createElement(AppShell));
    if (!heading) {
      expect(html).toBe('');
      return;
    }
    expect(html).toMatch(
      /^<div class="app" style="[^"]*"><div class="card" style="max-width:520px"><h2>Web backend not configured<\/h2><p class="muted">/,
    );
    expect(html).toContain('VITE_SUPABASE_URL');
    expect(html).toContain('VITE_SUPABASE_PUBLISHABLE_KEY');
    expect(html).not.toContain('auth-email');
  });
});

describe('the view of a database that cannot be used', () => {
  const view = (failure: string, file: string | null) =>
    renderToStaticMarkup(<DataErrorView failure={failure} file={file} onRetry={noop} />);
  const NEWER = 'migration 11 was previously applied but is missing in the resolved migrations';
  const LOST =
    'the database file /data/larkspan.db was replaced or removed while it was open; nothing more is read from it or written to it until the program is started again';
  const UNCHANGED = 'Nothing was changed: your records are as they were.';
  const STOPPED_AT_3 =
    'Larkspan could not finish bringing the file up to date for this version: update 3 failed and was undone. Updates 1 and 2 were applied and stay so. Your records themselves are intact.';

  it.each<[string, string, string | null, string, string, boolean, boolean]>([
    [
      'a damaged file',
      'error returned from database: (code: 26) file is not a database',
      '/home/u/.config/com.larkspan.app/larkspan.db',
      '/home/u/.config/com.larkspan.app/larkspan.db',
      UNCHANGED,
      false,
      true,
    ],
    ['a file of a newer version', NEWER, '/data/larkspan.db', '/data/larkspan.db', UNCHANGED, true, true],
    [
      'a host that did not say where',
      NEWER,
      null,
      'larkspan.db in Larkspan&#x27;s configuration folder',
      UNCHANGED,
      true,
      true,
    ],
    [
      'a migration marked failed by another program',
      'migration 7 is partially applied; fix and remove row from `_lark_migrations` table',
      '/data/larkspan.db',
      '/data/larkspan.db',
      UNCHANGED,
      false,
      true,
    ],
    [
      'a migration that failed part-way through the run',
      'while executing migration 3: error returned from database: (code: 1) duplicate column name: lunch_hours',
      '/data/larkspan.db',
      '/data/larkspan.db',
      STOPPED_AT_3,
      false,
      true,
    ],
    [
      'the first migration failing',
      'while executing migration 1: error returned from database: (code: 13) database or disk is full',
      '/data/larkspan.db',
      '/data/larkspan.db',
      'update 1 failed and was undone. No update was applied before it. Your records themselves are intact.',
      false,
      true,
    ],
    [
      'the file replaced or removed while open',
      LOST,
      '/data/larkspan.db',
      '/data/larkspan.db',
      'The records file was replaced or removed while Larkspan was open, so Larkspan stopped reading and writing it',
      false,
      false,
    ],
  ])(
    '%s: the text, the file, what became of the records, and advice that fits',
    (_case, failure, file, shown, summary, newer, retry) => {
      const html = view(failure, file);
      expect(html).toContain(`>${failure}</p>`);
      expect(html).toContain(`>${shown}</p>`);
      expect(html).toContain(summary);
      expect(html.includes(UNCHANGED)).toBe(summary === UNCHANGED);
      expect(html.includes('last used by a newer Larkspan')).toBe(newer);
      expect(html.includes('>Try again</button>')).toBe(retry);
      // Starting again is the way on only where the file changed under the app.
      expect(html.includes('Close Larkspan and start it again')).toBe(!retry);
    },
  );

  it("draws the layer's text as text, never as markup", () => {
    expect(view('<img src=x onerror=alert(1)>', null)).toContain('&lt;img src=x onerror=alert(1)&gt;');
  });
});
