export * from './tables';
export { bracketTax, estimateTax, selfEmploymentTax, type TaxEstimate } from './estimate';
