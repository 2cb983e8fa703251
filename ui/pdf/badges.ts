// The card badges of the pay panel, drawn as small coloured tags.
import type { jsPDF } from 'jspdf';
import type { RGB } from './color';

const HEIGHT = 16;
const RADIUS = 3;
const GAP = 6;

/** Draws VISA, Mastercard, AMEX and Discover badges in a row from (x, y), y being their top. */
export function drawCardBadges(doc: jsPDF, x: number, y: number): void {
  let left = x;
  const font = () => {
    doc.setFont('helvetica', 'bold');
    doc.setFontSize(7.5);
  };
  const labelled = (label: string, fill: RGB) => {
    font();
    const width = doc.getTextWidth(label) + 14;
    doc.setFillColor(fill[0], fill[1], fill[2]);
    doc.roundedRect(left, y, width, HEIGHT, RADIUS, RADIUS, 'F');
    doc.setTextColor(255, 255, 255);
    doc.text(label, left + width / 2, y + 10.6, { align: 'center' });
    left += width + GAP;
  };

  labelled('VISA', [26, 31, 113]);

  font();
  doc.setFillColor(248, 248, 248);
  doc.setDrawColor(220, 220, 220);
  doc.setLineWidth(0.5);
  doc.roundedRect(left, y, 34, HEIGHT, RADIUS, RADIUS, 'FD');
  doc.setFillColor(235, 0, 27);
  doc.circle(left + 12, y + 8, 5, 'F');
  doc.setFillColor(247, 158, 27);
  doc.circle(left + 22, y + 8, 5, 'F');
  left += 40;

  labelled('AMEX', [0, 111, 207]);
  labelled('Discover', [247, 110, 17]);
}
