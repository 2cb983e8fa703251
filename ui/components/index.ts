// The page kit: what every page is drawn and loaded with.
export { Card, type CardProps } from './Card';
export { Dialog, DialogButtons, type DialogButtonsProps, type DialogProps } from './Dialog';
export { errorText } from './errorText';
export { Form, type FormProps } from './Form';
export {
  Field,
  FormGrid,
  ImageFileInput,
  InputField,
  NumberField,
  NumberInput,
  SelectField,
  TextAreaField,
  type Option,
} from './fields';
export { NUMBER_HINT, numberOf, readableNumber, readDataUrl } from './input';
export { Page, type PageProps } from './Page';
export { Stat, StatGrid, type StatProps, type StatTone } from './Stat';
export { EmptyMessage, moneyColumn, Table, type Column } from './Table';
export { TotalsTable, type TotalsTableProps } from './TotalsTable';
export { startLoad, type Loaded, type Reads, type StartedLoad } from './startLoad';
export { usePageData, type PageData, type WriteOptions } from './usePageData';
