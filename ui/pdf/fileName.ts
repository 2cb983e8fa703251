// The invoice file's name, for the save dialog and the e-mail attachment. Kept apart from the
// renderer so that the pages can name the file without loading jsPDF.

/** Characters that cannot stand in a file name on Linux or Windows. */
const UNSAFE = '/\\:*?"<>|';

/** Whether a character cannot stand in a file name: one of UNSAFE, or a control character. */
const unsafe = (ch: string) => UNSAFE.includes(ch) || ch.charCodeAt(0) < 0x20 || ch === '\u007f';

/**
 * The invoice number with ".pdf"; each character that cannot stand in a file name becomes "-"
 * ("RAE/2026/003" → "RAE-2026-003.pdf"), since a save dialog reads "/" as folders.
 */
export function pdfFileName(invoiceNumber: string): string {
  return [...(invoiceNumber ?? '')].map((ch) => (unsafe(ch) ? '-' : ch)).join('') + '.pdf';
}
