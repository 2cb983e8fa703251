// The invoice file's name, for the save dialog and the e-mail attachment. Kept apart from the
// renderer so that the pages can name the file without loading jsPDF.

/** Characters that cannot stand in a file name on Linux or Windows, and control characters. */
const UNSAFE = /[/\\:*?"<>|\u0000-\u001f\u007f]/g;

/**
 * The invoice number with ".pdf"; each character that cannot stand in a file name becomes "-"
 * ("RAE/2026/003" → "RAE-2026-003.pdf"), since a save dialog reads "/" as folders.
 */
export function pdfFileName(invoiceNumber: string): string {
  return (invoiceNumber ?? '').replace(UNSAFE, '-') + '.pdf';
}
