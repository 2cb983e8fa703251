// A long show's receipts in the real window: the thumbnails far below the visible part of the page
// are not loaded when the show opens, and load as scrolling brings them near; each then shows its
// stored image. Screenshots of the whole page at both window sizes, with every thumbnail loaded.
import { describe, expect, it } from 'vitest';
import { NEAR_VIEW_MARGIN } from '../../ui/shows/nearView';
import { pngDataUrl } from '../../ui/test/pdf/images';
import { useApp, waitFor, type App } from './harness';

const DAYS = 60;
let app: App;
useApp((started) => (app = started), { ready: '.sidebar' });

// Each receipt a colour of its own, so a screenshot shows which is which.
const RECEIPTS: [number, number, number, number][] = [
  [245, 166, 35, 255],
  [96, 165, 250, 255],
  [52, 211, 153, 255],
];

interface Thumb {
  src: string | null;
  loaded: boolean;
  naturalWidth: number;
  /** Pixels from the bottom of the main area's visible part to the thumbnail's top (negative: in view). */
  below: number;
}

const thumbs = () =>
  app.execute<Thumb[]>(
    `const main = document.querySelector('main.main');
     const box = main.getBoundingClientRect();
     return [...main.querySelectorAll('img[alt="receipt"]')].map((i) => ({
       src: i.getAttribute('src'), loaded: i.complete && i.naturalWidth > 0, naturalWidth: i.naturalWidth,
       below: i.getBoundingClientRect().top - box.bottom,
     }));`,
  );

describe('receipt thumbnails of a long show', () => {
  it('are loaded as scrolling brings them near, each with its stored image', async () => {
    await app.sql("INSERT INTO company_profile (id, business_name) VALUES (1, 'Sam Rivera Audio')");
    await app.sql("INSERT INTO clients (company) VALUES ('Northgate Arena')");
    await app.sql("INSERT INTO roles (name, day_rate) VALUES ('A1', 650)");
    await app.sql("INSERT INTO shows (client_id, name) VALUES (1, 'Winter Residency')");
    for (let d = 0; d < DAYS; d++) {
      const date = new Date(Date.UTC(2026, 0, 1 + d)).toISOString().slice(0, 10);
      await app.sql('INSERT INTO shifts (show_id, role_id, in_time, out_time) VALUES (1, 1, $1, $2)', [
        `${date}T09:00:00`,
        `${date}T19:00:00`,
      ]);
    }
    for (const colour of RECEIPTS) {
      await app.sql("INSERT INTO expenses (show_id, category, amount, receipt_data) VALUES (1, 'misc', 10, $1)", [
        pngDataUrl(400, 300, (x) => (x < 200 ? colour : [30, 34, 43, 255])),
      ]);
    }

    await app.openPage('shows');
    await app.click(await app.rowWith('Winter Residency'));
    await waitFor(
      'the show detail with its receipts',
      async () => (await thumbs()).length === RECEIPTS.length && (await app.scrollMain('top')) === 0,
    );
    // Far below the visible part, nothing is loaded yet.
    const opened = await thumbs();
    expect(opened.every((t) => t.below > NEAR_VIEW_MARGIN)).toBe(true);
    expect(opened.map((t) => t.src)).toEqual(RECEIPTS.map(() => null));

    await app.scrollMain('bottom');
    await waitFor('the thumbnails in view to load', async () => (await thumbs()).every((t) => t.loaded));
    const shown = await thumbs();
    expect(shown.map((t) => t.naturalWidth)).toEqual(RECEIPTS.map(() => 400));
    expect(shown.every((t) => t.src?.startsWith('blob:'))).toBe(true);
    // Each shows its own image: the colour of its left half, as the engine decoded it.
    const colours = await app.execute<number[][]>(
      `const canvas = document.createElement('canvas');
       canvas.width = 400;
       canvas.height = 300;
       const g = canvas.getContext('2d', { willReadFrequently: true });
       return [...document.querySelectorAll('main img[alt="receipt"]')].map((i) => {
         g.drawImage(i, 0, 0);
         return [...g.getImageData(100, 150, 1, 1).data];
       });`,
    );
    expect(colours).toEqual(RECEIPTS);

    await app.scrollMain('top');
    await app.pageScreenshots('show-detail-long');
  });
});
