// Shows and the show detail, and what other pages use of them.
export { ShowsPage } from './ShowsPage';
export { ShowDetailPage } from './ShowDetailPage';
export { categoryLabel, expenseCategoryLabels } from './expenseForm';
export { billingLabel, createInvoiceFromShow } from './invoiceFromShow';
export { receiptJpegQuality, receiptMaxSide, scaleReceiptImage } from './receipt';
