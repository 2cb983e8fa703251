export * from './tables';
export { bracketTax, estimateTax, selfEmploymentTax, type TaxEstimate } from './estimate';
export { balanceTile, estimateFor, ratePercent, setAsideSum, taxBalance } from './taxFigures';
