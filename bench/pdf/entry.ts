// What the benchmark loads through Vite's module runner: the renderer and a Node image decoder,
// from one module graph so that the decoder it installs is the one the renderer uses.
export { buildInvoicePdf } from '../../ui/pdf/invoicePdf';
export { setImageDecoder } from '../../ui/pdf/image';
export { nodeImageDecoder, pngDataUrl } from '../../ui/test/pdf/images';
export { clientWith, dayLine, invoiceWith, lineWith, profileWith } from '../../ui/test/records';

// The module runner closes once this module has loaded, so the Unicode faces' chunks, which the
// renderer imports on first use, are fetched now; the renderer then finds them loaded.
import { loadUnicodeFaces } from '../../ui/pdf/unicodeFont';
await loadUnicodeFaces();
