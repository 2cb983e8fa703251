import { describe, expect, it } from 'vitest';
import { clientWith, invoiceWith, profileWith } from '../test/records';
import { balanceNote, dashboardFigures, dashboardTiles, type DashboardReads } from './dashboardFigures';

const savings = (...amounts: number[]) =>
  amounts.map((amount, i) => ({ id: i + 1, entry_date: '2025-04-15', amount, note: '', created_at: '' }));
const ytd = (company: string, invoiced: number, paid: number) => ({
  client_id: clientWith().id,
  company,
  invoiced,
  paid,
});

function reads(over: Partial<DashboardReads> = {}): DashboardReads {
  return {
    totals: { invoiced: 80_000, paid: 60_000, outstanding: 20_000 },
    clients: [],
    invoices: [],
    savings: [],
    profile: profileWith({ home_state: 'CA', filing_status: 'single' }),
    ...over,
  };
}

describe('dashboardFigures', () => {
  it('is all zeros and empty lists before the reads answer', () => {
    const f = dashboardFigures(null);
    expect(f).toEqual({
      totals: { invoiced: 0, paid: 0, outstanding: 0 },
      clients: [],
      recent: [],
      setAside: 0,
      estimatedTax: 0,
    });
    expect(dashboardTiles(2026, f).map((t) => [t.value, t.hint])).toEqual([
      ['$0.00', 'sent + paid invoices'],
      ['$0.00', 'what actually hit your pocket'],
      ['$0.00', 'invoiced, not yet paid'],
      ['$0.00', 'set aside so far: $0.00'],
    ]);
  });

  it('keeps clients invoiced something in the order read, the six first invoices, and every entry set aside', () => {
    const invoices = [1, 2, 3, 4, 5, 6, 7].map((id) => invoiceWith({ id }));
    const f = dashboardFigures(
      reads({
        clients: [ytd('B', 500, 0), ytd('A', 0.01, 0), ytd('Drafts only', 0, 0)],
        invoices,
        savings: savings(0.1, 0.2),
      }),
    );
    expect(f.clients.map((c) => c.company)).toEqual(['B', 'A']);
    expect(f.recent.map((i) => i.id)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(f.setAside).toBe(0.1 + 0.2);
  });

  it('estimates on the collected money, without a home state not at all', () => {
    expect(dashboardFigures(reads()).estimatedTax).toBe(13_960.43);
    expect(dashboardFigures(reads({ profile: profileWith({ home_state: '' }) })).estimatedTax).toBe(0);
    expect(dashboardFigures(reads({ profile: null })).estimatedTax).toBe(0);
  });

  it('draws the four tiles with their labels, colours and hints', () => {
    expect(dashboardTiles(2027, dashboardFigures(reads({ savings: savings(4000) })))).toEqual([
      { label: 'Invoiced 2027', value: '$80,000.00', tone: 'blue', hint: 'sent + paid invoices' },
      { label: 'Collected 2027', value: '$60,000.00', tone: 'green', hint: 'what actually hit your pocket' },
      { label: 'Outstanding', value: '$20,000.00', tone: 'amber', hint: 'invoiced, not yet paid' },
      { label: 'Est. tax on collected', value: '$13,960.43', hint: 'set aside so far: $4,000.00 · $9,960.43 short' },
    ]);
  });
});

describe('balanceNote', () => {
  it.each([
    ['short', 13_960.43, 4_000, ' · $9,960.43 short'],
    ['a cent short', 13_960.43, 13_960.42, ' · $0.01 short'],
    ['covered exactly', 13_960.43, 13_960.43, ' · covered ✓'],
    ['covered by entries summing a hair below in binary', 13_960.43, 69.8 + 13_890.63, ' · covered ✓'],
    ['more than covered', 100, 5_000, ' · covered ✓'],
    ['no tax', 0, 5_000, ''],
    ['no tax and nothing set aside', 0, 0, ''],
  ])('%s', (_, tax, setAside, note) => {
    expect(balanceNote(tax, setAside)).toBe(note);
  });
});
