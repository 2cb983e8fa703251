// The invoice PDF renderer: the document itself and the small helpers the invoice detail shares.
export { buildInvoicePdf, exportInvoicePdf, invoicePdfBase64, sectionTotal } from './invoicePdf';
export type { PdfAttachment, ReceiptAttachment } from './invoicePdf';
export { paymentLines, isEncryptedValue } from './payment';
export { formatLongDate } from './text';
export { parseHexColor, textColorOn } from './color';
export type { RGB } from './color';
export { logoCornerColor, loadImage, setImageDecoder } from './image';
export type { DecodedImage, ImageDecoder } from './image';
export { drawCardBadges } from './badges';
