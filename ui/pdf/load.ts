// The PDF renderer and jsPDF load on the first export or send, never with a page. Pages reach the
// renderer through `loadPdfRenderer` only; the light helpers the invoice detail shows beside it
// (payment lines, dates, colours) come from their own modules, which do not import jsPDF.
export const loadPdfRenderer = () => import('./invoicePdf');
